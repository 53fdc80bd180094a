/*
 * A detached thread listens on the session bus for launcher-entry signals, decodes each into a
 * Badge_Update and merges it into one process-wide table. Readers compare the sequence number with
 * the one they last saw, take a text dump when it moved, and parse that dump into a map of their
 * own. Applying, reading the number and dumping each take the table's mutex for themselves, so
 * callers must not hold it. A dump can already contain changes newer than a number read just
 * before it.
 */
#include "apps/morrin_dock/badges/badges.hpp"

#include <pthread.h>
#include <systemd/sd-bus.h>

#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "apps/tanvo-shelld/badge_id.hpp"

namespace morrin_dock {

bool badge_apply(Badge_Table& t, const Badge_Update& u) {
    std::string key = tanvo_shelld::badge_program_id(u.uri);
    if (key.empty()) return false;
    // A tab or a line break would cut the dump's lines, or make a line for another id.
    for (char c : key)
        if (static_cast<unsigned char>(c) < 0x20) return false;
    std::lock_guard lock(t.mu);
    Badge_Slot* slot = nullptr;
    // The whole array is searched for the key before a free slot is considered, because freed
    // slots leave gaps. Taking slot 2 while the key sits in slot 5 would give one application two
    // slots.
    for (Badge_Slot& s : t.slots)
        if (s.in_use && s.key == key) slot = &s;
    if (!slot) {
        for (Badge_Slot& s : t.slots)
            if (!s.in_use) {
                slot = &s;
                break;
            }
        if (!slot) return false;
        *slot = Badge_Slot{.in_use = true, .key = key};
    }
    Badge& b = slot->values;
    if (u.count) b.count = *u.count;
    if (u.count_visible) b.count_visible = *u.count_visible;
    if (u.progress) b.progress = *u.progress;
    if (u.progress_visible) b.progress_visible = *u.progress_visible;
    if (u.urgent) b.urgent = *u.urgent;
    // Clearing the slot also forgets the stored numbers: a count of 3 that was hidden this way
    // comes back as 0 when only count_visible is sent later. An unknown application that shows
    // nothing takes a slot and gives it back within the same call.
    if (!b.count_visible && !b.progress_visible && !b.urgent) *slot = Badge_Slot{};
    // Raised for each accepted update, even one that changes no value, so a new number does not
    // promise a different dump.
    ++t.seq;
    return true;
}

std::int64_t badge_seq(const Badge_Table& t) {
    std::lock_guard lock(t.mu);
    return t.seq;
}

std::size_t badge_dump(const Badge_Table& t, char* buf, std::size_t size) {
    std::lock_guard lock(t.mu);
    std::size_t used = 0;
    std::vector<char> line;
    for (const Badge_Slot& s : t.slots) {
        if (!s.in_use) continue;
        const Badge& b = s.values;
        // The 128 bytes beyond the key are for the values: at most 20 characters of count, three
        // one-digit flags, five tabs and the newline, with the rest for progress and the
        // terminating zero.
        line.resize(s.key.size() + 128);
        int n = std::snprintf(line.data(), line.size(), "%s\t%" PRId64 "\t%d\t%.4f\t%d\t%d\n", s.key.c_str(), b.count,
                              int(b.count_visible), b.progress, int(b.progress_visible), int(b.urgent));
        if (n < 0 || std::size_t(n) >= line.size()) break;
        // The line and the terminating zero must fit.
        if (used + std::size_t(n) + 1 > size) break;
        std::memcpy(buf + used, line.data(), std::size_t(n));
        used += std::size_t(n);
    }
    // The terminating zero is not part of the returned length. With a size of 0 nothing is written
    // at all.
    if (used < size) buf[used] = 0;
    return used;
}

std::map<std::string, Badge> badges_from_dump(std::string_view dump) {
    std::map<std::string, Badge> out;
    while (!dump.empty()) {
        std::size_t nl = dump.find('\n');
        std::string_view line = dump.substr(0, nl);
        // Without the npos case, nl + 1 would wrap to 0 and the same last line would be parsed
        // forever.
        dump = nl == std::string_view::npos ? std::string_view{} : dump.substr(nl + 1);
        std::vector<std::string_view> f;
        while (true) {
            std::size_t tab = line.find('\t');
            f.push_back(line.substr(0, tab));
            if (tab == std::string_view::npos) break;
            line = line.substr(tab + 1);
        }
        if (f.size() < 6) continue;
        Badge b;
        // from_chars leaves its target alone when the field is no number, so a malformed count or
        // progress stays at the Badge's 0.
        std::from_chars(f[1].data(), f[1].data() + f[1].size(), b.count);
        b.count_visible = f[2] == "1";
        std::from_chars(f[3].data(), f[3].data() + f[3].size(), b.progress);
        b.progress_visible = f[4] == "1";
        b.urgent = f[5] == "1";
        out[std::string(f[0])] = b;
    }
    return out;
}

namespace {

// The value of one a{sv} entry when its variant holds `type`; otherwise it is passed over.
template <class T>
int read_variant(sd_bus_message* m, const char* type, std::optional<T>& out) {
    const char* contents = nullptr;
    int r = sd_bus_message_peek_type(m, nullptr, &contents);
    if (r < 0) return r;
    // A variant of another type still has to be consumed, or the caller could not leave the
    // dictionary entry around it.
    if (!contents || std::strcmp(contents, type) != 0) return sd_bus_message_skip(m, "v");
    r = sd_bus_message_enter_container(m, 'v', type);
    if (r < 0) return r;
    if constexpr (std::is_same_v<T, bool>) {
        // sd-bus stores a boolean as an int, so reading straight into a bool would write past it.
        int b = 0;
        r = sd_bus_message_read_basic(m, 'b', &b);
        if (r >= 0) out = b != 0;
    } else {
        T v{};
        r = sd_bus_message_read_basic(m, type[0], &v);
        if (r >= 0) out = v;
    }
    if (r < 0) return r;
    return sd_bus_message_exit_container(m);
}

int on_update(sd_bus_message* m, void*, sd_bus_error*) {
    const char* uri = nullptr;
    if (sd_bus_message_read(m, "s", &uri) < 0 || !uri) return 0;
    Badge_Update u{.uri = uri};
    if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0) return 0;
    // A failure inside an entry returns before badge_apply, so a half-read signal changes nothing
    // in the table.
    while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
        const char* key = nullptr;
        if (sd_bus_message_read(m, "s", &key) < 0 || !key) return 0;
        int r = std::strcmp(key, "count") == 0              ? read_variant(m, "x", u.count)
                : std::strcmp(key, "count-visible") == 0    ? read_variant(m, "b", u.count_visible)
                : std::strcmp(key, "progress") == 0         ? read_variant(m, "d", u.progress)
                : std::strcmp(key, "progress-visible") == 0 ? read_variant(m, "b", u.progress_visible)
                : std::strcmp(key, "urgent") == 0           ? read_variant(m, "b", u.urgent)
                                                            : sd_bus_message_skip(m, "v");
        if (r < 0 || sd_bus_message_exit_container(m) < 0) return 0;
    }
    badge_apply(badge_table(), u);
    return 0;
}

void badges_thread() {
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) return;
    sd_bus_slot* slot = nullptr;
    if (sd_bus_add_match(bus, &slot, "type='signal',interface='com.canonical.Unity.LauncherEntry',member='Update'",
                         on_update, nullptr) < 0) {
        sd_bus_unref(bus);
        return;
    }
    while (true) {
        // A positive result means a message was handled and more may be queued already, so
        // processing goes on until it returns 0. Only then does the thread sleep without a
        // timeout.
        int r = sd_bus_process(bus, nullptr);
        if (r < 0) break;
        if (r > 0) continue;
        if (sd_bus_wait(bus, UINT64_MAX) < 0) break;
    }
    sd_bus_slot_unref(slot);
    sd_bus_unref(bus);
}

}  // namespace

Badge_Table& badge_table() {
    // A local static is initialised once even when two threads arrive together, so the listener
    // and a reader may both make the first call.
    static Badge_Table table;
    return table;
}

int tq_badges_start() {
    pthread_t thread{};
    auto run = [](void*) -> void* {
        badges_thread();
        return nullptr;
    };
    // Success means only that the thread exists; a failure to reach the bus ends the thread later
    // without being reported here.
    if (pthread_create(&thread, nullptr, run, nullptr) != 0) return -1;
    pthread_detach(thread);
    return 0;
}

std::int64_t tq_badges_seq() {
    return badge_seq(badge_table());
}

std::size_t tq_badges_dump(char* buf, std::size_t size) {
    return badge_dump(badge_table(), buf, size);
}

}  // namespace morrin_dock
