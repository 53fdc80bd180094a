// tanvo-install-check PREFIX: says what an installed tree lacks for the desktop to run from
// it (tools/install_check/check.hpp); status 0 when nothing, 1 when something, 2 for a
// wrong command line.
#include <cstdio>

#include "tools/install_check/check.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: tanvo-install-check PREFIX\n", stderr);
        return 2;
    }
    const std::vector<std::string> faults = installcheck::check(argv[1]);
    for (const std::string& f : faults) std::fprintf(stderr, "tanvo-install-check: %s\n", f.c_str());
    if (faults.empty()) std::printf("tanvo-install-check: %s holds what the desktop needs\n", argv[1]);
    return faults.empty() ? 0 : 1;
}
