// The input method: one IBus input context over IBus's own bus, kept in step with the
// focused text field; its signals become Ev_Ime for the focused surface.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/x11/state.hpp"

namespace platform::x11 {

namespace {

constexpr const char* ibus_name = "org.freedesktop.IBus";
constexpr const char* ibus_path = "/org/freedesktop/IBus";
constexpr const char* context_interface = "org.freedesktop.IBus.InputContext";
constexpr int ibus_timeout_ms = 5000;
// The sum of three bits, 1 + 8 + 32.
constexpr std::uint32_t capabilities = 41;  // preedit text, focus, surrounding text

// Returns a view into the given text, so that text must outlive it. The casts are needed because
// isspace is undefined for negative char values.
std::string_view trim(std::string_view t) {
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
    return t;
}

// Sends without waiting, so typing never blocks on the input method. A failed send is not reported
// here. The caller must have made sure that there is a bus and a context.
void context_call(State& s, const char* member, std::vector<dbus::Value> args = {}) {
    dbus::Message m = dbus::method_call(ibus_name, s.ime_context, context_interface, member, std::move(args));
    m.flags = dbus::No_Reply_Expected;
    (void)dbus::send(*s.ime_bus, m);
}

// Brings the input method back to its unstarted state, whether starting failed, the bus was lost
// or the backend is closing. With the context path empty, ime_set does nothing afterwards.
void ime_clear(State& s) {
    if (s.ime_bus) dbus::disconnect(s.ime_bus);
    std::string().swap(s.ime_context);
    s.ime_focused = false;
    s.ime_rect = {};
    std::string().swap(s.ime_surrounding);
    s.ime_cursor = 0;
}

// The signal's strings belong to its message, but the event is read later, so the text is copied
// into the batch arena. Without an arena the result is empty.
std::string_view keep(State& s, std::string_view text) {
    if (text.empty() || !s.text_arena) return {};
    auto* p = static_cast<char*>(s.text_arena->allocate(text.size(), 1));
    std::memcpy(p, text.data(), text.size());
    return {p, text.size()};
}

// The length of the UTF-8 sequence starting at `i`; 1 for a byte that starts none.
std::size_t sequence_length(std::string_view t, std::size_t i) {
    auto b = static_cast<unsigned char>(t[i]);
    // The lead byte's high bits give the length: 0xE4 shifted right by 4 is 0xE, so three bytes.
    std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xe ? 3 : (b >> 3) == 0x1e ? 4 : 1;
    // A sequence cut off by the end of the text, or broken by a wrong follower, counts as one
    // byte. The result is thus never 0 and a caller's loop keeps advancing.
    if (n == 1 || i + n > t.size()) return 1;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(t[i + k]) & 0xc0) != 0x80) return 1;
    return n;
}

// Bytes taken by `chars` characters before byte `at` of the text.
std::uint32_t bytes_before(std::string_view t, std::size_t at, std::uint32_t chars) {
    std::size_t i = std::min(at, t.size());
    // Each round steps back one byte and then over at most three continuation bytes. In "aé", from
    // offset 3 with one character, it goes to 2, then to 1 where é begins, and returns 2. It stops
    // at the start when there are fewer characters.
    for (std::uint32_t c = 0; c < chars && i > 0; ++c) {
        --i;
        for (int k = 0; k < 3 && i > 0 && (static_cast<unsigned char>(t[i]) & 0xc0) == 0x80; ++k) --i;
    }
    return static_cast<std::uint32_t>(std::min(at, t.size()) - i);
}

void ime_signal(dbus::Connection&, const dbus::Message& m, void* user) {
    State& s = *static_cast<State*>(user);
    // The context belongs to no particular window, so its signals go to the focused one and are
    // dropped when none has the focus.
    if (!s.focused) return;
    Ev_Ime e{.surface = s.focused->id};
    const auto& args = m.body;
    if (m.member == "CommitText") {
        auto text = args.empty() ? std::nullopt : ibus_text(args[0]);
        if (!text || text->empty()) return;
        e.commit = keep(s, *text);
    } else if (m.member == "UpdatePreeditText") {
        // The arguments are the text, the cursor counted in characters, and whether the preedit is
        // shown.
        if (args.size() < 3) return;
        auto text = ibus_text(args[0]);
        if (!text) return;
        const bool* visible = dbus::as<bool>(args[2]);
        if (visible && *visible) {
            const std::uint32_t* cursor = dbus::as<std::uint32_t>(args[1]);
            e.preedit = keep(s, *text);
            // Begin and end are equal, which marks a caret and not a selected range. The character
            // index is turned into a byte offset.
            e.cursor_begin = e.cursor_end = static_cast<std::int32_t>(ibus_cursor_bytes(*text, cursor ? *cursor : 0));
        } else {
            // A hidden preedit is sent as empty text with the cursor at -1, the same event that
            // HidePreeditText produces.
            e.cursor_begin = e.cursor_end = -1;
        }
    } else if (m.member == "HidePreeditText") {
        e.cursor_begin = e.cursor_end = -1;
    } else if (m.member == "DeleteSurroundingText") {
        if (args.size() < 2) return;
        const std::int32_t* offset_p = dbus::as<std::int32_t>(args[0]);
        const std::uint32_t* count_p = dbus::as<std::uint32_t>(args[1]);
        // Widened to 64 bits so that negating the smallest offset, or adding the count to it,
        // cannot overflow.
        std::int64_t offset = offset_p ? *offset_p : 0, count = count_p ? *count_p : 0;
        std::uint32_t before = 0, after = 0;  // in characters, as IBus counts
        if (offset < 0) {
            // The range starts before the cursor and may reach past it: offset -2 with count 3
            // gives 2 characters before and 1 after. A range that ends at or before the cursor
            // leaves 0 after it.
            before = static_cast<std::uint32_t>(-offset);
            after = static_cast<std::uint32_t>(std::max<std::int64_t>(offset + count, 0));
        } else {
            after = static_cast<std::uint32_t>(count);
        }
        // The event counts bytes: measure over the field's text around its cursor.
        auto delete_bytes = ime_delete_bytes(s.ime_surrounding, s.ime_cursor, before, after);
        e.delete_before = delete_bytes[0];
        e.delete_after = delete_bytes[1];
        e.cursor_begin = e.cursor_end = -1;
    } else {
        // Other members push no event; ShowPreeditText, which ime_start also subscribes to, ends
        // here.
        return;
    }
    push(s, e);
}

}  // namespace

// An address given directly wins; otherwise it is read from the file IBus writes per machine and
// display. An empty result means that no address was found.
std::string ibus_address(const char* env_address, const char* home, std::string_view machine_id, const char* display) {
    if (env_address && *env_address) return env_address;
    std::string_view id = trim(machine_id);
    if (!home || !*home || id.empty()) return {};
    std::string_view d = display ? display : "";
    // Leaves only the display number: ":1.0" becomes "1.0" here and "1" after the next step. An
    // unset or empty display counts as "0".
    if (auto colon = d.find(':'); colon != std::string_view::npos) d = d.substr(colon + 1);
    d = d.substr(0, d.find('.'));
    std::string number = d.empty() || !display ? std::string("0") : std::string(d);
    std::string path = std::string(home) + "/.config/ibus/bus/" + std::string(id) + "-unix-" + number;
    std::ifstream in(path);
    std::string line;
    // The prefix is 13 characters long, so substr(13) is what follows the equals sign. A file that
    // could not be opened yields no lines and falls through to the empty result.
    while (std::getline(in, line))
        if (line.size() > 12 && line.starts_with("IBUS_ADDRESS=")) return std::string(trim(line.substr(13)));
    return {};
}

// Checks that a value is an IBus object of the given type, whose first field is its type name. The
// returned span points into `v`, which must outlive it.
std::optional<std::span<const dbus::Value>> ibus_object(const dbus::Value& v, std::string_view type) {
    const dbus::Struct* fields = dbus::as_struct(v);
    if (!fields || fields->fields.size() < 2) return std::nullopt;
    auto name = dbus::as_string(fields->fields[0]);
    if (!name || *name != type) return std::nullopt;
    return std::span<const dbus::Value>(fields->fields);
}

// The text is the third field, after the two that begin each object. The view points into the
// message, so ime_signal copies it with keep.
std::optional<std::string_view> ibus_text(const dbus::Value& v) {
    auto fields = ibus_object(v, "IBusText");
    if (!fields || fields->size() <= 2) return std::nullopt;
    return dbus::as_string((*fields)[2]);
}

// Walks `index` characters from the start and stops at the end of the text, so an index that is
// too large gives the full length. For "éa", index 1 gives 2.
std::size_t ibus_cursor_bytes(std::string_view text, std::uint32_t index) {
    std::size_t at = 0;
    for (std::uint32_t c = 0; c < index && at < text.size(); ++c) at += sequence_length(text, at);
    return at;
}

std::array<std::uint32_t, 2> ime_delete_bytes(std::string_view text, std::size_t cursor, std::uint32_t before,
                                              std::uint32_t after) {
    if (text.empty()) return {before, after};  // no text known: the counts stand as they are
    // The cursor comes from the app and may lie past the text; clamping keeps substr from
    // throwing. With "né!", cursor 3 and one character each way, the result is 2 bytes before and
    // 1 after.
    std::size_t at = std::min(cursor, text.size());
    auto after_bytes = static_cast<std::uint32_t>(ibus_cursor_bytes(text.substr(at), after));
    return {bytes_before(text, at, before), after_bytes};
}

std::string ime_address(State&) {
    std::string machine_id;
    for (const char* f : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::ifstream in(f);
        if (in && std::getline(in, machine_id) && !trim(machine_id).empty()) break;
        // Clears what a blank or failed read left, so that the next file, or the empty result, is
        // judged on its own.
        machine_id.clear();
    }
    return ibus_address(std::getenv("IBUS_ADDRESS"), std::getenv("HOME"), machine_id, std::getenv("DISPLAY"));
}

// Each failure is logged and leaves the backend without an input method. The two calls that wait
// for replies are bounded by ibus_timeout_ms.
void ime_start(State& s) {
    std::string address = ime_address(s);
    if (address.empty()) {
        debugf(s, "no input method: IBUS_ADDRESS unset and no address file");
        return;
    }
    auto c = dbus::connect_address(address, ibus_timeout_ms);
    if (!c) {
        debugf(s, "input method: cannot reach %s (%s)", address.c_str(), dbus::name(c.error()).data());
        return;
    }
    s.ime_bus = std::move(*c);
    dbus::Message create =
        dbus::method_call(ibus_name, ibus_path, ibus_name, "CreateInputContext", {dbus::Value(std::string("veska"))});
    dbus::Call_Result r = dbus::call(*s.ime_bus, create, ibus_timeout_ms);
    // No descriptor is expected in the reply, so any that came along are closed, also when the
    // call failed.
    dbus::close_fds(r.reply);
    if (r.error != dbus::Error::None || r.reply.body.empty()) {
        debugf(s, "input method: CreateInputContext failed (%s)", dbus::name(r.error).data());
        ime_clear(s);
        return;
    }
    auto path = dbus::as_object_path(r.reply.body[0]);
    if (!path) {
        debugf(s, "input method: CreateInputContext answered something that is not a path");
        ime_clear(s);
        return;
    }
    // Has to be set before context_call and the match rules below, since both use it as the object
    // path.
    s.ime_context.assign(*path);
    context_call(s, "SetCapabilities", {dbus::Value(capabilities)});
    for (const char* signal :
         {"CommitText", "UpdatePreeditText", "ShowPreeditText", "HidePreeditText", "DeleteSurroundingText"}) {
        // The path in the rule limits delivery to this context, so text composed in other
        // programs' contexts is not sent here.
        std::string rule = std::string("type='signal',interface='") + context_interface + "',member='" + signal +
                           "',path='" + s.ime_context + "'";
        dbus::Message match = dbus::method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                "AddMatch", {dbus::Value(std::move(rule))});
        dbus::Call_Result mr = dbus::call(*s.ime_bus, match, ibus_timeout_ms);
        dbus::close_fds(mr.reply);
        // The handler keeps the address of `s`, so the State must stay where it is for as long as
        // the connection lives.
        dbus::on_signal(*s.ime_bus, context_interface, signal, ime_signal, &s, s.ime_context);
    }
    debugf(s, "input method: ibus at %s, context %s", address.c_str(), s.ime_context.c_str());
}

void ime_release(State& s) {
    ime_clear(s);
}

int ime_fd(const State& s) {
    return s.ime_bus ? s.ime_bus->fd : -1;
}

// Runs the handlers registered in ime_start for whatever has arrived. An error drops the
// connection for good; only another ime_start brings the input method back.
void ime_dispatch(State& s) {
    if (!s.ime_bus) return;
    dbus::Dispatch_Result r = dbus::dispatch(*s.ime_bus);
    if (r.error == dbus::Error::None) return;
    debugf(s, "input method: the IBus bus was lost (%s)", dbus::name(r.error).data());
    ime_clear(s);
}

void ime_set(Backend& b, const Ime_Request* req) {
    State& s = st(b);
    if (!req || !s.ime_bus || s.ime_context.empty()) return;
    // The field's text around its cursor, to turn IBus's character counts into bytes.
    s.ime_surrounding.assign(req->surrounding);
    // A negative cursor is taken as 0. Text and cursor are stored even when the focus has not
    // changed, because a later DeleteSurroundingText is measured against them.
    s.ime_cursor = static_cast<std::size_t>(std::max(req->cursor, 0));
    // Focus calls go out only on a change. When the field loses focus, the Reset makes the input
    // method discard a half-typed composition.
    if (req->on != s.ime_focused) {
        s.ime_focused = req->on;
        context_call(s, req->on ? "FocusIn" : "FocusOut");
        if (!req->on) {
            context_call(s, "Reset");
            return;
        }
    }
    if (!req->on) return;
    float scale = effective_scale(s);
    // The caret arrives in logical units and is sent in pixels: x 10.5 at scale 2 gives 21.
    // Fractions are cut off.
    std::array<std::int32_t, 4> rect = {
        static_cast<std::int32_t>(req->caret.x * scale), static_cast<std::int32_t>(req->caret.y * scale),
        static_cast<std::int32_t>(req->caret.w * scale), static_cast<std::int32_t>(req->caret.h * scale)};
    // Adding the window's position turns the caret into screen coordinates, which is where the
    // candidate window is placed.
    if (Window_State* w = window_at(s, req->surface)) {
        rect[0] += w->x;
        rect[1] += w->y;
    }
    // Saves a bus message for each request in which the caret has not moved.
    if (rect == s.ime_rect) return;
    s.ime_rect = rect;
    context_call(s, "SetCursorLocation",
                 {dbus::Value(rect[0]), dbus::Value(rect[1]), dbus::Value(rect[2]), dbus::Value(rect[3])});
}

}  // namespace platform::x11
