#include "apps/veska_sketch/core/state.hpp"

int main(int argc, char** argv) {
    return veska_sketch::main(argc, argv);
}
