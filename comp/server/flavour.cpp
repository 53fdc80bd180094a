/*
 * Surveys a DRM device folder, picks the GPU or the software flavour from what it found, and
 * builds the path and the failure text that go with that choice. The flags from drm_devices feed
 * both choose_flavour and no_renderer_message, so the reason for the choice and the message rest
 * on the same findings. Nothing here keeps state between calls.
 */
#include "comp/server/flavour.hpp"

#include <system_error>

namespace comp {

namespace fs = std::filesystem;

Drm_Devices drm_devices(const fs::path& dri) {
    Drm_Devices out;
    std::error_code ec;
    // The error_code overloads keep a missing or unreadable folder from throwing: the loop ends
    // and the flags found so far stand.
    for (fs::directory_iterator it(dri, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with("renderD"))
            out.any = out.render_node = true;
        else if (name.starts_with("card"))
            out.any = true;
    }
    return out;
}

Flavour_Choice choose_flavour(const Drm_Devices& devices, std::string_view wlr_renderer, bool allow_software) {
    if (wlr_renderer == "pixman") return {Flavour::Software, "WLR_RENDERER=pixman"};
    if (devices.render_node) return {Flavour::Gpu, "a DRM render node is there"};
    // Reached only without a render node: with card0 alone and allow_software set the GPU flavour
    // is chosen, with an empty folder the software one.
    if (allow_software && devices.any)
        return {Flavour::Gpu, "no DRM render node, and TANVO_ALLOW_SOFTWARE asks for software GL"};
    return {Flavour::Software, devices.any ? "the DRM device has no render node" : "there is no DRM device"};
}

std::string software_flavour_beside(const fs::path& self) {
    const fs::path p = self.parent_path() / "tanvo-comp-pixman";
    std::error_code ec;
    return fs::is_regular_file(p, ec) ? p.string() : std::string();
}

std::string no_renderer_message(const Drm_Devices& devices, bool allow_software) {
    std::string out = "could not create a GPU renderer: ";
    if (!devices.any)
        out += "there is no DRM device (no card or render node in /dev/dri). ";
    else if (!devices.render_node)
        out += "the display device has no render node (e.g. QEMU -vga std / bochs-drm). ";
    else
        out += "the render node's GPU could not be used. ";
    if (allow_software)
        out += "TANVO_ALLOW_SOFTWARE is set, and software GL (llvmpipe) could not be used either: run ";
    else
        out += "Set TANVO_ALLOW_SOFTWARE=1 to run on software GL (llvmpipe), run ";
    out +=
        "tanvo-comp-pixman, which draws without a GPU, or use a render-capable GPU (virtio-gpu+virgl in a VM). "
        "Exiting cleanly.";
    return out;
}

}  // namespace comp
