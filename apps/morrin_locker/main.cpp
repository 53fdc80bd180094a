// morrin-locker: the older screen locker. Locks the session on every output, unlocks when
// PAM accepts the account's password.
#include <cstdlib>

#include "apps/cmdline/cmdline.hpp"
#include "apps/morrin_locker/lock/locker.hpp"

namespace {

constexpr cmdline::Option options[] = {{.name = "--ready-fd", .takes_value = true}};
constexpr std::string_view usage =
    "usage: morrin-locker [--ready-fd FD]\n"
    "\n"
    "The classic mode's screen locker.\n"
    "\n"
    "Options:\n"
    "  --ready-fd FD  write a line to FD once the session is locked\n";

}  // namespace

int main(int argc, char** argv) {
    if (auto end = cmdline::answer(argc, argv,
                                   {.name = "morrin-locker", .usage = usage, .options = options}))
        return *end;
    if (const char* p = std::getenv("ZVO_LOCKER_PREVIEW"); p && *p) return morrin_locker::run_preview();
    return morrin_locker::run_lock(argc, argv);
}
