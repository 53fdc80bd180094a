/*
 * Starts the notes program: cmdline::answer looks at the arguments first, and when it gives an
 * exit code main ends with that; otherwise veska_notes::main gets the same arguments and its
 * result is the exit code.
 */
#include "apps/cmdline/cmdline.hpp"
#include "apps/veska_notes/core/state.hpp"

namespace {

constexpr cmdline::Option options[] = {
    {.name = "--new"}, {.name = "--restore"}, {.name = "--note", .takes_value = true}};
constexpr std::string_view usage =
    "usage: tanvo-notes [--new | --restore | --note ID]\n"
    "\n"
    "Notes kept on the desktop.\n"
    "\n"
    "Options:\n"
    "  --new       start a new note\n"
    "  --restore   open the notes that were open when the session ended\n"
    "  --note ID   show the note ID\n";

}  // namespace

int main(int argc, char** argv) {
    if (auto end =
            cmdline::answer(argc, argv, {.name = "tanvo-notes", .usage = usage, .options = options}))
        return *end;
    return veska_notes::main(argc, argv);
}
