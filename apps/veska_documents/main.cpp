/*
 * Gives cmdline::answer the first look at the arguments: a value from it becomes the exit status,
 * otherwise the reader itself runs with the same arguments.
 */
#include "apps/cmdline/cmdline.hpp"
#include "apps/veska_documents/core/state.hpp"

namespace {

constexpr std::string_view usage =
    "usage: tanvo-documents [FILE|URI]\n"
    "\n"
    "The document reader (PDF and others); opens the document given.\n";

}  // namespace

int main(int argc, char** argv) {
    if (auto end = cmdline::answer(argc, argv, {.name = "tanvo-documents", .usage = usage})) return *end;
    return veska_documents::main(argc, argv);
}
