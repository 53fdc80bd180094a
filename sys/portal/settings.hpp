// The desktop's appearance as the settings portal tells it: read once with ReadAll, followed through
// SettingChanged, kept in one fixed-size record.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "dbus/connection.hpp"

namespace portal {

enum class Color_Scheme : std::uint8_t { No_Preference, Dark, Light };

using Rgb = std::array<float, 3>;

// Palette slots: window background, foreground, inactive foreground, link; view background and
// foreground; button background and foreground; selection background and foreground.
inline constexpr int palette_slots = 10;

// Self-contained and pointer-free; strings are NUL-padded buffers.
struct Appearance {
    Color_Scheme scheme = Color_Scheme::No_Preference;
    Rgb accent{};
    bool has_accent = false;
    bool high_contrast = false;
    bool reduce_motion = false;
    bool reduce_transparency = false;
    float text_scale = 1.0f;
    char icon_theme[128] = {};
    char cursor_theme[128] = {};   // the pointer's Xcursor theme; empty: not set
    std::int32_t cursor_size = 0;  // pixels; 0: not set
    char font[128] = {};
    char mono_font[128] = {};
    bool steady_caret = false;
    std::int32_t blink_time_ms = 0;
    std::int32_t blink_timeout_s = 0;
    char button_layout[128] = {};
    char double_click[32] = {};
    std::array<Rgb, palette_slots> palette{};
    std::uint16_t palette_set = 0;
    bool portal_seen = false;  // a key of "org.freedesktop.appearance" has been applied
    friend bool operator==(const Appearance&, const Appearance&) = default;
};

using Change_Proc = void (*)(void* user, const Appearance& appearance);

// The follower of the portal's settings on one connection.
struct Settings {
    dbus::Connection* conn = nullptr;
    Appearance appearance;
    Change_Proc on_change = nullptr;
    void* user = nullptr;
    std::int32_t handler = 0;  // the SettingChanged handler
    bool answered = false;     // a ReadAll answer was applied
    bool failed = false;       // the ReadAll call failed or its answer was unusable
    bool ready = false;        // start-up is over: a later answer reports a change
};

inline constexpr std::string_view desktop_name = "org.freedesktop.portal.Desktop";
inline constexpr std::string_view desktop_path = "/org/freedesktop/portal/desktop";
inline constexpr std::string_view settings_interface = "org.freedesktop.portal.Settings";
inline constexpr std::string_view setting_changed_rule =
    "type='signal',sender='org.freedesktop.portal.Desktop',interface='org.freedesktop.portal.Settings',"
    "member='SettingChanged',path='/org/freedesktop/portal/desktop'";

// The namespaces ReadAll asks for, in order.
std::span<const std::string_view> read_all_namespaces();

// Sends ReadAll with `on_read_all` as its reply procedure and the follower as its data.
std::expected<std::uint32_t, dbus::Error> send_read_all(Settings& s);
// Subscribes `on_setting_changed` on the follower's connection; keeps the id in `handler`.
void follow_changes(Settings& s);

void on_read_all(dbus::Connection& c, const dbus::Message* reply, dbus::Error error, void* settings);
void on_setting_changed(dbus::Connection& c, const dbus::Message& signal, void* settings);

// Applies one setting; true when the record changed.
bool settings_apply(Appearance& a, std::string_view ns, std::string_view key, const dbus::Value& value);

// A KDE colour: "r,g,b" integers 0..255, or a struct of at least three f64 (0..1, or 0..255) or i32.
bool parse_color(const dbus::Value& value, Rgb& out);

void set_padded(std::span<char> buf, std::string_view text);
template <std::size_t N>
std::string_view padded(const char (&buf)[N]) {
    std::size_t n = 0;
    while (n < N && buf[n] != '\0') ++n;
    return std::string_view(buf, n);
}

float appearance_font_size(const Appearance& a);  // points; 0 when the font names no size
std::string_view appearance_double_click(const Appearance& a);
std::string_view pango_family(std::string_view description);

}  // namespace portal
