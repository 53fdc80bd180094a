// The XSETTINGS manager of the session's Xwayland: X11 GTK programs read their theme, icon
// theme, font and cursor live from it, where Wayland ones read GSettings. It serves what the
// GTK export (tanvo-settings --apply-gtk) wrote into GTK 3's settings.ini and follows that
// file, so both kinds of program are told the same look.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace comp {

struct Xsetting {
    std::string name;  // "Net/ThemeName"
    std::variant<std::int32_t, std::string> value;
    std::uint32_t serial = 0;  // the manager's serial when the value last changed
};

struct Xsettings {
    std::uint32_t serial = 0;
    std::vector<Xsetting> list;
};

// The settings X programs are given for the text of a GTK settings.ini (its [Settings]
// group); keys GTK has no XSETTINGS name for, and numbers that don't read, are left out.
std::vector<Xsetting> xsettings_from_gtk_ini(std::string_view text);
// Takes `now` as the current settings: the serial goes up by one when a value changed, came
// or went, and each changed value carries it; false (and nothing touched) when all is the same.
bool xsettings_update(Xsettings& x, std::vector<Xsetting> now);
// The bytes of the _XSETTINGS_SETTINGS property, in this machine's byte order.
std::string xsettings_property(const Xsettings& x);

}  // namespace comp
