// tanvo-camseg: the camera's person finder (see camseg.hpp).
#include <csignal>
#include <cstdlib>

#include "apps/tanvo-camseg/camseg.hpp"

int main(int argc, char** argv) {
    // A camera that has gone ends the loop through a failed write, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    const std::string folder = camseg::models_folder(argc > 1 ? argv[1] : nullptr, std::getenv("TANVO_CAMSEG_MODELS"));
    return camseg::serve(folder, stdin, stdout);
}
