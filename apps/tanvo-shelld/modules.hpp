// The daemon's service modules, in the order they start (and stop). A module keeps its
// state in one static record; `init` returns a negative errno when the daemon cannot run
// without it, `finish` frees everything it holds and closes nothing shared.
#pragma once

#include "apps/tanvo-shelld/shelld.hpp"

#include <span>

namespace tanvo_shelld {

struct shelld_module {
    const char* name;
    int (*init)(shelld* s);
    void (*finish)();
    // True while the user is answering one of the module's requests (a password or a
    // pairing prompt): a restart into an updated program file waits. None: never busy.
    bool (*busy)();
};

std::span<const shelld_module> shelld_modules();

}  // namespace tanvo_shelld
