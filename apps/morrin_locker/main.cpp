// morrin-locker: the older screen locker. Locks the session on every output, unlocks when
// PAM accepts the account's password.
#include <cstdlib>

#include "apps/morrin_locker/lock/locker.hpp"

int main(int argc, char** argv) {
    if (const char* p = std::getenv("ZVO_LOCKER_PREVIEW"); p && *p) return morrin_locker::run_preview();
    return morrin_locker::run_lock(argc, argv);
}
