// The settings window's message: one small record per event, gathered in one variant whose
// alternatives follow `Msg_Kind`, so `update` switches on the index.
#pragma once

#include <cstdint>
#include <string_view>
#include <type_traits>
#include <variant>

#include "apps/veska_settings/panes.hpp"

namespace veska_settings {

// The window's own messages: navigation, the search, closing, and the reloads of the files
// the whole window follows.
struct Show {
    Pane pane = Pane::Appearance;
    int row = 0;  // 0: the top of the pane, nothing highlighted
};
struct Query {};  // the search field's text changed (it lives in State::query)
struct Open_Result {
    int index = 0;  // into State::results
};
struct Close_Requested {};
struct Fade {
    int gen = 0;  // the highlight ends when this is still State::fade_gen; −1 never is
};
// The window's first frame is on screen: what the start left for later starts, and the
// highlight of a row asked for at start has its time start.
struct First_Frame {};
// What the start left for later starts without a first frame: a window the compositor
// draws no frames for (on a workspace not shown) still gets its reads.
struct Start_Later {};
struct Conf_Changed {};
struct Codecs_Known {
    Codecs codecs;
};
struct Appearance_Changed {};
struct Sidebar_Width {
    float w = 0;
};
struct Compositor_Changed {};
struct Windows_Changed {};
struct Panels_Changed {};
// A file chooser was asked for and no desktop portal could show one.
struct No_Chooser {};
struct Snap_Probed {
    bool possible = false;  // the root is btrfs and snapper is installed
};

// The message that changes nothing, for handlers that must yield one.
inline constexpr Fade no_change{-1};

// clang-format off
#define VESKA_SETTINGS_SHELL_MSGS(X) \
    X(Show, navigate_update) \
    X(Query, navigate_update) \
    X(Open_Result, navigate_update) \
    X(Close_Requested, close_update) \
    X(Fade, reload_update) \
    X(First_Frame, reload_update) \
    X(Start_Later, reload_update) \
    X(Conf_Changed, reload_update) \
    X(Codecs_Known, reload_update) \
    X(Appearance_Changed, reload_update) \
    X(Sidebar_Width, reload_update) \
    X(Compositor_Changed, reload_update) \
    X(Windows_Changed, reload_update) \
    X(Panels_Changed, reload_update) \
    X(Snap_Probed, reload_update) \
    X(No_Chooser, reload_update)
// clang-format on

// clang-format off
#define VESKA_SETTINGS_MSGS(X) \
    VESKA_SETTINGS_SHELL_MSGS(X) \
    VESKA_SETTINGS_APPEARANCE_MSGS(X) \
    VESKA_SETTINGS_PANELS_MSGS(X) \
    VESKA_SETTINGS_DISPLAYS_MSGS(X) \
    VESKA_SETTINGS_WINDOWS_MSGS(X) \
    VESKA_SETTINGS_SHORTCUTS_MSGS(X) \
    VESKA_SETTINGS_NOTIFICATIONS_MSGS(X) \
    VESKA_SETTINGS_SOUND_MSGS(X) \
    VESKA_SETTINGS_DICTATION_MSGS(X) \
    VESKA_SETTINGS_NETWORK_MSGS(X) \
    VESKA_SETTINGS_DEVICES_MSGS(X) \
    VESKA_SETTINGS_POWER_MSGS(X) \
    VESKA_SETTINGS_APPS_MSGS(X) \
    VESKA_SETTINGS_PRIVACY_MSGS(X) \
    VESKA_SETTINGS_REMOTE_MSGS(X) \
    VESKA_SETTINGS_ACCOUNTS_MSGS(X) \
    VESKA_SETTINGS_SYSTEM_MSGS(X) \
    VESKA_SETTINGS_UPDATES_MSGS(X) \
    VESKA_SETTINGS_SNAPSHOTS_MSGS(X) \
    VESKA_SETTINGS_BACKUPS_MSGS(X) \
    VESKA_SETTINGS_ADVANCED_MSGS(X) \
    VESKA_SETTINGS_RECORDING_MSGS(X)
// clang-format on

enum class Msg_Kind : std::uint16_t {
#define VESKA_SETTINGS_KIND(name, handler) name,
    VESKA_SETTINGS_MSGS(VESKA_SETTINGS_KIND)
#undef VESKA_SETTINGS_KIND
};

template <class First, class... M>
struct Variant_Of_Rest {
    using type = std::variant<M...>;
};
#define VESKA_SETTINGS_TYPE(name, handler) , name
using Msg_Variant = Variant_Of_Rest<void VESKA_SETTINGS_MSGS(VESKA_SETTINGS_TYPE)>::type;
#undef VESKA_SETTINGS_TYPE

// Every message is a small trivially copyable record: a payload with strings or lists travels
// beside it by number (carry.hpp). One alternative with a non-trivial member would make the
// variant's copy, move and visit code many times larger in every file that sees it.
template <class V>
inline constexpr bool all_trivially_copyable = false;
template <class... M>
inline constexpr bool all_trivially_copyable<std::variant<M...>> =
    (std::is_trivially_copyable_v<M> && ...);
static_assert(all_trivially_copyable<Msg_Variant>,
              "a message holds a non-trivial member: carry it by number instead (carry.hpp)");

struct Msg : Msg_Variant {
    using Msg_Variant::Msg_Variant;
    Msg_Kind kind() const { return static_cast<Msg_Kind>(index()); }
};

// The record's name ("Sound_Poll"), for traces and tests.
std::string_view msg_name(Msg_Kind k);

}  // namespace veska_settings
