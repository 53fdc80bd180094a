// Tray icons: the application declares the icons it wants after every update; the run
// keeps the desktop's tray in line with that list and turns what the desktop reports
// back into messages.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/event.hpp"
#include "platform/requests.hpp"
#include "veska/paint/icon.hpp"
#include "veska/run/msg.hpp"
#include "veska/tree/geometry.hpp"

namespace veska {

struct Runtime;

// One menu entry as the application declares it; `msg` is queued when it is chosen.
struct Tray_Item {
    std::string label;
    Msg_Box msg;
    Icon icon = Icon::None;
    std::optional<bool> checked;  // none: not a check item
    bool disabled = false, separator = false;
    std::vector<Tray_Item> children;  // a submenu
};

// One icon as the application declares it, matched across passes by `tag`.
struct Tray_Icon {
    std::uint64_t tag = 0;
    std::string title, tooltip;
    Icon icon = Icon::None;  // a built-in icon, drawn in the theme's text colour
    std::string icon_name;   // a freedesktop icon name, passed on as it is
    bool attention = false;
    std::vector<Tray_Item> menu;
    Msg_Box on_click, on_hosted, on_gone;
};

// What the run keeps of an icon the desktop was given.
struct Tray_Live {
    platform::Tray_Icon sent;   // as last handed to the backend
    std::vector<Msg_Box> msgs;  // the menu entries' messages, entry id 1 first
    Msg_Box on_click, on_hosted, on_gone;
    bool hosted = false, known = false;  // known: the hosting state was reported
};

// The menu as the backend receives it; each entry's message is appended to `msgs` and
// its id is the new length. Entry icons are drawn in `fg`.
std::vector<platform::Tray_Item> tray_items(const std::vector<Tray_Item>& src, std::vector<Msg_Box>& msgs,
                                            const Color& fg);
// A built-in icon's pictures at 16, 22, 32 and 44 pixels square, stroked in `fg`; none for
// Icon::None and for numbers past the set.
std::vector<platform::Tray_Pixmap> tray_pixmaps(Icon icon, const Color& fg);
// One pixel word of coverage `a` in `fg` (channels clamped to 0…1, NaN as 1, alpha unused).
std::uint32_t tray_pixel(std::uint8_t a, const Color& fg);
// Calls the application's `tray` and sends what changed: new and changed icons through
// `tray_set`, icons no longer declared through `tray_remove`. An icon the desktop does
// not take counts as not hosted: its `on_gone` is queued once.
void tray_sync(Runtime& rt);
// The desktop's report on an icon: hosted, gone, clicked, or a menu entry chosen.
void tray_event(Runtime& rt, const platform::Ev_Tray& e);
// Removes every icon from the desktop and forgets them.
void tray_shutdown(Runtime& rt);

}  // namespace veska
