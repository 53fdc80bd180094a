#include "apps/veska_files/core/state.hpp"

int main(int argc, char** argv) {
    return veska_files::main(argc, argv);
}
