#include "apps/picdecode/picdecode.hpp"
#include "apps/tanvo_view/core/state.hpp"

int main(int argc, char** argv) {
    picdecode::child_modes(argc, argv);
    return tanvo_view::main(argc, argv);
}
