/*
 * Hands an argv to the spawn library as a detached start with output discarded; argv needs a first
 * element, which the failure line prints.
 */
#include "apps/morrin_panel/core/run.hpp"

#include <cstdio>

#include "sys/spawn/spawn.hpp"

namespace morrin_panel {

void run_detached(std::vector<std::string> argv) {
    spawn::Options o;
    o.argv = std::move(argv);
    o.out = o.err = spawn::Output::Null;
    if (auto r = spawn::start_detached(o); !r)
        std::fprintf(stderr, "tanvo-panel: %s: %s\n", o.argv[0].c_str(), spawn::failure_text(r.error()).c_str());
}

}  // namespace morrin_panel
