#include "apps/veska_settings/settings.hpp"

int main(int argc, char** argv) {
    veska_settings::set_args({argv, argv + argc});
    veska_settings::main();
    return 0;
}
