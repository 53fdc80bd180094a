#include "apps/veska_notes/core/state.hpp"

int main(int argc, char** argv) {
    return veska_notes::main(argc, argv);
}
