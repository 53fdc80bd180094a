/*
 * Lets cmdline::answer deal with the arguments first; only when it returns no exit code does the
 * camera itself run.
 */
#include "apps/cmdline/cmdline.hpp"
#include "apps/veska_camera/core/state.hpp"

namespace {

constexpr std::string_view usage =
    "usage: tanvo-camera\n"
    "\n"
    "Takes photos and videos with the camera.\n";

}  // namespace

int main(int argc, char** argv) {
    if (auto end = cmdline::answer(argc, argv, {.name = "tanvo-camera", .usage = usage}))
        return *end;
    return veska_camera::main();
}
