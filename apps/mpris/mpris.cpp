/*
 * Publishes a media player on the session bus through the MPRIS interfaces and turns bus calls
 * into commands for the player. One `Module` behind a mutex holds the connection, the last
 * published state and a ring of commands. `process` dispatches messages to `serve`, which answers
 * reads from that state and queues commands, and `take` hands them out one by one. In the other
 * direction `update` stores a new state and signals what changed. `init`, or `claim` around it,
 * has to win the bus name first; without a connection `update` and `seeked` do nothing. If the
 * name is taken, `claim` passes the file to its owner.
 */
#include "apps/mpris/mpris.hpp"

#include <array>
#include <cmath>
#include <format>
#include <mutex>

#include "dbus/connection.hpp"
#include "dbus/instance.hpp"
#include "ostel/ucd/ucd.hpp"

namespace mpris {

namespace {

using dbus::Value;

constexpr const char* object = "/org/mpris/MediaPlayer2";
constexpr const char* root_interface = "org.mpris.MediaPlayer2";
constexpr const char* player_interface = "org.mpris.MediaPlayer2.Player";
constexpr const char* properties_interface = "org.freedesktop.DBus.Properties";
// The bus's own answers: on a loaded machine they come late, and a start that gave up on
// them would open a second player.
constexpr int claim_timeout_ms = 20000;
// The position is the loop number used both in `Published::loop` and in the `Loop_Status` command:
// 1 is "Track".
constexpr std::array<const char*, 3> loop_names = {"None", "Track", "Playlist"};

struct Build_Info {
    std::string_view name, identity, desktop, track;
    std::array<std::string_view, 8> mimes;
    double min_rate, max_rate;
};
// `info` indexes this table with the value of `Build`, so the rows must stay in the order of that
// enum.
constexpr Build_Info builds[] = {
    {"org.mpris.MediaPlayer2.tanvomusic",
     "Music",
     "tanvo-music",
     "/org/tanvo/music/now",
     {"audio/mpeg", "audio/flac", "audio/ogg", "audio/opus", "audio/mp4", "audio/aac", "audio/x-wav", "audio/x-ms-wma"},
     1,
     1},
    {"org.mpris.MediaPlayer2.tanvobooks",
     "Books",
     "tanvo-books",
     "/org/tanvo/books/now",
     {"audio/mp4", "audio/x-m4b", "audio/mpeg", "audio/ogg", "audio/opus", "audio/flac", "inode/directory", ""},
     0.5,
     3},
    {"org.mpris.MediaPlayer2.tanvovideos",
     "Videos",
     "tanvo-videos",
     "/org/tanvo/videos/now",
     {"video/mp4", "video/x-matroska", "video/webm", "video/quicktime", "video/x-msvideo", "video/mpeg", "video/ogg",
      "video/x-ms-wmv"},
     0.25,
     4},
};

// `mu` guards the other fields. The waiting commands are the `count` slots from `head` on,
// wrapping at `ring_size`.
struct Module {
    std::mutex mu;
    dbus::Connection_Ptr bus;
    Build build = Build::Music;
    std::array<Command, ring_size> ring;
    std::size_t head = 0, count = 0;
    Published now;
};
Module& module() {
    static Module m;
    return m;
}

const Build_Info& info(Build b) {
    return builds[static_cast<std::size_t>(b)];
}
bool music(const Module& m) {
    return m.build == Build::Music;
}

// The caller holds the lock. When the ring is full the new command is dropped and those already
// waiting stay. With `head` at the last slot and `count` 2, the next command goes to slot 1.
void push(Module& m, Kind kind, double num = 0, std::string text = {}) {
    if (m.count == ring_size) return;
    m.ring[(m.head + m.count) % ring_size] = Command{kind, num, std::move(text)};
    ++m.count;
}

Value text(std::string_view s) {
    return Value(std::string(s));
}

// Skips empty entries, so a list shorter than its fixed array can be padded with them. The element
// signature is given explicitly, so an array with no items still has a type.
Value strings(std::span<const std::string_view> items) {
    dbus::Array a{.sig = "s", .items = {}};
    for (std::string_view s : items)
        if (!s.empty()) a.items.push_back(text(s));
    return Value(std::move(a));
}

// Each value is wrapped in a variant, as the dictionaries here are declared with value signature
// "v".
void put(dbus::Dict& d, std::string_view key, Value v) {
    d.entries.push_back({text(key), dbus::variant(std::move(v))});
}

// The object path of what plays now.
std::string current_track(const Module& m) {
    // Without a path from the player, the build's fixed one stands in, so the metadata still
    // carries a track id.
    return m.now.track.empty() ? std::string(info(m.build).track) : m.now.track;
}

// Fields that are empty, and a length of 0 or less, are left out rather than sent blank; the track
// id is sent in any case. The artist goes out as a list of one, since MPRIS defines it as a list.
Value metadata(const Module& m) {
    dbus::Dict d{.key_sig = "s", .value_sig = "v", .entries = {}};
    put(d, "mpris:trackid", dbus::object_path(current_track(m)));
    if (m.now.length_us > 0) put(d, "mpris:length", Value(m.now.length_us));
    if (!m.now.title.empty()) put(d, "xesam:title", text(m.now.title));
    if (!m.now.album.empty()) put(d, "xesam:album", text(m.now.album));
    if (!m.now.artist.empty()) {
        const std::string_view one[] = {m.now.artist};
        put(d, "xesam:artist", strings(one));
    }
    if (!m.now.art_url.empty()) put(d, "mpris:artUrl", text(m.now.art_url));
    return Value(std::move(d));
}

std::optional<Value> root_property(const Module& m, std::string_view name) {
    const Build_Info& b = info(m.build);
    if (name == "CanQuit" || name == "CanRaise") return Value(true);
    if (name == "HasTrackList") return Value(false);
    if (name == "Identity") return text(b.identity);
    if (name == "DesktopEntry") return text(b.desktop);
    if (name == "SupportedUriSchemes") {
        const std::string_view file[] = {"file"};
        return strings(file);
    }
    if (name == "SupportedMimeTypes") return strings(b.mimes);
    return std::nullopt;
}

// An empty optional means this build has no such property: `Get` turns it into an error and
// `GetAll` leaves the name out. `LoopStatus` and `Shuffle` exist for the music build alone.
std::optional<Value> player_property(const Module& m, std::string_view name) {
    const Build_Info& b = info(m.build);
    if (name == "PlaybackStatus") return text(m.now.status);
    if (name == "Rate") return Value(music(m) ? 1.0 : m.now.rate);
    if (name == "Metadata") return metadata(m);
    if (name == "Volume") return Value(m.now.volume);
    // The position as last stored by `update` or `seeked`; it is not advanced by the time passed
    // since.
    if (name == "Position") return Value(m.now.position_us);
    if (name == "MinimumRate") return Value(b.min_rate);
    if (name == "MaximumRate") return Value(b.max_rate);
    if (name == "CanGoNext") return Value(m.now.can_next);
    if (name == "CanGoPrevious") return Value(m.now.can_previous);
    if (name == "CanPlay" || name == "CanPause" || name == "CanSeek" || name == "CanControl") return Value(true);
    // A loop number outside 0 to 2 reads as "None" instead of indexing past the table.
    if (music(m) && name == "LoopStatus")
        return text(m.now.loop >= 0 && m.now.loop <= 2 ? loop_names[static_cast<std::size_t>(m.now.loop)] : "None");
    if (music(m) && name == "Shuffle") return Value(m.now.shuffle);
    return std::nullopt;
}

// `GetAll` walks these lists, so a property added to `root_property` or `player_property` must be
// named here as well to show up there.
constexpr std::string_view root_names[] = {
    "CanQuit", "CanRaise", "HasTrackList", "Identity", "DesktopEntry", "SupportedUriSchemes", "SupportedMimeTypes"};
constexpr std::string_view player_names[] = {
    "PlaybackStatus", "LoopStatus", "Rate",          "Shuffle", "Metadata", "Volume",  "Position",  "MinimumRate",
    "MaximumRate",    "CanGoNext",  "CanGoPrevious", "CanPlay", "CanPause", "CanSeek", "CanControl"};

std::optional<Value> property(const Module& m, std::string_view interface, std::string_view name) {
    if (interface == root_interface) return root_property(m, name);
    if (interface == player_interface) return player_property(m, name);
    return std::nullopt;
}

// Returns true, meaning the call has been answered, so that handlers can reply and leave in one
// statement.
bool invalid_args(dbus::Connection& c, const dbus::Message& call, std::string_view why) {
    dbus::reply_error(c, call, "org.freedesktop.DBus.Error.InvalidArgs", why);
    return true;
}

// Queues the wish and leaves the published state alone: a `Get` right after a `Set` still gives
// the old value until the player calls `update`.
bool serve_set(Module& m, dbus::Connection& c, const dbus::Message& call) {
    // The body is indexed and dereferenced without further checks below, which holds only once the
    // signature is known to match.
    if (call.signature != "ssv") return invalid_args(c, call, "Set takes (ssv)");
    const std::string_view interface = *dbus::as_string(call.body[0]);
    const std::string_view name = *dbus::as_string(call.body[1]);
    const Value& v = dbus::unwrap(call.body[2]);
    if (interface != player_interface)
        return dbus::reply_error(c, call, "org.freedesktop.DBus.Error.PropertyReadOnly", name), true;
    if (name == "Volume") {
        const auto* d = std::get_if<double>(&v);
        if (!d) return invalid_args(c, call, "Volume is a double");
        // NaN and negative volumes become 0: −0.2 is queued as 0. There is no upper limit here, so
        // 1.5 is passed on as it is.
        push(m, Kind::Volume, std::isnan(*d) ? 0 : std::max(*d, 0.0));
    } else if (music(m) && name == "Shuffle") {
        const auto* b = std::get_if<bool>(&v);
        if (!b) return invalid_args(c, call, "Shuffle is a boolean");
        push(m, Kind::Shuffle, *b ? 1 : 0);
    } else if (music(m) && name == "LoopStatus") {
        const auto* s = std::get_if<std::string>(&v);
        if (!s) return invalid_args(c, call, "LoopStatus is a string");
        // A name not in the table queues nothing, yet the call still gets the empty reply at the
        // end.
        for (std::size_t i = 0; i < loop_names.size(); ++i)
            if (*s == loop_names[i]) push(m, Kind::Loop_Status, static_cast<double>(i));
    } else if (!music(m) && name == "Rate") {
        const auto* d = std::get_if<double>(&v);
        if (!d) return invalid_args(c, call, "Rate is a double");
        // A rate of 0 or below, or NaN, is answered but not queued. The build's minimum and
        // maximum are not applied here.
        if (*d > 0) push(m, Kind::Rate, *d);
    } else {
        // Also reached by names that another build could write, such as `Rate` for music or
        // `Shuffle` for books. The comma makes the statement return true after the error is sent.
        return dbus::reply_error(c, call, "org.freedesktop.DBus.Error.PropertyReadOnly", name), true;
    }
    dbus::reply(c, call, {});
    return true;
}

bool serve_properties(Module& m, dbus::Connection& c, const dbus::Message& call) {
    if (call.member == "Set") return serve_set(m, c, call);
    if (call.member == "GetAll") {
        if (call.signature != "s") return invalid_args(c, call, "GetAll takes (s)");
        const std::string_view interface = *dbus::as_string(call.body[0]);
        dbus::Dict all{.key_sig = "s", .value_sig = "v", .entries = {}};
        // The two name arrays differ in length and thus in type, so one side is converted to a
        // span by hand to give the conditional a common type.
        const std::span<const std::string_view> names =
            interface == root_interface ? std::span<const std::string_view>(root_names) : player_names;
        // An unknown interface is answered with an empty dictionary, while `Get` reports an error
        // for it.
        if (interface == root_interface || interface == player_interface)
            for (std::string_view n : names)
                if (auto v = property(m, interface, n)) put(all, n, std::move(*v));
        dbus::reply(c, call, {Value(std::move(all))});
        return true;
    }
    if (call.member != "Get") return false;
    if (call.signature != "ss") return invalid_args(c, call, "Get takes (ss)");
    const std::string_view name = *dbus::as_string(call.body[1]);
    auto v = property(m, *dbus::as_string(call.body[0]), name);
    if (!v) return dbus::reply_error(c, call, "org.freedesktop.DBus.Error.UnknownProperty", name), true;
    dbus::reply(c, call, {dbus::variant(std::move(*v))});
    return true;
}

// Returns false for calls it does not know, without having replied. It reads and changes the
// module without locking because `process` already holds `mu` while dispatching; taking the lock
// here would block on itself.
bool serve(dbus::Connection& c, const dbus::Message& call, void* user) {
    Module& m = *static_cast<Module*>(user);
    if (call.path != object) return false;
    if (call.interface == properties_interface) return serve_properties(m, c, call);
    if (call.interface == root_interface) {
        if (call.member == "Raise")
            push(m, Kind::Raise);
        else if (call.member == "Quit")
            push(m, Kind::Quit);
        else
            return false;
    } else if (call.interface == player_interface) {
        static constexpr std::pair<std::string_view, Kind> plain[] = {
            {"Next", Kind::Next}, {"Previous", Kind::Previous}, {"Pause", Kind::Pause}, {"PlayPause", Kind::Play_Pause},
            {"Stop", Kind::Stop}, {"Play", Kind::Play}};
        const auto* found = std::ranges::find(plain, call.member, &std::pair<std::string_view, Kind>::first);
        if (found != std::end(plain)) {
            push(m, found->second);
        } else if (call.member == "Seek") {
            if (call.signature != "x") return invalid_args(c, call, "Seek takes (x)");
            // Microseconds on the bus become seconds in the command: 2500000 is queued as 2.5. A
            // negative offset passes through and means backwards.
            push(m, Kind::Seek, static_cast<double>(*dbus::as<std::int64_t>(call.body[0])) / 1e6);
        } else if (call.member == "SetPosition") {
            if (call.signature != "ox") return invalid_args(c, call, "SetPosition takes (ox)");
            const std::int64_t at = *dbus::as<std::int64_t>(call.body[1]);
            // A position meant for another track, say one that ended while the call was under way,
            // is ignored, and so is a negative one. The caller gets the usual empty reply either
            // way.
            if (*dbus::as_object_path(call.body[0]) == current_track(m) && at >= 0)
                push(m, Kind::Set_Position, static_cast<double>(at) / 1e6);
        } else if (call.member == "OpenUri") {
            if (call.signature != "s") return invalid_args(c, call, "OpenUri takes (s)");
            const std::string_view uri = *dbus::as_string(call.body[0]);
            if (!uri.empty()) push(m, Kind::Open_Uri, 0, std::string(uri.substr(0, uri_cap)));
        } else {
            return false;
        }
    } else {
        return false;
    }
    // Confirms that the call was received, not that the player has acted: the command may still be
    // waiting for `take`.
    dbus::reply(c, call, {});
    return true;
}

// The result of `player_property` is dereferenced unchecked, so the names must exist for this
// build; `update` sees to that with its `music` tests. Values come from `m.now`, which has to hold
// the new state already.
void changed(Module& m, std::span<const std::string_view> names) {
    dbus::Dict d{.key_sig = "s", .value_sig = "v", .entries = {}};
    for (std::string_view n : names) put(d, n, *player_property(m, n));
    // The last argument would list properties changed without their value; it is empty because the
    // values are sent along.
    dbus::Message sig = dbus::signal_message(
        object, properties_interface, "PropertiesChanged",
        {text(player_interface), Value(std::move(d)), Value(dbus::Array{.sig = "s", .items = {}})});
    (void)dbus::send(*m.bus, sig);
}

// NaN counts as different even from NaN, so such a value is signalled on each update.
bool differs(double a, double b) {
    return std::isnan(a) || std::isnan(b) || a != b;
}

}  // namespace

// The cap counts bytes, and a character that would cross it is left out whole. With a cap of 4,
// "aéé" takes 1 + 2 bytes and stops before the last é, giving "aé". Each character is decoded and
// encoded anew, so the output is built from code points and not from the raw input bytes.
std::string bus_text(std::string_view s, std::size_t cap) {
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        const ostel::ucd::Decoded d = ostel::ucd::decode_strict(s, i);
        if (d.cp == 0) {  // a NUL ends a C text: the bus refuses it inside a string
            i += d.size;
            continue;
        }
        std::string one;
        ostel::ucd::append_utf8(one, d.cp);
        if (out.size() + one.size() > cap) break;
        out += one;
        i += d.size;
    }
    return out;
}

std::string_view bus_name(Build b) {
    return info(b).name;
}

std::string_view track_id(Build b) {
    return info(b).track;
}

// Object paths allow only letters, digits, underscores and slashes, so the key goes in as a 64-bit
// FNV-1a hash in hex. The same key gives the same path on each run. For music, an empty key yields
// "/org/tanvo/music/track/tcbf29ce484222325".
std::string track_path(Build b, std::string_view key) {
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : key) {
        h ^= c;
        h *= 1099511628211ull;
    }
    std::string_view base = info(b).track;
    // The fixed id ends in "/now"; cutting those four characters leaves the base that the track
    // paths share.
    if (base.ends_with("/now")) base.remove_suffix(4);
    return std::format("{}/track/t{:016x}", base, h);
}

Init init(Build b) {
    Module& m = module();
    std::lock_guard lock(m.mu);
    // The lock is held through the wait for the bus, so other calls into the module may block for
    // as long as `claim_timeout_ms`.
    dbus::Instance got = dbus::claim_name(info(b).name, claim_timeout_ms);
    if (got.claim == dbus::Claim::Taken) return Init::Taken;
    // Up to here nothing in the module has changed, so a failed or refused claim leaves it as it
    // was.
    if (got.claim != dbus::Claim::Owner) return Init::Failed;
    m.bus = std::move(got.conn);
    m.build = b;
    // The handler gets the address of the module, which stays valid because the module is a static
    // and is never moved.
    m.bus->on_method = serve;
    m.bus->on_method_data = &m;
    return Init::Published;
}

// Opens a connection of its own, since the caller lost the name and `init` kept no connection.
// Without a file the running player is just asked to come forward.
bool hand_over(Build b, std::string_view uri, int wait_ms) {
    auto conn = dbus::connect_session(claim_timeout_ms);
    if (!conn) return false;
    const std::string name(info(b).name);
    dbus::Message call = uri.empty() ? dbus::method_call(name, object, root_interface, "Raise")
                                     : dbus::method_call(name, object, player_interface, "OpenUri", {text(uri)});
    // If the owner quits in the meantime, the bus should return an error and not start a new
    // player for this call.
    call.flags |= dbus::No_Auto_Start;
    const dbus::Call_Result r = dbus::call(**conn, call, wait_ms);
    bool taken = r.error == dbus::Error::None;
    // A player too busy to answer in time has the call in its queue all the same, and takes
    // it when it gets to it: handed over while it still owns the name.
    if (r.error == dbus::Error::Timeout) {
        dbus::Message ask = dbus::method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                              "NameHasOwner", {Value(name)});
        const dbus::Call_Result owned = dbus::call(**conn, ask, claim_timeout_ms);
        // A failed query, an empty reply or a first value that is not a boolean leaves a null
        // pointer, which counts as not handed over.
        const bool* yes = owned.error == dbus::Error::None && !owned.reply.body.empty()
                              ? dbus::as<bool>(owned.reply.body[0])
                              : nullptr;
        taken = yes && *yes;
    }
    dbus::disconnect(*conn);
    return taken;
}

// −1 while there is no connection, so check the result before waiting on it.
int fd() {
    Module& m = module();
    std::lock_guard lock(m.mu);
    return m.bus ? m.bus->fd : -1;
}

// Returns the number of commands waiting, including any left from earlier calls, not just those
// that came in now.
std::size_t process() {
    Module& m = module();
    std::lock_guard lock(m.mu);
    if (m.bus) (void)dbus::dispatch(*m.bus);
    return m.count;
}

std::optional<Command> take() {
    Module& m = module();
    std::lock_guard lock(m.mu);
    if (m.count == 0) return std::nullopt;
    // The text is moved out, and the slot is reused once `push` comes round to it.
    Command c = std::move(m.ring[m.head]);
    m.head = (m.head + 1) % ring_size;
    --m.count;
    return c;
}

// Calls made before the name is won are dropped, not remembered. The position is stored but not
// signalled; jumps are announced through `seeked`.
void update(const Published& p) {
    Module& m = module();
    std::lock_guard lock(m.mu);
    if (!m.bus) return;
    // The texts are cut before comparing, so old and new are both in the form the bus sees, and a
    // change beyond the cap sends no signal.
    Published n = p;
    n.status = bus_text(n.status, 15);
    n.title = bus_text(n.title, text_cap);
    n.artist = bus_text(n.artist, text_cap);
    n.album = bus_text(n.album, text_cap);
    n.art_url = bus_text(n.art_url, art_url_cap);
    // A path the bus would not accept is cleared, which makes `current_track` fall back to the
    // build's fixed one.
    if (!dbus::object_path_valid(n.track)) n.track.clear();
    // Swapped in before any signal, because `changed` reads the new values from `m.now`.
    const Published was = std::exchange(m.now, n);
    if (n.status != was.status) changed(m, std::array<std::string_view, 1>{"PlaybackStatus"});
    // Metadata is a single property on the bus, so a change in one field sends the whole
    // dictionary again.
    if (n.title != was.title || n.artist != was.artist || n.album != was.album || n.art_url != was.art_url ||
        n.length_us != was.length_us || n.track != was.track)
        changed(m, std::array<std::string_view, 1>{"Metadata"});
    if (music(m) && n.loop != was.loop) changed(m, std::array<std::string_view, 1>{"LoopStatus"});
    if (music(m) && n.shuffle != was.shuffle) changed(m, std::array<std::string_view, 1>{"Shuffle"});
    if (!music(m) && differs(n.rate, was.rate)) changed(m, std::array<std::string_view, 1>{"Rate"});
    if (differs(n.volume, was.volume)) changed(m, std::array<std::string_view, 1>{"Volume"});
    if (n.can_next != was.can_next || n.can_previous != was.can_previous)
        changed(m, std::array<std::string_view, 2>{"CanGoNext", "CanGoPrevious"});
}

void seeked(std::int64_t position_us) {
    Module& m = module();
    std::lock_guard lock(m.mu);
    if (!m.bus) return;
    // Stored before the signal goes out, so a client that reads `Position` on hearing it gets the
    // same value.
    m.now.position_us = position_us;
    dbus::Message sig = dbus::signal_message(object, player_interface, "Seeked", {Value(position_us)});
    (void)dbus::send(*m.bus, sig);
}

// Commands not yet taken are dropped. The published state returns to its defaults, so after a new
// `init` the first `update` is compared with those.
void shutdown() {
    Module& m = module();
    std::lock_guard lock(m.mu);
    if (m.bus) dbus::disconnect(m.bus);
    m.head = m.count = 0;
    m.now = {};
}

// `Alone` covers two cases: the bus could not be used, or another player owns the name but did not
// take the call. In neither case does this process own the name.
Claim claim(Build b, std::string_view uri) {
    switch (init(b)) {
        case Init::Published:
            return Claim::Owner;
        case Init::Taken:
            return hand_over(b, uri) ? Claim::Handed_Over : Claim::Alone;
        case Init::Failed:
            break;
    }
    return Claim::Alone;
}

}  // namespace mpris
