// The desktop's look for programs that read it through the desktop portal: a Settings
// backend of xdg-desktop-portal (org.freedesktop.impl.portal.Settings, under the name
// org.freedesktop.impl.portal.desktop.tanvo) answering the "org.freedesktop.appearance"
// namespace, colour scheme, accent colour and contrast, from appearance.conf, which it
// follows: a change is signalled (SettingChanged), so running GTK 4 programs follow too.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "apps/tanvo-shelld/shelld.hpp"

namespace tanvo_shelld {

inline constexpr const char* appearance_portal_name = "org.freedesktop.impl.portal.desktop.tanvo";

// The namespace's three values as the portal gives them.
struct Portal_Look {
    std::uint32_t color_scheme = 1;  // 0 no preference, 1 prefer dark, 2 prefer light
    std::array<double, 3> accent{};  // sRGB, each 0 to 1
    std::uint32_t contrast = 0;      // 0 normal, 1 high
    friend bool operator==(const Portal_Look&, const Portal_Look&) = default;
};

// appearance.conf's text read as the desktop reads it: `theme` light, dim, dark or high
// contrast (dim when missing, light when `dark` says false), `accent` six hex digits
// (the default green when missing or unreadable).
Portal_Look portal_look_of(std::string_view appearance_conf);

int appearance_init(shelld* s);
void appearance_finish();

}  // namespace tanvo_shelld
