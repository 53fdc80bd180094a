// Which flavour of the compositor runs on this machine: the GPU one (tanvo-comp, scenefx's
// GLES renderer on a DRM render node) or the software one (tanvo-comp-pixman). tanvo-comp
// runs the software flavour in its place where it would find no render node to draw on, so
// that whatever starts it (the session starter, greetd's login configuration) gets a
// compositor on a machine without a GPU; and it says why when it can make no renderer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace comp {

// What a DRM device folder (/dev/dri) holds: a device at all (a cardN or a renderDN node),
// and a render node.
struct Drm_Devices {
    bool any = false;
    bool render_node = false;
};
Drm_Devices drm_devices(const std::filesystem::path& dri = "/dev/dri");

enum class Flavour : std::uint8_t { Gpu, Software };

struct Flavour_Choice {
    Flavour flavour = Flavour::Gpu;
    std::string_view why;  // for the log
};

// The flavour for these devices, with WLR_RENDERER's value (empty when unset) and whether
// TANVO_ALLOW_SOFTWARE is set: the software one when WLR_RENDERER asks for pixman, or when
// there is no render node, unless the GPU flavour was asked to draw on software GL on a display
// device without one (with no DRM device at all it has nothing to draw with).
Flavour_Choice choose_flavour(const Drm_Devices& devices, std::string_view wlr_renderer, bool allow_software);

// The software flavour's program beside the running one (the same install), or "" when
// that is not a file.
std::string software_flavour_beside(const std::filesystem::path& self);

// What the GPU flavour says when it could make no renderer, by what the machine has.
std::string no_renderer_message(const Drm_Devices& devices, bool allow_software);

}  // namespace comp
