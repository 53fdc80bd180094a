/*
 * Binds one bus connection at a time by its unique name, checks later messages against that name
 * and draws random ids; the binding lives in the caller's prompt_watcher, and nothing is kept
 * here.
 */
#include "apps/tanvo-shelld/prompts.hpp"

#include <sys/random.h>
#include <cstdlib>

namespace tanvo_shelld {

int prompt_watch(shelld* s, prompt_watcher& w, sd_bus_message* m, sd_bus_error* error, sd_bus_track_handler_t gone) {
    const char* sender = sd_bus_message_get_sender(m);
    if (!sender) return -EINVAL;
    if (w.name == sender) return 0;
    if (!w.name.empty())
        return sd_bus_error_set(error, error_not_allowed, "Another program already shows these prompts");
    // The session bus admits this user's programs alone, so the binding is what counts.
    sd_bus_track* track = nullptr;
    int r = sd_bus_track_new(s->bus, &track, gone, nullptr);
    if (r < 0) return r;
    w.track.reset(track);
    r = sd_bus_track_add_sender(track, m);
    if (r < 0) {
        w.track.reset();
        return r;
    }
    // Set last, so that a failed track leaves the watcher unbound and a later caller can still
    // bind.
    w.name = sender;
    return 1;
}

bool prompt_from_watcher(const prompt_watcher& w, sd_bus_message* m) {
    const char* sender = sd_bus_message_get_sender(m);
    return !w.name.empty() && sender && w.name == sender;
}

void prompt_unwatch(prompt_watcher& w) {
    w.track.reset();
    w.name.clear();
}

std::uint32_t prompt_new_id(const std::function<bool(std::uint32_t)>& taken) {
    for (;;) {
        std::uint32_t id = 0;
        if (getrandom(&id, sizeof id, 0) != static_cast<ssize_t>(sizeof id))
            id = static_cast<std::uint32_t>(std::rand());
        // Zero or an id in use is drawn again, so the loop ends only while `taken` leaves some
        // nonzero id free.
        if (id != 0 && !taken(id)) return id;
    }
}

}  // namespace tanvo_shelld
