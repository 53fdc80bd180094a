#include "apps/veska_music/core/state.hpp"

int main(int argc, char** argv) {
    return veska_music::main(argc, argv);
}
