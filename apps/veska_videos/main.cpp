#include "apps/veska_videos/core/state.hpp"

int main(int argc, char** argv) {
    return veska_videos::main(argc, argv);
}
