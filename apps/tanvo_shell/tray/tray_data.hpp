// What the tray thread and the shell's loop hand each other: the requests the loop sends
// (plain values), the finished record of one status-notifier item and one entry of an
// item's menu.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "veska/picture/image.hpp"

namespace tanvo_shell {

enum class Tray_Request_Kind : std::uint8_t {
    Activate,
    Secondary_Activate,
    Context_Menu,
    Scroll,
    Menu_Open,
    Menu_Pick,
    Menu_Close,
    Tint
};
// One request to the tray thread; the fields its kind does not use are zero.
struct Tray_Request {
    std::uint8_t kind = 0;  // a Tray_Request_Kind; other values are skipped
    std::int64_t item = 0;
    std::int32_t entry = 0;  // Menu_Pick
    std::int32_t delta = 0;  // Scroll
    bool horizontal = false;
    std::array<float, 4> tint{};  // Tint: RGBA
};

enum class Tray_Status : std::uint8_t { Active, Passive, Needs_Attention };

// One item as the bar draws it.
struct Tray_Item {
    std::int64_t id = 0;
    std::string title;    // Title, else Id
    std::string app;      // Id as the item gave it
    std::string tooltip;  // plain text
    Tray_Status status = Tray_Status::Active;
    veska::Image icon;       // width 0: none
    std::string theme_icon;  // an icon of the current theme; empty: none
    bool has_menu = false, item_is_menu = false;
};

enum class Tray_Toggle : std::uint8_t { None, Check, Radio };

// One visible entry of one level of an item's menu.
struct Tray_Menu_Entry {
    std::int32_t id = 0;
    std::string label;  // mnemonics resolved
    std::string icon;
    bool separator = false, enabled = true, submenu = false;
    Tray_Toggle toggle = Tray_Toggle::None;
    bool checked = false;
    friend bool operator==(const Tray_Menu_Entry&, const Tray_Menu_Entry&) = default;
};

}  // namespace tanvo_shell
