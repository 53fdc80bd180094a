// tanvo-subject: the paint program's subject finder (see finder.hpp).
#include <cstdlib>

#include "apps/tanvo-subject/finder.hpp"

int main(int argc, char** argv) {
    // The program's own name is skipped. With an argc of 0 the count is 0, where argc - 1 would
    // turn into a huge unsigned size.
    const std::span<char* const> args(argv + 1, static_cast<std::size_t>(argc > 0 ? argc - 1 : 0));
    subjectfinder::Finder f = subjectfinder::start_finder(subjectfinder::models_folder(
        args, std::getenv("TQ_SUBJECT_MODELS"), std::getenv("XDG_DATA_HOME"), std::getenv("HOME")));
    const int status = subjectfinder::serve(f, stdin, stdout);
    subjectfinder::end_finder(f);
    return status;
}
