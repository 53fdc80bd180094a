#include "apps/veska_paint/core/state.hpp"

int main(int argc, char** argv) {
    return veska_paint::main(argc, argv);
}
