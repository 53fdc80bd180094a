// Applying the portal's settings to the appearance record.
#include "sys/portal/settings.hpp"

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace portal {

using dbus::Value;

// The array is static, so the returned span stays valid for the whole run. Each name here has its
// counterpart in settings_apply, the four KDE ones through palette_slot; a name added only here
// would be asked for and its answer then ignored.
std::span<const std::string_view> read_all_namespaces() {
    static constexpr std::string_view names[] = {
        "org.freedesktop.appearance",       "org.gnome.desktop.interface",         "org.gnome.desktop.a11y.interface",
        "org.gnome.desktop.wm.preferences", "org.kde.kdeglobals.Colors:Window",    "org.kde.kdeglobals.Colors:View",
        "org.kde.kdeglobals.Colors:Button", "org.kde.kdeglobals.Colors:Selection",
    };
    return names;
}

// The returned value only tells whether the call went out; the settings arrive later in
// on_read_all. That procedure gets the address of `s`, so the follower must stay where it is until
// the reply is in.
std::expected<std::uint32_t, dbus::Error> send_read_all(Settings& s) {
    if (!s.conn) return std::unexpected(dbus::Error::Not_Connected);
    auto names = read_all_namespaces();
    dbus::Message m = dbus::method_call(std::string(desktop_name), std::string(desktop_path),
                                        std::string(settings_interface), "ReadAll", {dbus::string_array(names)});
    return dbus::call_async(*s.conn, m, on_read_all, &s);
}

// Without a connection this does nothing and `handler` keeps its value. The address of `s` is
// handed over as the handler's data, so the follower must not move while the handler is
// registered.
void follow_changes(Settings& s) {
    if (!s.conn) return;
    s.handler = dbus::on_signal(*s.conn, settings_interface, "SettingChanged", on_setting_changed, &s, desktop_path);
}

// The whole buffer is cleared first, because Appearance is compared byte for byte over its arrays:
// a tail left from a longer old text would count as a change. One byte is kept for the NUL, so a
// 128-byte buffer takes at most 127 bytes of text.
void set_padded(std::span<char> buf, std::string_view text) {
    if (buf.empty()) return;
    std::memset(buf.data(), 0, buf.size());
    std::memcpy(buf.data(), text.data(), std::min(text.size(), buf.size() - 1));
}

namespace {

const dbus::Dict* as_dict(const Value& v) {
    return dbus::as<dbus::Dict>(v);
}

// Parses a whole 64-bit integer with an optional base prefix ("0x", "0" for octal), like strtoll base 0.
bool parse_int(std::string_view s, long long& out) {
    // strtoll skips leading blanks itself, so the space has to be refused here; this is what makes
    // "1, 2,3" an invalid colour.
    if (s.empty() || s.find(' ') != std::string_view::npos) return false;
    std::string text(s);
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old error would
    // otherwise reject a good number.
    errno = 0;
    long long v = std::strtoll(text.c_str(), &end, 0);
    // The number must reach the end of the text: for "1x" `end` stops at the x, and for "x" it
    // stays at the start.
    if (errno != 0 || end != text.c_str() + text.size()) return false;
    out = v;
    return true;
}

// The slot numbers follow the palette order given in settings.hpp and must stay below
// palette_slots, since they index `palette` and pick a bit of `palette_set`. A pair not in the
// table gives -1, which is how settings_apply passes over unknown namespaces and keys.
int palette_slot(std::string_view ns, std::string_view key) {
    struct Entry {
        std::string_view ns, key;
        int slot;
    };
    static constexpr Entry table[] = {
        {"org.kde.kdeglobals.Colors:Window", "BackgroundNormal", 0},
        {"org.kde.kdeglobals.Colors:Window", "ForegroundNormal", 1},
        {"org.kde.kdeglobals.Colors:Window", "ForegroundInactive", 2},
        {"org.kde.kdeglobals.Colors:Window", "ForegroundLink", 3},
        {"org.kde.kdeglobals.Colors:View", "BackgroundNormal", 4},
        {"org.kde.kdeglobals.Colors:View", "ForegroundNormal", 5},
        {"org.kde.kdeglobals.Colors:Button", "BackgroundNormal", 6},
        {"org.kde.kdeglobals.Colors:Button", "ForegroundNormal", 7},
        {"org.kde.kdeglobals.Colors:Selection", "BackgroundNormal", 8},
        {"org.kde.kdeglobals.Colors:Selection", "ForegroundNormal", 9},
    };
    for (const Entry& e : table)
        if (e.ns == ns && e.key == key) return e.slot;
    return -1;
}

void apply_freedesktop(Appearance& a, std::string_view key, const Value& v) {
    // Set before the key or type is looked at, so even an unknown key of this namespace changes
    // the record once and from then on shuts out the GNOME colour scheme and high contrast.
    a.portal_seen = true;
    if (key == "color-scheme") {
        // A value of another type leaves the scheme alone, while an unknown number such as 7 sets
        // No_Preference.
        if (auto* u = dbus::as<std::uint32_t>(v))
            a.scheme = *u == 1 ? Color_Scheme::Dark : *u == 2 ? Color_Scheme::Light : Color_Scheme::No_Preference;
    } else if (key == "accent-color") {
        const dbus::Struct* s = dbus::as_struct(v);
        // The wrong shape keeps the accent already stored; a wrong component, further down, clears
        // it.
        if (!s || s->fields.size() != 3) return;
        Rgb c{};
        bool ok = true;
        for (int i = 0; i < 3; ++i) {
            auto* d = std::get_if<double>(&s->fields[static_cast<std::size_t>(i)]);
            // Written as a negated range so that NaN, which fails every comparison, is refused
            // too.
            if (!d || !(*d >= 0.0 && *d <= 1.0))
                ok = false;
            else
                c[static_cast<std::size_t>(i)] = static_cast<float>(*d);
        }
        // Flag and colour change together: for (1.2, 0.5, 0.5) `has_accent` becomes false and the
        // accent goes back to zeros, so no half-read colour stays in the record.
        a.has_accent = ok;
        a.accent = ok ? c : Rgb{};
    } else if (key == "contrast") {
        if (auto* u = dbus::as<std::uint32_t>(v)) a.high_contrast = *u == 1;
    }
}

// The value is tried as text, bool and i32 up front, and a branch acts only when the type it needs
// was found. A cursor size sent as u32 is therefore ignored and the old size stays.
void apply_gnome_interface(Appearance& a, std::string_view key, const Value& v) {
    auto text = dbus::as_string(v);
    auto* flag = dbus::as<bool>(v);
    auto* i32 = dbus::as<std::int32_t>(v);
    if (key == "color-scheme") {
        // Only a fallback: once any key of the standard namespace has been applied, this one no
        // longer counts, also when it comes later as a signal.
        if (text && !a.portal_seen)
            a.scheme = *text == "prefer-dark"    ? Color_Scheme::Dark
                       : *text == "prefer-light" ? Color_Scheme::Light
                                                 : Color_Scheme::No_Preference;
    } else if (key == "icon-theme") {
        if (text) set_padded(a.icon_theme, *text);
    } else if (key == "cursor-theme") {
        if (text) set_padded(a.cursor_theme, *text);
    } else if (key == "cursor-size") {
        // Zero is the record's mark for "not set", so only positive sizes are taken over.
        if (i32 && *i32 > 0) a.cursor_size = *i32;
    } else if (key == "font-name") {
        if (text) set_padded(a.font, *text);
    } else if (key == "monospace-font-name") {
        if (text) set_padded(a.mono_font, *text);
    } else if (key == "enable-animations") {
        // The sense is turned round: animations switched off (false) means reduced motion (true).
        if (flag) a.reduce_motion = !*flag;
    } else if (key == "text-scaling-factor") {
        if (auto* d = dbus::as<double>(v); d && *d > 0) a.text_scale = static_cast<float>(*d);
    } else if (key == "cursor-blink") {
        if (flag) a.steady_caret = !*flag;
    } else if (key == "cursor-blink-time") {
        if (i32 && *i32 > 0) a.blink_time_ms = *i32;
    } else if (key == "cursor-blink-timeout") {
        if (i32 && *i32 > 0) a.blink_timeout_s = *i32;
    }
}

}  // namespace

// `out` is written only after all three components have been read, so on false the caller's colour
// is untouched.
bool parse_color(const Value& value, Rgb& out) {
    if (auto text = dbus::as_string(value)) {
        Rgb c{};
        std::string_view rest = *text;
        for (int i = 0; i < 3; ++i) {
            if (i > 0) {
                // From the second round on, `rest` still begins with the number just read, so it
                // is cut after the next comma: "239,240,241" becomes "240,241". "1,2" fails here
                // in the third round, and the fourth number of "1,2,3,4" is never looked at.
                std::size_t comma = rest.find(',');
                if (comma == std::string_view::npos) return false;
                rest.remove_prefix(comma + 1);
            }
            std::string_view part = rest.substr(0, rest.find(','));
            long long n;
            if (!parse_int(part, n) || n < 0 || n > 255) return false;
            c[static_cast<std::size_t>(i)] = static_cast<float>(n) / 255.0f;
        }
        out = c;
        return true;
    }
    if (const dbus::Struct* s = dbus::as_struct(value)) {
        if (s->fields.size() < 3) return false;
        Rgb c{};
        for (std::size_t i = 0; i < 3; ++i) {
            if (auto* d = std::get_if<double>(&s->fields[i])) {
                // The scale is chosen for each component by itself: 0.5 stays 0.5, 51.0 becomes
                // 0.2, and 1.0 means full intensity, not 1/255.
                c[i] = static_cast<float>(*d <= 1.0 ? *d : *d / 255.0);
            } else if (auto* n = std::get_if<std::int32_t>(&s->fields[i])) {
                c[i] = static_cast<float>(*n) / 255.0f;
            } else {
                return false;
            }
        }
        out = c;
        return true;
    }
    return false;
}

bool settings_apply(Appearance& a, std::string_view ns, std::string_view key, const Value& value) {
    // Comparing the whole record before and after lets the branches below write freely without
    // tracking changes; setting a value it already has returns false.
    const Appearance before = a;
    // Values come boxed in variants from ReadAll and SettingChanged, while the type checks below
    // look at the plain value.
    const Value& v = dbus::unwrap(value);
    if (ns == "org.freedesktop.appearance") {
        apply_freedesktop(a, key, v);
    } else if (ns == "org.gnome.desktop.interface") {
        apply_gnome_interface(a, key, v);
    } else if (ns == "org.gnome.desktop.a11y.interface") {
        if (auto* flag = dbus::as<bool>(v); flag && key == "high-contrast" && !a.portal_seen) a.high_contrast = *flag;
    } else if (ns == "org.gnome.desktop.wm.preferences") {
        auto text = dbus::as_string(v);
        if (text && key == "button-layout") set_padded(a.button_layout, *text);
        if (text && key == "action-double-click-titlebar") set_padded(a.double_click, *text);
    } else if (int slot = palette_slot(ns, key); slot >= 0) {
        Rgb c;
        if (parse_color(v, c)) {
            a.palette[static_cast<std::size_t>(slot)] = c;
            // The bit tells a black that was set from a slot never set, as both hold zeros. Slot 5
            // adds 1 << 5, which is 32.
            a.palette_set = static_cast<std::uint16_t>(a.palette_set | (1u << slot));
        }
    }
    return !(a == before);
}

namespace {

// Applies every entry of one namespace dictionary.
void apply_namespace(Appearance& a, std::string_view ns, const Value& inner) {
    const dbus::Dict* d = as_dict(inner);
    if (!d) return;
    for (const dbus::Dict_Entry& e : d->entries)
        if (auto key = dbus::as_string(e.key)) settings_apply(a, ns, *key, e.value);
}

}  // namespace

// A good answer replaces the whole record, built afresh from defaults, so keys it lacks fall back
// to their defaults. A failed one only sets `failed` and leaves the appearance as it was.
void on_read_all(dbus::Connection&, const dbus::Message* reply, dbus::Error error, void* settings) {
    auto& s = *static_cast<Settings*>(settings);
    const dbus::Dict* all = nullptr;
    if (error == dbus::Error::None && reply && reply->body.size() == 1) all = as_dict(reply->body[0]);
    if (!all) {
        s.failed = true;
        return;
    }
    // The standard namespace goes first so that it wins over the GNOME fallbacks.
    Appearance a;
    for (int pass = 0; pass < 2; ++pass) {
        for (const dbus::Dict_Entry& e : all->entries) {
            auto ns = dbus::as_string(e.key);
            // The first pass lets only the standard namespace through and the second only the
            // others. The order of the dictionary thus does not matter: `portal_seen` is already
            // set when the GNOME keys come.
            if (!ns || (*ns == "org.freedesktop.appearance") != (pass == 0)) continue;
            apply_namespace(a, *ns, e.value);
        }
    }
    s.appearance = a;
    s.answered = true;
    // Before `ready` is set, start-up reads the record itself. Afterwards every usable answer is
    // reported, even one equal to the old record.
    if (s.ready && s.on_change) s.on_change(s.user, s.appearance);
}

// The body must hold namespace, key and value. Unlike on_read_all this does not look at `ready`,
// and it reports only when the record really changed.
void on_setting_changed(dbus::Connection&, const dbus::Message& signal, void* settings) {
    auto& s = *static_cast<Settings*>(settings);
    if (signal.body.size() != 3) return;
    auto ns = dbus::as_string(signal.body[0]);
    auto key = dbus::as_string(signal.body[1]);
    if (!ns || !key) return;
    if (settings_apply(s.appearance, *ns, *key, signal.body[2]) && s.on_change) s.on_change(s.user, s.appearance);
}

namespace {

bool size_char(char c) {
    return (c >= '0' && c <= '9') || c == '.';
}

// The description without trailing spaces and a trailing "px"; `px` tells whether it had one.
std::string_view trim_size_unit(std::string_view d, bool& px) {
    while (!d.empty() && d.back() == ' ') d.remove_suffix(1);
    px = d.ends_with("px");
    if (px) d.remove_suffix(2);
    return d;
}

// Where the trailing run of digits and dots starts, when a space precedes it; npos otherwise.
std::size_t size_start(std::string_view d) {
    std::size_t i = d.size();
    while (i > 0 && size_char(d[i - 1])) --i;
    // No size in three cases: no digits at the end ("Monospace"), nothing before them ("12"), or
    // no space before them ("Font12").
    if (i == d.size() || i == 0 || d[i - 1] != ' ') return std::string_view::npos;
    return i;
}

}  // namespace

float appearance_font_size(const Appearance& a) {
    bool px;
    std::string_view d = trim_size_unit(padded(a.font), px);
    std::size_t start = size_start(d);
    if (start == std::string_view::npos) return 0;
    std::string_view run = d.substr(start);
    double v = 0;
    auto [end, ec] = std::from_chars(run.data(), run.data() + run.size(), v);
    // The whole run must be one number: for "Font 1.2.3" from_chars stops at the second dot, and
    // the size is 0.
    if (ec != std::errc() || end != run.data() + run.size() || !(v > 0)) return 0;
    // Pixels become points at 96 to the inch against 72: 14px gives 14 * 72 / 96 = 10.5.
    return static_cast<float>(px ? v * 72.0 / 96.0 : v);
}

std::string_view appearance_double_click(const Appearance& a) {
    return padded(a.double_click);
}

// The result is a view into `description`, which must outlive it. Without a size the text comes
// back untouched, trailing blanks included. The run is not checked as a number, so "Font 1.2.3"
// still gives "Font".
std::string_view pango_family(std::string_view description) {
    bool px;
    std::string_view d = trim_size_unit(description, px);
    std::size_t start = size_start(d);
    if (start == std::string_view::npos) return description;
    d = d.substr(0, start);
    while (!d.empty() && d.back() == ' ') d.remove_suffix(1);
    return d;
}

}  // namespace portal
