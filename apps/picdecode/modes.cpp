// The child modes every program that links the package serves from its main.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "apps/picdecode/picdecode.hpp"

namespace picdecode {

namespace {

// An allocation refused in a child, as its address-space limit is reached: the parent is told
// so by the status rather than by an abort.
[[noreturn]] void out_of_memory() {
    ::_exit(out_of_memory_status);
}

}  // namespace

void child_modes(int argc, char** argv) {
    if (argc < 2) return;
    if (std::strcmp(argv[1], "--decode-picture") == 0 || std::strcmp(argv[1], "--decode-frames") == 0)
        std::set_new_handler(out_of_memory);
    // The children end without running exit handlers: nothing of the program was set up.
    if (std::strcmp(argv[1], "--decode-picture") == 0 && argc >= 5) ::_exit(helper_main(argv[2], argv[3], argv[4]));
    if (std::strcmp(argv[1], "--decode-frames") == 0 && argc >= 3)
        ::_exit(frames_helper_main(argv[2], argc >= 4 ? std::atoi(argv[3]) : 0));
}

}  // namespace picdecode
