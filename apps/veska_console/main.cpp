#include "apps/veska_console/core/state.hpp"

int main(int argc, char** argv) {
    return veska_console::main(argc, argv);
}
