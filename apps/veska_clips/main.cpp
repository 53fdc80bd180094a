#include "apps/veska_clips/core/state.hpp"

int main(int argc, char** argv) {
    return veska_clips::main(argc, argv);
}
