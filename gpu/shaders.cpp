// The twelve shader modules every program carries, compiled from shaders/ at build time.
#include "gpu/internal.hpp"

namespace gpu {

namespace {
// Embeds the SPIR-V words of each shader as a constant array and gathers the arrays in one table
// indexed by the Shader_Module value. shader_module_create looks a module's words up through
// shader_words and hands them to Vulkan, while name gives the text for the same entry. Nothing
// here changes at run time.
constexpr std::uint32_t ui_vert[] = {
#include "gpu/shaders/ui_vert.inc"
};
constexpr std::uint32_t ui_frag[] = {
#include "gpu/shaders/ui_frag.inc"
};
constexpr std::uint32_t fullscreen_vert[] = {
#include "gpu/shaders/fullscreen_vert.inc"
};
constexpr std::uint32_t blur_frag[] = {
#include "gpu/shaders/blur_frag.inc"
};
constexpr std::uint32_t present_frag[] = {
#include "gpu/shaders/present_frag.inc"
};
constexpr std::uint32_t dab_vert[] = {
#include "gpu/shaders/dab_vert.inc"
};
constexpr std::uint32_t dab_frag[] = {
#include "gpu/shaders/dab_frag.inc"
};
constexpr std::uint32_t stroke_vert[] = {
#include "gpu/shaders/stroke_vert.inc"
};
constexpr std::uint32_t stroke_frag[] = {
#include "gpu/shaders/stroke_frag.inc"
};
constexpr std::uint32_t filter_frag[] = {
#include "gpu/shaders/filter_frag.inc"
};
constexpr std::uint32_t transform_frag[] = {
#include "gpu/shaders/transform_frag.inc"
};
constexpr std::uint32_t blend_frag[] = {
#include "gpu/shaders/blend_frag.inc"
};

struct Module_Entry {
    const char* name;
    std::span<const std::uint32_t> words;
};
// The enum value is the index, so the entries must stand in the order of Shader_Module. An entry
// out of place would compile and silently load another shader.
constexpr Module_Entry modules[shader_module_count] = {
    {"ui_vert", ui_vert},           {"ui_frag", ui_frag},         {"fullscreen_vert", fullscreen_vert},
    {"blur_frag", blur_frag},       {"present_frag", present_frag}, {"dab_vert", dab_vert},
    {"dab_frag", dab_frag},         {"stroke_vert", stroke_vert}, {"stroke_frag", stroke_frag},
    {"filter_frag", filter_frag},   {"transform_frag", transform_frag}, {"blend_frag", blend_frag}};
}  // namespace

// The value is not range-checked, so it must be below shader_module_count.
std::span<const std::uint32_t> shader_words(Shader_Module m) { return modules[std::size_t(m)].words; }
const char* name(Shader_Module m) { return modules[std::size_t(m)].name; }

// The caller owns the module and destroys it, which Vulkan allows as soon as the pipelines using
// it are created. On failure it returns a null handle and leaves the reason in `result`.
VkShaderModule shader_module_create(Renderer& r, Shader_Module m, VkResult& result) {
    auto words = shader_words(m);
    // Vulkan takes codeSize in bytes though pCode points to 32-bit words, so 100 words are passed
    // as 400.
    VkShaderModuleCreateInfo info{.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO,
                                  .codeSize = words.size_bytes(),
                                  .pCode = words.data()};
    VkShaderModule out = VK_NULL_HANDLE;
    result = r.vk.vkCreateShaderModule(r.device, &info, nullptr, &out);
    return result == VK_SUCCESS ? out : VK_NULL_HANDLE;
}

}  // namespace gpu
