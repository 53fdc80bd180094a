// What the modules that put a system service's questions to the user share: the one shell
// connection that shows their prompts (bound by its first call and followed until it
// leaves the bus; nobody else sees or answers them) and prompt numbers that can't be
// guessed.
#pragma once

#include "apps/tanvo-shelld/shelld.hpp"

#include <cstdint>
#include <functional>
#include <string>

namespace tanvo_shelld {

struct prompt_watcher {
    std::string name;  // its unique name; empty while none is bound
    track_ptr track;
};

// Binds the caller of `m` as the watcher, calling `gone` when it leaves the bus. 1 when it
// was bound now, 0 when it already was; otherwise (another connection is bound) sets
// NotAllowed in `error` and returns it.
int prompt_watch(shelld* s, prompt_watcher& w, sd_bus_message* m, sd_bus_error* error, sd_bus_track_handler_t gone);
// Whether `m` comes from the bound watcher.
bool prompt_from_watcher(const prompt_watcher& w, sd_bus_message* m);
void prompt_unwatch(prompt_watcher& w);
// A random prompt number, never 0 and never one `taken` says is in use.
std::uint32_t prompt_new_id(const std::function<bool(std::uint32_t)>& taken);

}  // namespace tanvo_shelld
