/*
 * Gathers the MPRIS media players on the bus into one D-Bus interface and forwards control calls
 * to them. The start-up name list and later owner changes both lead to add_player, which
 * subscribes to a player's changes and then requests its properties. Replies and signals pass
 * through player_prop into the player's record, after which after_read picks the active player
 * again and announces the result. Method calls go the other way, through target and forward, and
 * are answered when the player answers. The handlers share media_state, which media_init has to
 * fill before they can run.
 */
#include "apps/tanvo-shelld/media.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <list>
#include <string>
#include <vector>

namespace tanvo_shelld {

namespace {

constexpr const char* mpris_prefix = "org.mpris.MediaPlayer2.";
constexpr const char* mpris_path = "/org/mpris/MediaPlayer2";
constexpr const char* mpris_root = "org.mpris.MediaPlayer2";
constexpr const char* mpris_player = "org.mpris.MediaPlayer2.Player";
constexpr const char* media_interface = "org.tanvo.Shell1.Media";
// Two seconds for a player to answer a forwarded call; after that the waiting caller gets an error
// instead of hanging on a stuck player.
constexpr std::uint64_t player_timeout_us = 2'000'000;

// Compared as prefixes and case-sensitively, so "firefox" also covers a bus name ending in
// "firefox.instance_1_2". "chrome" doesn't cover "chromium", hence both entries.
constexpr std::string_view browsers[] = {"brave", "firefox",        "chromium", "chrome",  "vivaldi",
                                         "opera", "microsoft-edge", "msedge",   "epiphany"};

}  // namespace

// One matching name is enough. An empty desktop entry matches nothing, so the function can be used
// before the player has reported one.
bool media_is_browser(std::string_view bus_name, std::string_view desktop_entry) {
    std::string_view suffix = bus_name;
    if (suffix.starts_with(mpris_prefix)) suffix.remove_prefix(std::strlen(mpris_prefix));
    for (std::string_view b : browsers)
        if (suffix.starts_with(b) || desktop_entry.starts_with(b)) return true;
    return false;
}

// Returns the index of the player to show, or -1 if all are stopped. Playing weighs more than not
// being a browser, which gives four ranks: 6 for a playing app, 4 for a playing browser, 2 for a
// paused app and 0 for a paused browser. So a playing browser beats a paused music player.
int media_pick(std::span<const pick_candidate> players) {
    int best = -1;
    // Has to lie below the lowest real score, 0, so that a lone paused browser is still chosen. It
    // also means the first candidate wins on score alone, before `players[best]` could be read
    // with -1.
    int best_score = -1;
    for (std::size_t i = 0; i < players.size(); ++i) {
        const pick_candidate& p = players[i];
        if (p.status == STOPPED) continue;
        int score = (p.status == PLAYING ? 4 : 0) + (p.browser ? 0 : 2);
        // Among equals the one that started playing last wins; if those times are equal too, the
        // earlier one in the list stays.
        if (score > best_score || (score == best_score && p.playing_since > players[best].playing_since)) {
            best = static_cast<int>(i);
            best_score = score;
        }
    }
    return best;
}

namespace {

// What is known of one player. Its address is the userdata of its `changed` match, so a record
// must not be moved or copied elsewhere while that match exists.
struct player {
    std::string name;   // org.mpris.MediaPlayer2.…
    std::string owner;  // its unique name
    // Dropped together with the record, which ends the signal handler before its userdata pointer
    // goes stale.
    slot_ptr changed;   // PropertiesChanged from the owner
    bool browser = false;
    player_status status = STOPPED;
    // Monotonic time of the last switch to playing, 0 if none was seen. It is kept while paused,
    // so of two paused players the one started later is preferred.
    std::uint64_t playing_since = 0;
    std::string identity, desktop_entry, title, artist, album, art_url;  // empty: none
    std::int64_t length = 0;                                             // µs, never negative
    bool can_next = false, can_previous = false, can_play = false, can_pause = false, can_seek = false;
    // Starts as true so that a player that doesn't report CanControl isn't shown as
    // uncontrollable.
    bool can_control = true;
};

// What an outstanding property read was for, so that an answer arriving after the player
// was replaced is dropped.
struct call_ref {
    std::string name, owner;
};

struct {
    shelld* s = nullptr;
    // A list, because `active` and the signal handlers hold pointers to its elements, and these
    // have to stay valid while other players come and go.
    std::list<player> players;  // in discovery order
    // Points into `players`, or is null when nobody is playing or paused. Whoever erases the
    // element has to choose again before anything reads this.
    player* active = nullptr;
    slot_ptr vtable_slot, owner_match;
} media_state;

struct bool_prop {
    const char* key;
    bool player::* field;
};
// Lets player_prop handle the flags in one loop; a further flag takes a field and a row here.
constexpr bool_prop bool_props[] = {
    {"CanGoNext", &player::can_next}, {"CanGoPrevious", &player::can_previous}, {"CanPlay", &player::can_play},
    {"CanPause", &player::can_pause}, {"CanSeek", &player::can_seek},           {"CanControl", &player::can_control},
};

const char* status_text(player_status s) {
    switch (s) {
        case PLAYING:
            return "Playing";
        case PAUSED:
            return "Paused";
        default:
            return "Stopped";
    }
}

// Names are unique in the list because add_player removes an old record before adding a new one.
// Returns end() for an unknown name.
std::list<player>::iterator find_player(std::string_view name) {
    return std::find_if(media_state.players.begin(), media_state.players.end(),
                        [&](const player& p) { return p.name == name; });
}

// The candidates are copied in list order, so the index from media_pick is also the position in
// the list.
player* media_choose() {
    std::vector<pick_candidate> candidates;
    for (const player& p : media_state.players) candidates.push_back({p.status, p.browser, p.playing_since});
    int i = media_pick(candidates);
    if (i < 0) return nullptr;
    return &*std::next(media_state.players.begin(), i);
}

// sd-bus reads the values through media_get_property while it builds the signal, so `active` and
// its record have to be up to date before this call. The names have to match entries of the
// vtable.
void announce_active() {
    sd_bus_emit_properties_changed(media_state.s->bus, shell_path, media_interface, "Player", "Identity",
                                   "DesktopEntry", "Status", "Title", "Artist", "Album", "ArtUrl", "Length",
                                   "CanGoNext", "CanGoPrevious", "CanPlayPause", "CanSeek", nullptr);
}

void announce_players() {
    sd_bus_emit_properties_changed(media_state.s->bus, shell_path, media_interface, "Players", nullptr);
}

// To be called after a player's record has changed. The active properties are announced if they
// belong to `p` or if the choice moved: when `p` pauses and another player takes over, the second
// condition applies.
void after_read(player& p) {
    player* before = media_state.active;
    media_state.active = media_choose();
    if (media_state.active == &p || media_state.active != before) announce_active();
    // The list carries every player's status and title, so it can change even when the active
    // player doesn't.
    announce_players();
}

// ---- reading what a player reports ----------------------------------------------------

int read_string_into(sd_bus_message* m, std::string& out) {
    const char* s = nullptr;
    int r = shelld_variant_read(m, "s", &s);
    if (r > 0) out = s;
    return r;
}

// Accepts the length in several number types, since players differ in what they send. The stored
// value is never negative. An unknown type is skipped and leaves `out` unchanged, which isn't an
// error.
int read_length(sd_bus_message* m, std::int64_t& out) {
    const char* contents = nullptr;
    int r = sd_bus_message_peek_type(m, nullptr, &contents);
    if (r < 0) return r;
    std::int64_t v = 0;
    bool known = true;
    if (contents && std::strcmp(contents, "d") == 0) {
        double d = 0;
        r = shelld_variant_read(m, "d", &d);
        // Clamping lets NaN through, and converting NaN to an integer is undefined.
        if (std::isnan(d)) d = 0;
        // The largest 64-bit integer rounds up to 2^63 as a double, which no longer fits when
        // converted back. Half of it rounds to 2^62 and does fit.
        d = std::clamp(d, 0.0, static_cast<double>(std::numeric_limits<std::int64_t>::max() / 2));
        v = static_cast<std::int64_t>(d);
    } else if (contents && std::strcmp(contents, "i") == 0) {
        std::int32_t i = 0;
        r = shelld_variant_read(m, "i", &i);
        v = i;
    } else if (contents && std::strcmp(contents, "u") == 0) {
        std::uint32_t u = 0;
        r = shelld_variant_read(m, "u", &u);
        v = u;
    } else if (contents && std::strcmp(contents, "x") == 0) {
        r = shelld_variant_read(m, "x", &v);
    } else if (contents && std::strcmp(contents, "t") == 0) {
        std::uint64_t t = 0;
        r = shelld_variant_read(m, "t", &t);
        // An unsigned value above the signed range would turn negative when converted and then be
        // stored as 0, so it is held at the maximum instead.
        v = t > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                ? std::numeric_limits<std::int64_t>::max()
                : static_cast<std::int64_t>(t);
    } else {
        known = false;
        r = sd_bus_message_skip(m, "v");
    }
    if (r < 0) return r;
    if (known) out = std::max<std::int64_t>(v, 0);
    return 0;
}

// Handles one entry of the Metadata dictionary; like player_prop it has to consume the value on
// every path that goes on.
int metadata_prop(const char* key, sd_bus_message* m, void* data) {
    auto& p = *static_cast<player*>(data);
    if (std::strcmp(key, "xesam:title") == 0) return read_string_into(m, p.title);
    if (std::strcmp(key, "xesam:album") == 0) return read_string_into(m, p.album);
    if (std::strcmp(key, "mpris:artUrl") == 0) return read_string_into(m, p.art_url);
    if (std::strcmp(key, "mpris:length") == 0) return read_length(m, p.length);
    if (std::strcmp(key, "xesam:artist") == 0) {
        const char* contents = nullptr;
        int r = sd_bus_message_peek_type(m, nullptr, &contents);
        if (r < 0) return r;
        // The artists come as a list, and ["A", "B"] becomes "A, B". A plain string is accepted as
        // well, further down.
        if (contents && std::strcmp(contents, "as") == 0) {
            std::vector<std::string> artists;
            r = shelld_variant_read(m, "as", &artists);
            if (r < 0) return r;
            p.artist.clear();
            for (std::size_t i = 0; i < artists.size(); ++i) p.artist += (i ? ", " : "") + artists[i];
            return 0;
        }
        return read_string_into(m, p.artist);
    }
    // Skipping keeps the reader at the end of the entry; leaving the value unread would make
    // shelld_read_props fail on the whole dictionary.
    return sd_bus_message_skip(m, "v");
}

// Stores one property in the record and announces nothing; the callers run after_read once the
// whole dictionary is in. It serves both the root and the player interface, whose properties
// arrive through the same path.
int player_prop(const char* key, sd_bus_message* m, void* data) {
    auto& p = *static_cast<player*>(data);
    if (std::strcmp(key, "PlaybackStatus") == 0) {
        std::string status;
        int r = read_string_into(m, status);
        // Zero means that the status had another type and was skipped; the old status then stays.
        if (r <= 0) return r;
        if (status == "Playing") {
            // Only a change to playing sets the time. A repeated "Playing" must not make the
            // player look newly started and win the tie in media_pick.
            if (p.status != PLAYING) p.playing_since = now_monotonic_us();
            p.status = PLAYING;
        } else {
            p.status = status == "Paused" ? PAUSED : STOPPED;
        }
        return 0;
    }
    if (std::strcmp(key, "Metadata") == 0) {
        const char* contents = nullptr;
        int r = sd_bus_message_peek_type(m, nullptr, &contents);
        if (r < 0) return r;
        // Checked before clearing, so a value of the wrong type doesn't wipe the current track.
        if (!contents || std::strcmp(contents, "a{sv}") != 0) return sd_bus_message_skip(m, "v");
        // Metadata arrives as a complete set. A new track without an album, say, just leaves that
        // key out, and without clearing it would show the previous track's album.
        p.title.clear();
        p.artist.clear();
        p.album.clear();
        p.art_url.clear();
        p.length = 0;
        r = sd_bus_message_enter_container(m, 'v', "a{sv}");
        if (r >= 0) r = shelld_read_props(m, metadata_prop, &p);
        if (r >= 0) r = sd_bus_message_exit_container(m);
        return r;
    }
    if (std::strcmp(key, "Identity") == 0) return read_string_into(m, p.identity);
    if (std::strcmp(key, "DesktopEntry") == 0) {
        int r = read_string_into(m, p.desktop_entry);
        // The bus name alone may not reveal a browser, so the test is repeated once the desktop
        // entry is known.
        p.browser = media_is_browser(p.name, p.desktop_entry);
        return r;
    }
    for (const bool_prop& b : bool_props) {
        if (std::strcmp(key, b.key) != 0) continue;
        int v = 0;
        int r = shelld_variant_read(m, "b", &v);
        if (r > 0) p.*b.field = v != 0;
        return r;
    }
    return sd_bus_message_skip(m, "v");
}

void free_call_ref(void* data) {
    delete static_cast<call_ref*>(data);
}

// Finds the record again by name instead of keeping a pointer, because the player may have left
// while the call was pending. The owner has to match too, since another process may have taken the
// same name meanwhile.
int media_on_get_all(sd_bus_message* reply, void* userdata, sd_bus_error*) {
    auto* ref = static_cast<call_ref*>(userdata);
    if (sd_bus_message_is_method_error(reply, nullptr)) return 0;
    auto it = find_player(ref->name);
    if (it == media_state.players.end() || it->owner != ref->owner) return 0;
    if (shelld_read_props(reply, player_prop, &*it) >= 0) after_read(*it);
    return 0;
}

// Asks for all properties of one interface; the answer arrives later in media_on_get_all. The call
// goes to the unique name, so it can't reach a different process that has since taken over the
// player's name.
void media_read_all(const player& p, const char* interface) {
    auto* ref = new call_ref{p.name, p.owner};
    sd_bus_slot* slot = nullptr;
    int r =
        sd_bus_call_method_async(media_state.s->bus, &slot, p.owner.c_str(), mpris_path,
                                 "org.freedesktop.DBus.Properties", "GetAll", media_on_get_all, ref, "s", interface);
    if (r < 0) {
        delete ref;
        return;
    }
    // From here the slot owns `ref` and frees it after the reply handler has run, or when the call
    // is dropped without one.
    sd_bus_slot_set_destroy_callback(slot, free_call_ref);
    sd_bus_slot_set_floating(slot, 1);
    sd_bus_slot_unref(slot);
}

// The match is made per player, so `userdata` already identifies the sender and no lookup is
// needed.
int media_on_properties_changed(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto& p = *static_cast<player*>(userdata);
    const char* interface = nullptr;
    if (sd_bus_message_read(m, "s", &interface) < 0) return 0;
    if (std::strcmp(interface, mpris_player) != 0 && std::strcmp(interface, mpris_root) != 0) return 0;
    if (shelld_read_props(m, player_prop, &p) < 0) return 0;
    char** invalidated = nullptr;
    // Names in this list changed without their new values being sent, so the interface is read
    // again in full. The values that did come are announced right away, below.
    if (sd_bus_message_read_strv(m, &invalidated) >= 0 && invalidated && invalidated[0]) media_read_all(p, interface);
    for (char** i = invalidated; i && *i; ++i) std::free(*i);
    std::free(invalidated);
    after_read(p);
    return 0;
}

// ---- players coming and going -------------------------------------------------------

void remove_player(std::list<player>::iterator it) {
    // Has to be worked out before the erase, which frees the element and makes `it` invalid.
    bool was_active = media_state.active == &*it;
    media_state.players.erase(it);
    if (was_active) {
        // Until this line `active` still points to the freed record, so the new choice has to come
        // before the announcement, which reads it.
        media_state.active = media_choose();
        announce_active();
    }
    announce_players();
}

// Reached from the start-up list as well as from owner changes, so the same player can come twice:
// the same owner is ignored, while a new owner replaces the old record and everything known about
// it.
void add_player(const char* name, const char* owner) {
    // playerctld is a proxy that mirrors other players, so listing it would show the same player
    // twice.
    if (std::strcmp(name, "org.mpris.MediaPlayer2.playerctld") == 0) return;
    auto it = find_player(name);
    if (it != media_state.players.end()) {
        if (it->owner == owner) return;
        remove_player(it);
    }
    player& p = media_state.players.emplace_back();
    p.name = name;
    p.owner = owner;
    p.browser = media_is_browser(p.name, "");
    sd_bus_slot* slot = nullptr;
    // Subscribing comes before reading: the bus handles the two in that order, so a change made
    // between them arrives as a signal instead of being missed.
    if (sd_bus_match_signal_async(media_state.s->bus, &slot, owner, mpris_path, "org.freedesktop.DBus.Properties",
                                  "PropertiesChanged", media_on_properties_changed, nullptr, &p) >= 0)
        p.changed.reset(slot);
    media_read_all(p, mpris_root);
    media_read_all(p, mpris_player);
    // The entry appears with just its name at first. The active player isn't chosen again here,
    // because a new record counts as stopped until its properties arrive.
    announce_players();
}

int on_name_owner_changed(sd_bus_message* m, void*, sd_bus_error*) {
    const char *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
    if (sd_bus_message_read(m, "sss", &name, &old_owner, &new_owner) < 0) return 0;
    // The match rule also lets through the bare name without a suffix; the final dot in the prefix
    // rules it out.
    if (std::strncmp(name, mpris_prefix, std::strlen(mpris_prefix)) != 0) return 0;
    // An empty new owner means that the name has left the bus. Otherwise the player is new or has
    // passed to another process, and add_player tells the two apart.
    if (new_owner[0]) {
        add_player(name, new_owner);
    } else {
        auto it = find_player(name);
        if (it != media_state.players.end()) remove_player(it);
    }
    return 0;
}

void free_string(void* data) {
    delete static_cast<std::string*>(data);
}

// An error here usually means that the player quit between the two calls, so there is nothing to
// add.
int media_on_name_owner(sd_bus_message* reply, void* userdata, sd_bus_error*) {
    const char* owner = nullptr;
    if (!sd_bus_message_is_method_error(reply, nullptr) && sd_bus_message_read(reply, "s", &owner) >= 0)
        add_player(static_cast<std::string*>(userdata)->c_str(), owner);
    return 0;
}

// The list holds names without their owners, so each player's owner is asked for separately. The
// replies come in later, one per player.
int on_list_names(sd_bus_message* reply, void*, sd_bus_error*) {
    if (sd_bus_message_is_method_error(reply, nullptr)) return 0;
    char** names = nullptr;
    if (sd_bus_message_read_strv(reply, &names) < 0) return 0;
    for (char** n = names; n && *n; ++n) {
        if (std::strncmp(*n, mpris_prefix, std::strlen(mpris_prefix)) == 0) {
            // The reply needs the name after this array has been freed, so it gets its own copy,
            // which the slot's destroy callback deletes.
            auto* name = new std::string(*n);
            sd_bus_slot* slot = nullptr;
            if (sd_bus_call_method_async(media_state.s->bus, &slot, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                         "org.freedesktop.DBus", "GetNameOwner", media_on_name_owner, name, "s",
                                         *n) >= 0) {
                sd_bus_slot_set_destroy_callback(slot, free_string);
                sd_bus_slot_set_floating(slot, 1);
                sd_bus_slot_unref(slot);
            } else {
                delete name;
            }
        }
        std::free(*n);
    }
    std::free(names);
    return 0;
}

// ---- org.tanvo.Shell1.Media ---------------------------------------------------------

int media_get_property(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void*,
                       sd_bus_error*) {
    const player* a = media_state.active;
    auto text = [&](const std::string player::* field) {
        return sd_bus_message_append(reply, "s", a ? (a->*field).c_str() : "");
    };
    // A player that can't be controlled reports every ability as false, whatever its single flags
    // say.
    auto flag = [&](bool on) { return sd_bus_message_append(reply, "b", static_cast<int>(a && a->can_control && on)); };
    std::string_view p = property;
    if (p == "Player") return text(&player::name);
    if (p == "Identity") return text(&player::identity);
    if (p == "DesktopEntry") return text(&player::desktop_entry);
    if (p == "Status") return sd_bus_message_append(reply, "s", a ? status_text(a->status) : "");
    if (p == "Title") return text(&player::title);
    if (p == "Artist") return text(&player::artist);
    if (p == "Album") return text(&player::album);
    if (p == "ArtUrl") return text(&player::art_url);
    if (p == "Length") return sd_bus_message_append(reply, "x", a ? a->length : std::int64_t{0});
    if (p == "CanGoNext") return flag(a && a->can_next);
    if (p == "CanGoPrevious") return flag(a && a->can_previous);
    // Either ability is enough, since the one button covers both directions.
    if (p == "CanPlayPause") return flag(a && (a->can_play || a->can_pause));
    if (p == "CanSeek") return flag(a && a->can_seek);
    return -EINVAL;
}

int get_players(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    int r = sd_bus_message_open_container(reply, 'a', "(sssss)");
    // A failed append ends the loop through its condition, and the error is returned without
    // closing the array.
    for (auto it = media_state.players.begin(); r >= 0 && it != media_state.players.end(); ++it)
        r = sd_bus_message_append(reply, "(sssss)", it->name.c_str(), it->identity.c_str(), it->desktop_entry.c_str(),
                                  status_text(it->status), it->title.c_str());
    return r < 0 ? r : sd_bus_message_close_container(reply);
}

// The player a method names: by bus name, or the active one for the empty name.
player* target(const char* name, sd_bus_error* error) {
    if (!name[0]) {
        if (!media_state.active) sd_bus_error_set(error, error_no_such_player, "No player is playing or paused");
        return media_state.active;
    }
    auto it = find_player(name);
    if (it == media_state.players.end()) {
        sd_bus_error_setf(error, error_no_such_player, "There's no player called %s", name);
        return nullptr;
    }
    return &*it;
}

// The answer to a Properties.Get is a variant, which is unpacked so that the caller receives a
// plain number. A variant of another type is skipped and the caller gets 0.
int on_position_answer(sd_bus_message* answer, void* userdata, sd_bus_error*) {
    auto* call = static_cast<sd_bus_message*>(userdata);
    if (sd_bus_message_is_method_error(answer, nullptr)) {
        sd_bus_reply_method_error(call, sd_bus_message_get_error(answer));
        return 0;
    }
    std::int64_t position = 0;
    if (shelld_variant_read(answer, "x", &position) < 0)
        sd_bus_reply_method_errno(call, EBADMSG, nullptr);
    else
        sd_bus_reply_method_return(call, "x", position);
    return 0;
}

// Common path of the method handlers: reads the player's name, finds the player and sends the call
// on. The caller is answered later by `done`, which receives `m` as its userdata.
int forward(sd_bus_message* m, sd_bus_error* error, const char* interface, const char* member,
            sd_bus_message_handler_t done) {
    const char* name = nullptr;
    int r = sd_bus_message_read(m, "s", &name);
    if (r < 0) return r;
    player* p = target(name, error);
    // target has already filled in `error`, and sd-bus sends that to the caller in preference to
    // the plain errno.
    if (!p) return -ENOENT;
    sd_bus_message* call = nullptr;
    r = sd_bus_message_new_method_call(media_state.s->bus, &call, p->owner.c_str(), mpris_path, interface, member);
    // Position is fetched with Properties.Get, which takes an interface and a property name; the
    // other members take no arguments.
    if (r >= 0 && done == on_position_answer) r = sd_bus_message_append(call, "ss", mpris_player, "Position");
    if (r >= 0) r = shelld_send_for(m, call, done, player_timeout_us);
    sd_bus_message_unref(call);
    return r;
}

int method_play_pause(sd_bus_message* m, void*, sd_bus_error* e) {
    return forward(m, e, mpris_player, "PlayPause", shelld_forwarded);
}
int method_next(sd_bus_message* m, void*, sd_bus_error* e) {
    return forward(m, e, mpris_player, "Next", shelld_forwarded);
}
int method_previous(sd_bus_message* m, void*, sd_bus_error* e) {
    return forward(m, e, mpris_player, "Previous", shelld_forwarded);
}
int method_raise(sd_bus_message* m, void*, sd_bus_error* e) {
    return forward(m, e, mpris_root, "Raise", shelld_forwarded);
}
// Asked from the player on request and not kept in the record, because MPRIS players don't signal
// the position as it advances.
int method_position(sd_bus_message* m, void*, sd_bus_error* e) {
    return forward(m, e, "org.freedesktop.DBus.Properties", "Get", on_position_answer);
}

// The offset 0 is unused, since the getter reads media_state. The flag promises clients that
// changes are signalled with their new values, so a property added here also has to be named in
// announce_active.
#define MEDIA_TEXT(name) SD_BUS_PROPERTY(name, "s", media_get_property, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE)
#define MEDIA_FLAG(name) SD_BUS_PROPERTY(name, "b", media_get_property, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE)
// The word `player` in the argument lists becomes the argument's name in introspection; it doesn't
// refer to the struct.
const sd_bus_vtable media_vtable[] = {
    SD_BUS_VTABLE_START(0),
    MEDIA_TEXT("Player"),
    MEDIA_TEXT("Identity"),
    MEDIA_TEXT("DesktopEntry"),
    MEDIA_TEXT("Status"),
    MEDIA_TEXT("Title"),
    MEDIA_TEXT("Artist"),
    MEDIA_TEXT("Album"),
    MEDIA_TEXT("ArtUrl"),
    SD_BUS_PROPERTY("Length", "x", media_get_property, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    MEDIA_FLAG("CanGoNext"),
    MEDIA_FLAG("CanGoPrevious"),
    MEDIA_FLAG("CanPlayPause"),
    MEDIA_FLAG("CanSeek"),
    SD_BUS_PROPERTY("Players", "a(sssss)", get_players, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_METHOD_WITH_ARGS("PlayPause", SD_BUS_ARGS("s", player), SD_BUS_NO_RESULT, method_play_pause,
                            SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_ARGS("Next", SD_BUS_ARGS("s", player), SD_BUS_NO_RESULT, method_next,
                            SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_ARGS("Previous", SD_BUS_ARGS("s", player), SD_BUS_NO_RESULT, method_previous,
                            SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_ARGS("Raise", SD_BUS_ARGS("s", player), SD_BUS_NO_RESULT, method_raise,
                            SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_ARGS("Position", SD_BUS_ARGS("s", player), SD_BUS_RESULT("x", position), method_position,
                            SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};
#undef MEDIA_TEXT
#undef MEDIA_FLAG

}  // namespace

// Fails only if the interface can't be served. Without the owner match the daemon carries on with
// the players found at start, after a warning.
int media_init(shelld* s) {
    media_state.s = s;
    int r = shelld_serve(s, media_state.vtable_slot, shell_path, media_interface, media_vtable);
    if (r < 0) return r;
    sd_bus_slot* slot = nullptr;
    // Set up before the names are listed, so that a player starting in between is seen by at least
    // one of the two. If both report it, add_player ignores the second.
    r = sd_bus_add_match_async(s->bus, &slot,
                               "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
                               "interface='org.freedesktop.DBus',member='NameOwnerChanged',"
                               "arg0namespace='org.mpris.MediaPlayer2'",
                               on_name_owner_changed, nullptr, nullptr);
    media_state.owner_match.reset(slot);
    if (r < 0) shelld_log("warning", "couldn't follow media players: %s", std::strerror(-r));
    sd_bus_call_method_async(s->bus, nullptr, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             "ListNames", on_list_names, nullptr, "");
    return 0;
}

// `active` is cleared first because it points into the list. Clearing the list also drops the
// players' signal matches, and the remaining slots go before `s`, through which their handlers
// reach the bus.
void media_finish() {
    media_state.active = nullptr;
    media_state.players.clear();
    media_state.owner_match.reset();
    media_state.vtable_slot.reset();
    media_state.s = nullptr;
}

}  // namespace tanvo_shelld
