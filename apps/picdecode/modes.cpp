// The child modes every program that links the package serves from its main.
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "apps/picdecode/picdecode.hpp"

namespace picdecode {

void child_modes(int argc, char** argv) {
    if (argc < 2) return;
    // The children end without running exit handlers: nothing of the program was set up.
    if (std::strcmp(argv[1], "--decode-picture") == 0 && argc >= 5) ::_exit(helper_main(argv[2], argv[3], argv[4]));
    if (std::strcmp(argv[1], "--decode-frames") == 0 && argc >= 3)
        ::_exit(frames_helper_main(argv[2], argc >= 4 ? std::atoi(argv[3]) : 0));
}

}  // namespace picdecode
