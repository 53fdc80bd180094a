#include "apps/veska_code/state.hpp"

int main(int argc, char** argv) {
    return veska_code::main(argc, argv);
}
