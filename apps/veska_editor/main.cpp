#include "apps/veska_editor/core/state.hpp"

int main(int argc, char** argv) {
    return veska_editor::main(argc, argv);
}
