#include "apps/cmdline/cmdline.hpp"
#include "apps/picdecode/picdecode.hpp"
#include "apps/tanvo_view/core/state.hpp"

namespace {

// Its children's modes, which a word of its own with too few arguments after it is not.
constexpr cmdline::Option options[] = {
    {.name = "--svg-size", .takes_value = true}, {.name = "--decode-picture"}, {.name = "--decode-frames"}};
constexpr std::string_view usage =
    "usage: tanvo-view [FILE|URI...]\n"
    "\n"
    "The picture viewer; shows the pictures given and the others of their folder.\n";

}  // namespace

int main(int argc, char** argv) {
    picdecode::child_modes(argc, argv);
    if (auto end = cmdline::answer(argc, argv,
                                   {.name = "tanvo-view", .usage = usage, .options = options, .refuses_unknown = true}))
        return *end;
    return tanvo_view::main(argc, argv);
}
