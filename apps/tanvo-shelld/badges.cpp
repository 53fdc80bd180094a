// A program's announcements add up: values it does not mention keep their last value,
// also while all three parts are hidden (a count sent before count-visible shows once
// it is made visible). Its record lasts while its last sender is on the bus; only
// records with a visible part are published, newest shown first.
#include "apps/tanvo-shelld/badges.hpp"

#include <cstring>
#include <list>

namespace tanvo_shelld {

namespace {

// Turns LauncherEntry Update signals into one record per program id and serves the visible ones as
// the Badges property. on_update does the writing: it copies the stored values, lets badge_prop
// overwrite those the message mentions, stores the copy and tracks the sender, so that
// on_owner_gone can drop the record later. The signal sent by announce carries what get_badges
// reads from the list at that moment, so the list must be changed before announce is called.
constexpr const char* badges_interface = "org.tanvo.Shell1.Badges";

struct badge_values {
    std::int64_t count = 0;
    bool count_visible = false;
    double progress = 0;
    bool progress_visible = false;
    bool urgent = false;
    bool visible() const { return count_visible || progress_visible || urgent; }
    bool operator==(const badge_values&) const = default;
};

struct badge {
    std::string id;
    std::string owner;  // the unique name of the last sender
    track_ptr track;    // drops the badge when `owner` leaves the bus
    badge_values values;
};

// A std::list keeps the iterator held by on_update valid while its record is spliced to the front.
struct {
    shelld* s = nullptr;
    std::list<badge> list;  // newest first
    slot_ptr vtable_slot, match;
} badges_state;

void announce() {
    sd_bus_emit_properties_changed(badges_state.s->bus, shell_path, badges_interface, "Badges", nullptr);
}

void remove_badge(std::list<badge>::iterator it) {
    // Read before the erase, which ends the record; one that was hidden goes without a signal.
    bool visible = it->values.visible();
    badges_state.list.erase(it);
    if (visible) announce();
}

int on_owner_gone(sd_bus_track* track, void*) {
    for (auto it = badges_state.list.begin(); it != badges_state.list.end(); ++it) {
        if (it->track.get() != track) continue;
        remove_badge(it);
        // The iterator is dead after remove_badge, so the loop must not go on.
        break;
    }
    return 0;
}

int badge_prop(const char* key, sd_bus_message* m, void* data) {
    auto& v = *static_cast<badge_values*>(data);
    if (std::strcmp(key, "count") == 0) return shelld_variant_read(m, "x", &v.count);
    if (std::strcmp(key, "progress") == 0) return shelld_variant_read(m, "d", &v.progress);
    bool* flag = std::strcmp(key, "count-visible") == 0      ? &v.count_visible
                 : std::strcmp(key, "progress-visible") == 0 ? &v.progress_visible
                 : std::strcmp(key, "urgent") == 0           ? &v.urgent
                                                             : nullptr;
    // An unknown key is still consumed, or the next dictionary entry would be read from the wrong
    // place.
    if (!flag) return sd_bus_message_skip(m, "v");
    // sd-bus stores a D-Bus boolean as an int, so it can't be read straight into a bool.
    int b = 0;
    int r = shelld_variant_read(m, "b", &b);
    if (r > 0) *flag = b != 0;
    return r;
}

int on_update(sd_bus_message* m, void*, sd_bus_error*) {
    const char* sender = sd_bus_message_get_sender(m);
    const char* uri = nullptr;
    if (!sender || sd_bus_message_read(m, "s", &uri) < 0) return 0;
    std::string id = badge_program_id(uri);
    if (id.empty()) return 0;
    auto it = badges_state.list.begin();
    while (it != badges_state.list.end() && it->id != id) ++it;
    // Reading into a copy leaves the stored record as it was when the message turns out malformed
    // halfway.
    badge_values values = it != badges_state.list.end() ? it->values : badge_values{};
    if (shelld_read_props(m, badge_prop, &values) < 0) return 0;
    if (it == badges_state.list.end()) {
        // With 128 records a new id is ignored; known ids still update.
        if (badges_state.list.size() >= max_badges) return 0;
        badges_state.list.push_front({.id = id});
        it = badges_state.list.begin();
    }
    badge_values before = it->values;
    it->values = values;
    // A badge shows up as the newest, also one whose values were kept while hidden.
    if (!before.visible() && values.visible())
        badges_state.list.splice(badges_state.list.begin(), badges_state.list, it);
    // Also true for a new record, whose owner is empty. Replacing the track means that the former
    // sender's exit no longer removes the badge.
    if (it->owner != sender) {
        sd_bus_track* track = nullptr;
        int r = sd_bus_track_new(badges_state.s->bus, &track, on_owner_gone, nullptr);
        if (r >= 0) r = sd_bus_track_add_name(track, sender);
        // Without a track nothing would remove the record later, so it goes now. Subscribers hear
        // of it only if it was visible before this message.
        if (r < 0) {
            sd_bus_track_unref(track);
            bool shown = before.visible();
            badges_state.list.erase(it);
            if (shown) announce();
            return 0;
        }
        it->track.reset(track);
        it->owner = sender;
    }
    // A count going from 3 to 4 while all parts are hidden sends nothing; setting count-visible
    // afterwards does.
    if ((before.visible() || values.visible()) && !(before == values)) announce();
    return 0;
}

int get_badges(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    int r = sd_bus_message_open_container(reply, 'a', "(sxbdbb)");
    for (auto it = badges_state.list.begin(); r >= 0 && it != badges_state.list.end(); ++it) {
        const badge_values& v = it->values;
        if (!v.visible()) continue;
        r = sd_bus_message_append(reply, "(sxbdbb)", it->id.c_str(), v.count, static_cast<int>(v.count_visible),
                                  v.progress, static_cast<int>(v.progress_visible), static_cast<int>(v.urgent));
    }
    return r < 0 ? r : sd_bus_message_close_container(reply);
}

const sd_bus_vtable badges_vtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Badges", "a(sxbdbb)", get_badges, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_VTABLE_END,
};

}  // namespace

int badges_init(shelld* s) {
    badges_state.s = s;
    int r = shelld_serve(s, badges_state.vtable_slot, shell_path, badges_interface, badges_vtable);
    if (r < 0) return r;
    sd_bus_slot* slot = nullptr;
    r = sd_bus_add_match_async(s->bus, &slot,
                               "type='signal',interface='com.canonical.Unity.LauncherEntry',member='Update'", on_update,
                               nullptr, nullptr);
    badges_state.match.reset(slot);
    // Only a failure to serve the interface is returned; without the match the property stays
    // served.
    if (r < 0) shelld_log("warning", "couldn't listen for app badges: %s", std::strerror(-r));
    return 0;
}

void badges_finish() {
    badges_state.list.clear();
    badges_state.match.reset();
    badges_state.vtable_slot.reset();
    badges_state.s = nullptr;
}

}  // namespace tanvo_shelld
