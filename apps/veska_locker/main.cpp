#include "apps/picdecode/picdecode.hpp"
#include "apps/veska_locker/core/state.hpp"

int main(int argc, char** argv) {
    picdecode::child_modes(argc, argv);
    return veska_locker::main(argc, argv);
}
