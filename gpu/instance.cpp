// Loading the Vulkan loader, the instance, the device and its shared objects, buffers and
// the renderer's failure path.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>
#include <ctime>
#include <string>
#include <vector>

#include "gpu/internal.hpp"
#include "gpu/start_log.hpp"

namespace gpu {

// Brings Vulkan up and takes it down around one Renderer record. init opens the loader library,
// makes the instance and fills the function table; device_create needs that instance, picks a
// device and queue family, and makes the command pool, layouts, samplers and white page. Both
// report failure through last_error, which destroy carries across its reset of the record.
// Teardown runs the other way, unless the device must be left alone, when the record's contents
// move to the heap and an exit handler may end the process early. Buffers and images share one
// memory type search.
void start_step(const char* step) {
    // The environment is read once, on the first call; changing the variable later has no effect.
    // Any value that is not empty turns the log on, even "0".
    static const bool on = [] {
        const char* v = std::getenv("VESKA_DEBUG_START");
        return v && *v;
    }();
    if (!on) return;
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Seconds and nanoseconds are both brought to milliseconds: 2 s and 500000 ns print as
    // 2000.500. The clock is monotonic, so only differences between two lines mean anything.
    std::fprintf(stderr, "veska/start: %s at %.3f\n", step, double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6);
}

namespace {

constexpr const char* loader_name = "libvulkan.so.1";
constexpr const char* validation_layer = "VK_LAYER_KHRONOS_validation";
// These are taken all together or not at all: device_create enables the set only if the device
// lists every one, and otherwise leaves import_ok unset.
constexpr const char* import_exts[] = {"VK_KHR_external_memory_fd", "VK_EXT_external_memory_dma_buf",
                                       "VK_EXT_image_drm_format_modifier", "VK_KHR_external_semaphore_fd",
                                       "VK_EXT_queue_family_foreign"};

// Joins the names of the set bits in table order, so VALIDATION with PERFORMANCE gives
// "VALIDATION|PERFORMANCE". If no bit is in the table the number itself is printed, and 0 gives
// "0"; an unlisted bit beside a listed one is dropped without a trace.
std::string flag_names(std::uint32_t bits, std::span<const std::pair<std::uint32_t, const char*>> table) {
    std::string s;
    for (auto [bit, n] : table)
        if (bits & bit) {
            if (!s.empty()) s += '|';
            s += n;
        }
    return s.empty() ? std::to_string(bits) : s;
}

VKAPI_ATTR VkBool32 VKAPI_CALL debug_callback(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                              VkDebugUtilsMessageTypeFlagsEXT types,
                                              const VkDebugUtilsMessengerCallbackDataEXT* data, void* user) {
    // This is the address messenger_info stored, so the record must stay where it is for as long
    // as the messenger lives.
    auto* r = static_cast<Renderer*>(user);
    if (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT)
        ++r->validation_errors;
    else if (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT)
        ++r->validation_warnings;
    static constexpr std::pair<std::uint32_t, const char*> sev[] = {
        {VK_DEBUG_UTILS_MESSAGE_SEVERITY_VERBOSE_BIT_EXT, "VERBOSE"},
        {VK_DEBUG_UTILS_MESSAGE_SEVERITY_INFO_BIT_EXT, "INFO"},
        {VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT, "WARNING"},
        {VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT, "ERROR"}};
    static constexpr std::pair<std::uint32_t, const char*> typ[] = {
        {VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT, "GENERAL"},
        {VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT, "VALIDATION"},
        {VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT, "PERFORMANCE"}};
    // The message pointer may be null, and formatting a null C string is undefined, hence the
    // empty text in its place.
    say(std::format("validation {} {}: {}", flag_names(severity, sev), flag_names(types, typ),
                    data && data->pMessage ? data->pMessage : ""));
    // VK_FALSE lets the Vulkan call that raised the message go on; VK_TRUE would make it fail with
    // a validation error.
    return VK_FALSE;
}

// Used twice by init: chained to the instance's create info, which covers messages from
// vkCreateInstance and vkDestroyInstance themselves, and for the messenger that covers the time
// between. Verbose and info messages are not asked for, so the callback gets warnings and errors.
VkDebugUtilsMessengerCreateInfoEXT messenger_info(Renderer& r) {
    return {.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT,
            .messageSeverity =
                VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT,
            .messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                           VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT,
            .pfnUserCallback = debug_callback,
            .pUserData = &r};
}

// Casts the untyped pointer to the slot's own function type. A function the loader doesn't know
// arrives as null and is stored as null, which is why optional entry points are tested before use.
template <class F>
void load(F& slot, PFN_vkVoidFunction f) {
    slot = reinterpret_cast<F>(f);
}

// Unpacks Vulkan's packed version number: (1 << 22) | (3 << 12) | 204 becomes "1.3.204".
std::string version_text(std::uint32_t v) {
    return std::format("{}.{}.{}", VK_API_VERSION_MAJOR(v), VK_API_VERSION_MINOR(v), VK_API_VERSION_PATCH(v));
}

// The best device found so far in device_create. After the loop only props is read from here,
// since the handle and the family are also written into the Renderer as each better one turns up.
struct Candidate {
    VkPhysicalDevice phys = VK_NULL_HANDLE;
    std::uint32_t family = 0;
    VkPhysicalDeviceProperties props{};
};

// Makes a sampler that clamps at the edges and uses one filter for both enlarging and shrinking.
// It leaves last_error alone, so the caller has to report the failure; out is null then, which
// device_destroy relies on to skip it.
bool create_sampler(Renderer& r, VkFilter filter, VkSamplerMipmapMode mip, float max_lod, VkSampler& out) {
    VkSamplerCreateInfo info{.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO,
                             .magFilter = filter,
                             .minFilter = filter,
                             .mipmapMode = mip,
                             .addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                             .addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                             .addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                             .minLod = 0,
                             .maxLod = max_lod};
    VkResult res = r.vk.vkCreateSampler(r.device, &info, nullptr, &out);
    if (res != VK_SUCCESS) {
        out = VK_NULL_HANDLE;
        return false;
    }
    return true;
}

}  // namespace

// The precision argument bounds the print, because a string_view need not end in a zero byte.
void say(std::string_view text) { std::fprintf(stderr, "gpu: %.*s\n", int(text.size()), text.data()); }

void fail_text(Renderer& r, std::string text) {
    r.last_error = std::move(text);
    // Prints from the record, since text was moved from on the line before.
    say(r.last_error);
}

// The table is indexed by the enum's value, so its order must follow the enum's declaration. A
// value past the end gives "?" instead of reading outside the table.
const char* name(Target_Fault f) {
    static constexpr const char* names[] = {"None", "Slots", "Drawable", "Device", "Surface", "Objects"};
    return std::size_t(f) < std::size(names) ? names[std::size_t(f)] : "?";
}

// As with the faults above, a new enum value needs its name at the same position here, or it
// prints as "?" or as its neighbour.
const char* name(Render_Result r) {
    static constexpr const char* names[] = {"OK", "Skipped", "Recreated", "Lost", "Error"};
    return std::size_t(r) < std::size(names) ? names[std::size_t(r)] : "?";
}

// Each N(x) expands to a case that returns the constant's own spelling, so name and value can't
// drift apart. The strings are literals and need no freeing. A code not listed here comes out as
// VK_RESULT_UNKNOWN, which loses its number.
const char* result_name(VkResult r) {
    switch (r) {
#define N(x) \
    case x:  \
        return #x;
        N(VK_SUCCESS) N(VK_NOT_READY) N(VK_TIMEOUT) N(VK_EVENT_SET) N(VK_EVENT_RESET) N(VK_INCOMPLETE)
        N(VK_ERROR_OUT_OF_HOST_MEMORY) N(VK_ERROR_OUT_OF_DEVICE_MEMORY) N(VK_ERROR_INITIALIZATION_FAILED)
        N(VK_ERROR_DEVICE_LOST) N(VK_ERROR_MEMORY_MAP_FAILED) N(VK_ERROR_LAYER_NOT_PRESENT)
        N(VK_ERROR_EXTENSION_NOT_PRESENT) N(VK_ERROR_FEATURE_NOT_PRESENT) N(VK_ERROR_INCOMPATIBLE_DRIVER)
        N(VK_ERROR_TOO_MANY_OBJECTS) N(VK_ERROR_FORMAT_NOT_SUPPORTED) N(VK_ERROR_FRAGMENTED_POOL)
        N(VK_ERROR_UNKNOWN) N(VK_ERROR_OUT_OF_POOL_MEMORY) N(VK_ERROR_INVALID_EXTERNAL_HANDLE)
        N(VK_ERROR_FRAGMENTATION) N(VK_ERROR_SURFACE_LOST_KHR) N(VK_ERROR_NATIVE_WINDOW_IN_USE_KHR)
        N(VK_SUBOPTIMAL_KHR) N(VK_ERROR_OUT_OF_DATE_KHR) N(VK_ERROR_VALIDATION_FAILED_EXT)
        N(VK_ERROR_INVALID_DRM_FORMAT_MODIFIER_PLANE_LAYOUT_EXT)
#undef N
        default:
            return "VK_RESULT_UNKNOWN";
    }
}

// The macro pastes VK_FORMAT_ in front for the case label but returns only the short part, so
// VK_FORMAT_R8_UNORM gives "R8_UNORM".
const char* format_name(VkFormat f) {
    switch (f) {
#define N(x)          \
    case VK_FORMAT_##x: \
        return #x;
        N(UNDEFINED) N(R8_UNORM) N(R8G8B8A8_UNORM) N(R8G8B8A8_SRGB) N(B8G8R8A8_UNORM) N(B8G8R8A8_SRGB)
        N(R8G8B8_SRGB) N(B8G8R8_SRGB) N(A8B8G8R8_SRGB_PACK32) N(A2R10G10B10_UNORM_PACK32)
        N(A2B10G10R10_UNORM_PACK32) N(R16G16B16A16_SFLOAT) N(R5G6B5_UNORM_PACK16)
#undef N
        default:
            return "FORMAT_OTHER";
    }
}

// Only the exact lower-case words count: "TRUE", "on" and an empty value all leave validation off,
// as does an unset variable.
bool validation_wanted() {
    const char* v = std::getenv("VESKA_VALIDATE");
    if (!v) return false;
    std::string_view s = v;
    return s == "1" || s == "yes" || s == "true";
}

bool has_layer(Renderer& r) {
    if (!r.vk.vkEnumerateInstanceLayerProperties) return false;
    std::uint32_t n = 0;
    if (r.vk.vkEnumerateInstanceLayerProperties(&n, nullptr) != VK_SUCCESS) return false;
    std::vector<VkLayerProperties> layers(n);
    // Error codes are negative while VK_INCOMPLETE is positive, so a list that grew between the
    // two calls is still searched as far as it was filled.
    if (r.vk.vkEnumerateInstanceLayerProperties(&n, layers.data()) < 0) return false;
    // The second call may have written fewer entries than the first announced; without the trim
    // the rest would be searched as blank names.
    layers.resize(n);
    return std::ranges::any_of(layers, [](auto& l) { return std::strcmp(l.layerName, validation_layer) == 0; });
}

// Returns the instance extensions, or an empty list when the query fails or four tries were not
// enough. init then stops at its test for VK_KHR_surface, so an empty list needs no error of its
// own.
std::vector<VkExtensionProperties> instance_extensions(Renderer& r) {
    // Room for what a loader usually lists, so that one call does: the loader reads every
    // driver's and layer's manifest again for each (about a millisecond here).
    std::vector<VkExtensionProperties> exts(64);
    for (int tries = 0; tries < 4; ++tries) {
        // n goes in as the room available and comes back as the number written, so it has to be
        // set again on each try.
        std::uint32_t n = std::uint32_t(exts.size());
        VkResult res = r.vk.vkEnumerateInstanceExtensionProperties(nullptr, &n, exts.data());
        if (res == VK_SUCCESS) {
            // On success the vector shrinks from its room to what was written: 20 extensions leave
            // 20 of the 64 entries.
            exts.resize(n);
            return exts;
        }
        // Only a list that was too short is worth another try. The call with a null array asks for
        // the full count, as an incomplete answer only tells how many were written.
        if (res != VK_INCOMPLETE || r.vk.vkEnumerateInstanceExtensionProperties(nullptr, &n, nullptr) != VK_SUCCESS)
            break;
        // With 70 extensions the first try fills 64 and reports VK_INCOMPLETE, and the second gets
        // room for 78.
        exts.resize(std::size_t(n) + 8);  // more may come between the two calls
    }
    return {};
}

bool has_extension(std::span<const VkExtensionProperties> exts, std::string_view name) {
    return std::ranges::any_of(exts, [&](const VkExtensionProperties& e) { return name == e.extensionName; });
}

// Asks the driver for its whole extension list on every call, and keeps nothing. A failed query
// reads as "not there", so the caller goes without the extension or passes the device over.
bool has_device_ext(Renderer& r, VkPhysicalDevice phys, std::string_view name) {
    std::uint32_t n = 0;
    if (r.vk.vkEnumerateDeviceExtensionProperties(phys, nullptr, &n, nullptr) != VK_SUCCESS) return false;
    std::vector<VkExtensionProperties> exts(n);
    if (r.vk.vkEnumerateDeviceExtensionProperties(phys, nullptr, &n, exts.data()) < 0) return false;
    exts.resize(n);
    return has_extension(exts, name);
}

std::expected<void, std::string> init(Renderer& r, std::span<const std::string_view> instance_exts) {
    // An instance already there makes this call a success at once, without looking at
    // instance_exts; other extensions need a destroy first.
    if (r.inst) return {};
    // Call fail before this: destroy resets the whole record but carries last_error over, and that
    // text is what is returned.
    auto failed = [&]() -> std::expected<void, std::string> {
        destroy(r);
        return std::unexpected(r.last_error);
    };
    r.lib = dlopen(loader_name, RTLD_NOW | RTLD_LOCAL);
    if (!r.lib) {
        const char* e = dlerror();
        fail(r, "cannot load {}: {}", loader_name, e ? e : "unknown");
        // Nothing has been made yet at this point, so there is nothing for destroy to undo.
        return std::unexpected(r.last_error);
    }
    r.vk.vkGetInstanceProcAddr = reinterpret_cast<PFN_vkGetInstanceProcAddr>(dlsym(r.lib, "vkGetInstanceProcAddr"));
    if (!r.vk.vkGetInstanceProcAddr) {
        fail(r, "{} has no vkGetInstanceProcAddr", loader_name);
        return failed();
    }
// These functions are looked up with a null instance because they are the ones that exist before
// there is one. The instance's and the device's functions are filled in later, each from its own
// handle.
#define GPU_LOAD_GLOBAL(n) load(r.vk.n, r.vk.vkGetInstanceProcAddr(VK_NULL_HANDLE, #n));
    GPU_VK_GLOBAL(GPU_LOAD_GLOBAL)
#undef GPU_LOAD_GLOBAL
    if (!r.vk.vkCreateInstance || !r.vk.vkEnumerateInstanceExtensionProperties) {
        fail(r, "Vulkan global entry points missing");
        return failed();
    }
    // A 1.0 loader has no vkEnumerateInstanceVersion, so its absence means 1.0, and so does a
    // failed call. Both then end at the check for 1.2.
    std::uint32_t version = VK_API_VERSION_1_0;
    if (r.vk.vkEnumerateInstanceVersion && r.vk.vkEnumerateInstanceVersion(&version) != VK_SUCCESS)
        version = VK_API_VERSION_1_0;
    if (version < VK_API_VERSION_1_2) {
        // Major and minor are cut from the packed number: a 1.1 loader reports 4198400, where >>
        // 22 gives 1 and (>> 12) & 0x3ff gives 1.
        fail(r, "Vulkan loader only supports {}.{}; 1.2 is required", version >> 22, (version >> 12) & 0x3ff);
        return failed();
    }
    // Held to either 1.2 or 1.3 exactly: a 1.4 loader is recorded as 1.3. device_create compares
    // this field with == and depends on that.
    r.instance_version = version >= VK_API_VERSION_1_3 ? VK_API_VERSION_1_3 : VK_API_VERSION_1_2;

    const std::vector<VkExtensionProperties> available = instance_extensions(r);
    auto has_instance_ext = [&](std::string_view name) { return has_extension(available, name); };
    std::vector<std::string> exts;
    if (!has_instance_ext("VK_KHR_surface")) {
        fail(r, "VK_KHR_surface not available");
        return failed();
    }
    exts.emplace_back("VK_KHR_surface");
    for (std::string_view e : instance_exts) {
        if (!has_instance_ext(e)) {
            fail(r, "instance extension {} not available", e);
            return failed();
        }
        // Skips names already in the list, so a caller may pass VK_KHR_surface or repeat a name.
        if (std::ranges::find(exts, e) == exts.end()) exts.emplace_back(e);
    }
    if (has_instance_ext("VK_KHR_get_surface_capabilities2")) {
        exts.emplace_back("VK_KHR_get_surface_capabilities2");
        r.has_surface_caps2 = true;
    }
    std::vector<const char*> layers;
    // The layer alone isn't enough: its messages come through VK_EXT_debug_utils, so without that
    // extension validation stays off. The environment is tested first, which spares the layer
    // query in a normal run.
    if (validation_wanted() && has_layer(r) && has_instance_ext("VK_EXT_debug_utils")) {
        layers.push_back(validation_layer);
        exts.emplace_back("VK_EXT_debug_utils");
        r.validation = true;
        say("the Vulkan validation layer is on (debug build; VESKA_VALIDATE=0 turns it off)");
    }
    std::vector<const char*> ext_ptrs;
    // The pointers are taken only once exts is complete. Adding to it later could move the strings
    // and leave earlier pointers dangling.
    for (auto& e : exts) ext_ptrs.push_back(e.c_str());

    VkApplicationInfo app{.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO,
                          .pApplicationName = "veska",
                          .applicationVersion = 4096,
                          .pEngineName = "veska",
                          .engineVersion = 4096,
                          .apiVersion = r.instance_version};
    VkDebugUtilsMessengerCreateInfoEXT dbg = messenger_info(r);
    VkInstanceCreateInfo info{.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO,
                              .pNext = r.validation ? &dbg : nullptr,
                              .pApplicationInfo = &app,
                              .enabledLayerCount = std::uint32_t(layers.size()),
                              .ppEnabledLayerNames = layers.data(),
                              .enabledExtensionCount = std::uint32_t(ext_ptrs.size()),
                              .ppEnabledExtensionNames = ext_ptrs.data()};
    VkResult res = r.vk.vkCreateInstance(&info, nullptr, &r.inst);
    if (res != VK_SUCCESS) {
        // The handle's content after a failed create can't be relied on, and destroy would hand
        // any non-null value to vkDestroyInstance.
        r.inst = VK_NULL_HANDLE;
        fail(r, "vkCreateInstance: {}", res);
        return failed();
    }
// Has to wait for the instance, as its handle is what these lookups go through. device_create uses
// the functions loaded here to look at devices.
#define GPU_LOAD_INSTANCE(n) load(r.vk.n, r.vk.vkGetInstanceProcAddr(r.inst, #n));
    GPU_VK_INSTANCE(GPU_LOAD_INSTANCE)
#undef GPU_LOAD_INSTANCE
    if (r.validation && r.vk.vkCreateDebugUtilsMessengerEXT) {
        res = r.vk.vkCreateDebugUtilsMessengerEXT(r.inst, &dbg, nullptr, &r.messenger);
        if (res != VK_SUCCESS) {
            r.messenger = VK_NULL_HANDLE;
            // A missing messenger doesn't fail init: validation is a help to the developer, and
            // the renderer works without it.
            say(std::format("vkCreateDebugUtilsMessengerEXT: {} (continuing without messenger)", res));
        }
    }
    return {};
}

int device_score(const VkPhysicalDeviceProperties& props) {
    int score = props.deviceType == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU     ? 1000
                : props.deviceType == VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU ? 100
                                                                             : 0;
    if (props.apiVersion >= VK_API_VERSION_1_3) score += 10;
    return score + 1;
}

// Makes a layout with a single descriptor at binding 0, visible to the given stages. On failure
// out is null and the error is already recorded, so callers just return false.
bool set_layout_create(Renderer& r, VkDescriptorType type, VkShaderStageFlags stages, VkDescriptorSetLayout& out) {
    VkDescriptorSetLayoutBinding binding{
        .binding = 0, .descriptorType = type, .descriptorCount = 1, .stageFlags = stages};
    VkDescriptorSetLayoutCreateInfo info{.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO,
                                         .bindingCount = 1,
                                         .pBindings = &binding};
    if (VkResult res = r.vk.vkCreateDescriptorSetLayout(r.device, &info, nullptr, &out); res != VK_SUCCESS) {
        out = VK_NULL_HANDLE;
        fail(r, "vkCreateDescriptorSetLayout: {}", res);
        return false;
    }
    return true;
}

// One descriptor set and one push constant range from offset 0. The stages given here must match
// those named when the constants are pushed.
bool pipeline_layout_create(Renderer& r, VkDescriptorSetLayout set, VkShaderStageFlags stages,
                            std::uint32_t push_bytes, VkPipelineLayout& out) {
    VkPushConstantRange range{.stageFlags = stages, .offset = 0, .size = push_bytes};
    VkPipelineLayoutCreateInfo info{.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO,
                                    .setLayoutCount = 1,
                                    .pSetLayouts = &set,
                                    .pushConstantRangeCount = 1,
                                    .pPushConstantRanges = &range};
    if (VkResult res = r.vk.vkCreatePipelineLayout(r.device, &info, nullptr, &out); res != VK_SUCCESS) {
        out = VK_NULL_HANDLE;
        fail(r, "vkCreatePipelineLayout: {}", res);
        return false;
    }
    return true;
}

// Expects init to have succeeded. A null surface drops the presentation test. On failure it
// returns false with whatever was made so far still in the record, for the destroy functions to
// release.
bool device_create(Renderer& r, VkSurfaceKHR surface) {
    std::uint32_t n = 0;
    r.vk.vkEnumeratePhysicalDevices(r.inst, &n, nullptr);
    std::vector<VkPhysicalDevice> devs(n);
    if (n) r.vk.vkEnumeratePhysicalDevices(r.inst, &n, devs.data());
    devs.resize(n);
    if (devs.empty()) {
        fail(r, "no Vulkan devices");
        return false;
    }
    Candidate best;
    int best_score = -1;
    for (VkPhysicalDevice d : devs) {
        std::uint32_t nf = 0;
        r.vk.vkGetPhysicalDeviceQueueFamilyProperties(d, &nf, nullptr);
        std::vector<VkQueueFamilyProperties> fams(nf);
        r.vk.vkGetPhysicalDeviceQueueFamilyProperties(d, &nf, fams.data());
        std::int64_t family = -1;
        // Stops at the first family that can both draw and present, because one queue does both
        // jobs here. The index is signed and wider than the family number so that -1 can mean
        // none.
        for (std::uint32_t i = 0; i < nf && family < 0; ++i) {
            if (!(fams[i].queueFlags & VK_QUEUE_GRAPHICS_BIT)) continue;
            // Starts as true so that without a surface any graphics family will do; a failed query
            // counts as no support.
            VkBool32 present = VK_TRUE;
            if (surface && r.vk.vkGetPhysicalDeviceSurfaceSupportKHR(d, i, surface, &present) != VK_SUCCESS)
                present = VK_FALSE;
            if (present) family = i;
        }
        if (family < 0) continue;
        VkPhysicalDeviceProperties props;
        r.vk.vkGetPhysicalDeviceProperties(d, &props);
        if (!has_device_ext(r, d, "VK_KHR_swapchain") || props.apiVersion < VK_API_VERSION_1_2) continue;
        // Dynamic rendering is core from 1.3, so only older devices need to list the extension.
        if (props.apiVersion < VK_API_VERSION_1_3 && !has_device_ext(r, d, "VK_KHR_dynamic_rendering")) continue;
        int score = device_score(props);
        // Strictly greater, so among equal scores the first device listed wins. The lowest score
        // is 1, and so best_score below 0 after the loop means that no device passed the tests.
        if (score > best_score) {
            best_score = score;
            best = {d, std::uint32_t(family), props};
            r.phys = d;
            r.qfamily = std::uint32_t(family);
            r.max_image_dim = props.limits.maxImageDimension2D;
            r.device_name = std::format("{} (Vulkan {}, driver {})", props.deviceName, version_text(props.apiVersion),
                                        version_text(props.driverVersion));
        }
    }
    if (best_score < 0) {
        fail(r,
             "no Vulkan 1.2+ device with graphics+present for this surface, VK_KHR_swapchain and dynamic rendering");
        return false;
    }
    // The core functions need both sides at 1.3: the device, and the version the instance was
    // created with. Otherwise the KHR extension and its own names are used throughout.
    bool core_rendering = best.props.apiVersion >= VK_API_VERSION_1_3 && r.instance_version == VK_API_VERSION_1_3;

    std::vector<const char*> exts{"VK_KHR_swapchain"};
    if (has_device_ext(r, r.phys, "VK_KHR_incremental_present")) {
        const char* off = std::getenv("VESKA_NO_INCREMENTAL_PRESENT");
        if (off && *off) {
            say("incremental present off (VESKA_NO_INCREMENTAL_PRESENT): every present damages the whole surface");
        } else {
            exts.push_back("VK_KHR_incremental_present");
            r.has_incremental_present = true;
        }
    }
    // Remembers the first missing name only, for the message; a null pointer after the loop means
    // that all are there.
    const char* missing = nullptr;
    for (const char* e : import_exts)
        if (!missing && !has_device_ext(r, r.phys, e)) missing = e;
    if (missing) {
        say(std::format("no importing of GPU buffers from other processes: this device has no {}", missing));
    } else {
        for (const char* e : import_exts) exts.push_back(e);
        r.dmabuf.caps.import_ok = true;
    }
    // Vulkan requires this extension to be enabled on a device that lists it.
    if (has_device_ext(r, r.phys, "VK_KHR_portability_subset")) {
        exts.push_back("VK_KHR_portability_subset");
        r.portability_subset = true;
    }
    if (!core_rendering) {
        exts.push_back("VK_KHR_dynamic_rendering");
        r.khr_dynamic_rendering = true;
    }
    // Whether a pipeline came from the pipeline cache: core in 1.3.
    r.creation_feedback = core_rendering;
    if (!core_rendering && has_device_ext(r, r.phys, "VK_EXT_pipeline_creation_feedback")) {
        exts.push_back("VK_EXT_pipeline_creation_feedback");
        r.creation_feedback = true;
    }
    // Only properties are read through this extension, which Vulkan allows at the physical device
    // level without enabling it, so it isn't added to exts.
    if (has_device_ext(r, r.phys, "VK_EXT_physical_device_drm")) {
        VkPhysicalDeviceDrmPropertiesEXT drm{.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRM_PROPERTIES_EXT};
        VkPhysicalDeviceProperties2 p2{.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2, .pNext = &drm};
        r.vk.vkGetPhysicalDeviceProperties2(r.phys, &p2);
        // The numbers mean something only if the driver says it has a render node, so they are
        // copied under that test.
        if (drm.hasRender) {
            r.dmabuf.caps.render_node = true;
            r.dmabuf.caps.render_major = drm.renderMajor;
            r.dmabuf.caps.render_minor = drm.renderMinor;
        }
    }

    VkPhysicalDeviceVulkan13Features f13{.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
    VkPhysicalDeviceDynamicRenderingFeaturesKHR fdr{
        .sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DYNAMIC_RENDERING_FEATURES_KHR};
    VkPhysicalDeviceFeatures2 f2{.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
    // Only one of the two structures is chained. The 1.3 one is valid only for a device of that
    // version, and the one left out stays zero, so the test below has to read the same one.
    if (core_rendering)
        f2.pNext = &f13;
    else
        f2.pNext = &fdr;
    r.vk.vkGetPhysicalDeviceFeatures2(r.phys, &f2);
    if (!(core_rendering ? f13.dynamicRendering : fdr.dynamicRendering)) {
        fail(r, "{}: dynamicRendering feature not supported", r.device_name);
        return false;
    }
    // Fresh structures rather than the queried ones: passing f13 back would switch on every 1.3
    // feature the driver supports instead of the single one used.
    VkPhysicalDeviceVulkan13Features on13{.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES,
                                          .dynamicRendering = VK_TRUE};
    VkPhysicalDeviceDynamicRenderingFeaturesKHR ondr{
        .sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DYNAMIC_RENDERING_FEATURES_KHR, .dynamicRendering = VK_TRUE};
    float priority = 1.0f;
    VkDeviceQueueCreateInfo q{.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO,
                              .queueFamilyIndex = r.qfamily,
                              .queueCount = 1,
                              .pQueuePriorities = &priority};
    VkDeviceCreateInfo info{.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO,
                            .pNext = core_rendering ? static_cast<void*>(&on13) : static_cast<void*>(&ondr),
                            .queueCreateInfoCount = 1,
                            .pQueueCreateInfos = &q,
                            .enabledExtensionCount = std::uint32_t(exts.size()),
                            .ppEnabledExtensionNames = exts.data()};
    VkResult res = r.vk.vkCreateDevice(r.phys, &info, nullptr, &r.device);
    if (res != VK_SUCCESS) {
        // A null device makes device_destroy return at once and buffer_destroy skip its Vulkan
        // calls.
        r.device = VK_NULL_HANDLE;
        fail(r, "vkCreateDevice: {}", res);
        return false;
    }
#define GPU_LOAD_DEVICE(n) load(r.vk.n, r.vk.vkGetDeviceProcAddr(r.device, #n));
    GPU_VK_DEVICE(GPU_LOAD_DEVICE)
#undef GPU_LOAD_DEVICE
    const char* suffix = r.khr_dynamic_rendering ? "KHR" : "";
    load(r.vk.vkCmdBeginRendering, r.vk.vkGetDeviceProcAddr(r.device, std::format("vkCmdBeginRendering{}", suffix).c_str()));
    load(r.vk.vkCmdEndRendering, r.vk.vkGetDeviceProcAddr(r.device, std::format("vkCmdEndRendering{}", suffix).c_str()));
    r.vk.vkGetDeviceQueue(r.device, r.qfamily, 0, &r.queue);
    // find_memory_type searches this copy, so it must be filled before any buffer or image is
    // made.
    r.vk.vkGetPhysicalDeviceMemoryProperties(r.phys, &r.mem_props);
    pipeline_cache_open(r, best.props);

    VkCommandPoolCreateInfo pool{.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO,
                                 .flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT,
                                 .queueFamilyIndex = r.qfamily};
    if ((res = r.vk.vkCreateCommandPool(r.device, &pool, nullptr, &r.cmd_pool)) != VK_SUCCESS) {
        r.cmd_pool = VK_NULL_HANDLE;
        fail(r, "vkCreateCommandPool: {}", res);
        return false;
    }
    if (!set_layout_create(r, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
                           VK_SHADER_STAGE_FRAGMENT_BIT | VK_SHADER_STAGE_COMPUTE_BIT, r.desc_layout))
        return false;
    // The limit of 0.25 with nearest mip selection rounds to level 0, so this sampler reads only
    // the base level, yet shrinking still goes through the minification filter.
    if (!create_sampler(r, VK_FILTER_LINEAR, VK_SAMPLER_MIPMAP_MODE_NEAREST, 0.25f, r.sampler)) {
        fail(r, "vkCreateSampler: {}", VK_ERROR_INITIALIZATION_FAILED);
        return false;
    }
    // 1000 is far above any real number of levels, so the image's own mip chain is the limit,
    // blended between levels.
    if (!create_sampler(r, VK_FILTER_LINEAR, VK_SAMPLER_MIPMAP_MODE_LINEAR, 1000.0f, r.mip_sampler)) {
        fail(r, "vkCreateSampler (mip): {}", VK_ERROR_INITIALIZATION_FAILED);
        return false;
    }
    VkFormatProperties fp{};
    r.vk.vkGetPhysicalDeviceFormatProperties(r.phys, VK_FORMAT_R8G8B8A8_SRGB, &fp);
    constexpr VkFormatFeatureFlags blit = VK_FORMAT_FEATURE_BLIT_SRC_BIT | VK_FORMAT_FEATURE_BLIT_DST_BIT |
                                          VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT;
    // All three bits must be there: a format that can be blitted but not filtered linearly leaves
    // this false.
    r.blit_mips = (fp.optimalTilingFeatures & blit) == blit;
    if (!create_sampler(r, VK_FILTER_NEAREST, VK_SAMPLER_MIPMAP_MODE_NEAREST, 0.25f, r.nearest_sampler)) {
        fail(r, "vkCreateSampler (nearest): {}", VK_ERROR_INITIALIZATION_FAILED);
        return false;
    }
    canvas_formats_probe(r);
    if (!pipeline_layout_create(r, r.desc_layout, VK_SHADER_STAGE_VERTEX_BIT, 8, r.pipeline_layout)) return false;
    // Pages made while there was no device (the white one first) come onto it.
    if (r.pages.empty() ? white_page_create(r) != white_page : !early_pages_realize(r) || !page_valid(r, white_page)) {
        fail(r, "cannot create the default white atlas page");
        return false;
    }
    return true;
}

namespace {

// The renderers left with their devices still drawing (see device_leave), never freed: what
// they hold stays reachable for leak checks, and the exit handler looks at their frames.
std::vector<Renderer*>& left_renderers() {
    // On the heap and never deleted, so that no static destructor empties the list before the exit
    // handler reads it.
    static auto& left = *new std::vector<Renderer*>;
    return left;
}

// Looks at the parked targets as well as those in use, as either kind may have a frame on the
// device.
bool still_drawing(Renderer& r) {
    auto drawing = [&](const Target_State& ts) { return ts.used && held_drawing(r, ts); };
    return std::ranges::any_of(r.targets, drawing) || std::ranges::any_of(r.parked, drawing);
}

// The end of a process that left a device drawing, or a device still being made ahead.
// Registered once the device is left, it runs before the exit handlers registered earlier,
// the driver's and its compiler's among them (static destructors, the shader cache's queue):
// while the driver's thread still draws or makes the device (a shader compile cannot be
// stopped) they would tear down what it uses, so the process then ends here, its C streams
// flushed (the C++ standard streams write through them). What that skips besides is the
// program's own static destructors and the handlers registered before: no program here
// registers a handler, and its objects of static storage free memory or end connections
// whose ends need no word of theirs (a Wayland connection's is its socket's; a D-Bus message
// is written when it is sent); files are written by their atomic writes when saved. Once the
// device has drawn and the one made ahead is made, the exit goes on as any other.
void end_beside_driver(int status, void*) {
    // A true result from either test ends the process here. With both false the handler returns
    // and the exit goes on.
    bool drawing = std::ranges::any_of(left_renderers(), [](Renderer* r) { return still_drawing(*r); });
    if (!prepare_left_working() && !drawing) return;
    std::fflush(nullptr);
    // Passes on the status the program was ending with; on_exit hands it to the handler, which
    // atexit would not.
    _exit(status);
}

// A device still drawing a window's first frame (a software driver compiling its shaders,
// some 100 ms on a first start), left as it is rather than waited for: the pipeline cache is
// written, nothing is destroyed (vkDeviceWaitIdle and vkDestroyDevice would wait for the
// draw), and the record, moved aside, keeps the driver loaded. At the program's end
// (`destroy_at_end`) an idle device is left the same way, for the process's end to free.
void device_leave(Renderer& r) {
    pipeline_cache_save(r);
    start_step(still_drawing(r) ? "device left drawing" : "device left idle");
    if (r.messenger) r.vk.vkDestroyDebugUtilsMessengerEXT(r.inst, r.messenger, nullptr);  // it reports to `r`
    r.messenger = VK_NULL_HANDLE;
    end_beside_driver_at_exit();
    // Everything moves to a record on the heap, so that the driver's objects and the functions for
    // them stay reachable while `r` is used again.
    left_renderers().push_back(new Renderer(std::move(r)));
    // Moving a raw pointer or handle doesn't clear the source. Without these three lines destroy
    // would go on to destroy the instance and close the library under a driver that is still at
    // work.
    r.lib = nullptr;
    r.inst = VK_NULL_HANDLE;
    r.device = VK_NULL_HANDLE;
}

}  // namespace

void end_beside_driver_at_exit() {
    // A static initialiser runs once, so however often this is called the handler is registered a
    // single time, at the first call. Exit handlers run in reverse order, which makes that moment
    // matter.
    static const bool registered = on_exit(end_beside_driver, nullptr) == 0;
    (void)registered;
}

// Frees the device and all that was made on it but keeps the instance and the library, so a new
// device can be made on the same instance. Calling it without a device does nothing.
void device_destroy(Renderer& r) {
    if (!r.device) return;
    // Vulkan forbids destroying objects the GPU still uses, so everything below relies on this
    // wait. It can block for as long as a frame takes.
    r.vk.vkDeviceWaitIdle(r.device);
    parked_free(r, true);
    canvas_shutdown(r);
    for (auto& ts : r.targets)
        if (ts.used) target_state_destroy(r, ts);
    for (auto& u : r.uploads) buffer_destroy(r, u.staging);
    r.uploads.clear();
    for (auto& ps : r.pages)
        if (ps.used) page_state_destroy(r, ps);
    staging_shutdown(r);
    dmabuf_shutdown(r);
    pipeline_cache_close(r);
    for (auto& p : r.pipelines) {
        r.vk.vkDestroyPipeline(r.device, p.pipeline, nullptr);
        if (p.plain) r.vk.vkDestroyPipeline(r.device, p.plain, nullptr);
    }
    for (auto& p : r.present_pipelines) r.vk.vkDestroyPipeline(r.device, p.pipeline, nullptr);
    if (r.blur_pipeline) r.vk.vkDestroyPipeline(r.device, r.blur_pipeline, nullptr);
    for (VkPipelineLayout l : {r.pipeline_layout, r.blur_layout, r.present_layout})
        if (l) r.vk.vkDestroyPipelineLayout(r.device, l, nullptr);
    for (VkSampler s : {r.sampler, r.mip_sampler, r.nearest_sampler})
        if (s) r.vk.vkDestroySampler(r.device, s, nullptr);
    // Destroying a pool also frees the descriptor sets taken from it, so they are not released one
    // by one.
    for (VkDescriptorPool p : r.desc_pools) r.vk.vkDestroyDescriptorPool(r.device, p, nullptr);
    for (VkDescriptorSetLayout l : {r.desc_layout, r.present_set_layout})
        if (l) r.vk.vkDestroyDescriptorSetLayout(r.device, l, nullptr);
    if (r.cmd_pool) r.vk.vkDestroyCommandPool(r.device, r.cmd_pool, nullptr);
    // The device goes last, as all the calls above need it and its child objects must be gone
    // first.
    r.vk.vkDestroyDevice(r.device, nullptr);
    // Every member that belongs to the device back to its first state.
    r.phys = VK_NULL_HANDLE;
    r.device = VK_NULL_HANDLE;
    r.device_name.clear();
    r.qfamily = 0;
    r.queue = VK_NULL_HANDLE;
    r.khr_dynamic_rendering = r.has_incremental_present = r.portability_subset = r.creation_feedback = false;
    r.cache = {};
    r.mem_props = {};
    r.max_image_dim = 0;
    r.cmd_pool = VK_NULL_HANDLE;
    r.desc_layout = r.present_set_layout = VK_NULL_HANDLE;
    r.desc_pools.clear();
    r.sampler = r.mip_sampler = r.nearest_sampler = VK_NULL_HANDLE;
    r.blit_mips = false;
    r.pipeline_layout = r.blur_layout = r.present_layout = VK_NULL_HANDLE;
    r.pipelines.clear();
    r.present_pipelines.clear();
    r.blur_pipeline = VK_NULL_HANDLE;
    r.cur_blur_set = VK_NULL_HANDLE;
    r.pages.clear();
    r.uploads.clear();
    r.dmabuf = {};
    r.canvas_scratch = {};
    r.canvas_formats = r.canvas_filtered = r.canvas_storage = 0;
    r.canvas_memory = 0;
    r.writing = false;
}

namespace {

void destroy(Renderer& r, bool program_ends) {
    // A device still being made is left to its thread, with the instance and the driver.
    const bool left = prepare_leave(r);
    // Comes after prepare_leave, whose answer is used further down to keep the instance and the
    // library from being released.
    prepare_take(r);
    // Taken before the teardown, so that the reason init failed outlives the steps below and the
    // reset, whatever they record themselves.
    std::string keep = std::move(r.last_error);
    // Under the validation layer the device is destroyed even so, for the layer to check
    // what is left on it.
    const bool leave = program_ends && !r.messenger;
    // parked_free runs first, and a false from it is treated like a target still drawing. Any of
    // the three conditions leaves the device; otherwise it is destroyed with a wait.
    if (r.device && (!parked_free(r, false) || still_drawing(r) || leave)) {
        device_leave(r);
    } else if (r.device) {
        device_destroy(r);
    } else if (r.inst) {
        // No device was made, yet targets and queued texels may exist already and have to go
        // before the instance does.
        for (auto& ts : r.targets)
            if (ts.used) target_state_destroy(r, ts);
        for (auto& u : r.uploads) buffer_destroy(r, u.staging);  // texels queued for a device never made
    }
    if (left) {
        // The thread still making the device uses both, so they are dropped from the record here
        // and the calls below pass them by.
        r.inst = VK_NULL_HANDLE;
        r.lib = nullptr;
    }
    if (r.validation) say(std::format("validation: {} errors, {} warnings", r.validation_errors, r.validation_warnings));
    if (r.messenger) r.vk.vkDestroyDebugUtilsMessengerEXT(r.inst, r.messenger, nullptr);
    if (r.inst) r.vk.vkDestroyInstance(r.inst, nullptr);
    // Kept aside because the reset clears the field, while the library may be closed only after
    // the last Vulkan call.
    void* lib = r.lib;
    // Read after vkDestroyInstance, so that messages raised during the teardown are counted too.
    std::int64_t errors = r.validation_errors, warnings = r.validation_warnings;
    std::uint64_t generation = r.generation;
    // The record is reused: everything back to its first state except the counters callers read.
    r.~Renderer();
    new (&r) Renderer{};
    r.last_error = std::move(keep);
    r.validation_errors = errors;
    r.validation_warnings = warnings;
    r.generation = generation;
    if (lib) dlclose(lib);
}

}  // namespace

// The ordinary teardown, also used by a failed init: an idle device is really destroyed, and only
// one still drawing is left.
void destroy(Renderer& r) {
    destroy(r, false);
}

void destroy_at_end(Renderer& r) {
    destroy(r, true);
}

// Returns the first type whose bit is set in type_mask and that has every wanted property. With
// mask 0b1010 types 0 and 2 are passed over, and type 1 is taken if it has the flags, else type 3.
// With want 0 the first permitted type does. No match gives the default result, and callers test
// ok.
Memory_Type find_memory_type(const VkPhysicalDeviceMemoryProperties& props, std::uint32_t type_mask,
                             VkMemoryPropertyFlags want) {
    for (std::uint32_t i = 0; i < props.memoryTypeCount && i < 32; ++i)
        if ((type_mask & (1u << i)) && (props.memoryTypes[i].propertyFlags & want) == want) return {i, true};
    return {};
}

// Says what the GPU does with the buffer: Upload is a copy source, Read a copy target, and Scene
// is filled by a copy and then read as a storage buffer.
VkBufferUsageFlags buffer_usage(Buffer_Use use) {
    switch (use) {
        case Buffer_Use::Upload:
            return VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
        case Buffer_Use::Vertex:
            return VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
        case Buffer_Use::Read:
            return VK_BUFFER_USAGE_TRANSFER_DST_BIT;
        case Buffer_Use::Scene:
            return VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    }
    return 0;
}

// Works on a local buffer and writes out only when every step has succeeded, so after a failure
// out is empty. It is cleared without being released, so a buffer still held in it has to be
// destroyed first.
bool buffer_create(Renderer& r, std::int64_t size, Buffer_Use use, Buffer& out) {
    out = {};
    if (!r.device || size <= 0) {
        // Also guards the cast to an unsigned size below, where a negative number would become a
        // huge one.
        fail(r, "vkCreateBuffer({} bytes): {}", size, VK_ERROR_INITIALIZATION_FAILED);
        return false;
    }
    VkBufferCreateInfo info{.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO,
                            .size = VkDeviceSize(size),
                            .usage = buffer_usage(use),
                            .sharingMode = VK_SHARING_MODE_EXCLUSIVE};
    Buffer b{.size = size, .use = use};
    VkResult res = r.vk.vkCreateBuffer(r.device, &info, nullptr, &b.buf);
    if (res != VK_SUCCESS) {
        fail(r, "vkCreateBuffer({} bytes): {}", size, res);
        return false;
    }
    VkMemoryRequirements req;
    r.vk.vkGetBufferMemoryRequirements(r.device, b.buf, &req);
    // Scene buffers are the only ones the CPU doesn't write or read directly; the others stay
    // mapped through ptr for their whole life.
    const bool mapped = use != Buffer_Use::Scene;
    auto mt = find_memory_type(r.mem_props, req.memoryTypeBits,
                               mapped ? VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT
                                      : VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    // Device memory is a wish about speed, so any permitted type will do for Scene. A mapped
    // buffer gets no second try, as memory the CPU can't see would be of no use to it.
    if (!mt.ok && !mapped) mt = find_memory_type(r.mem_props, req.memoryTypeBits, 0);
    if (!mt.ok) {
        fail(r, "no suitable memory type for buffer");
        buffer_destroy(r, b);
        return false;
    }
    // The size comes from the requirements, not from the caller, since the driver may need more
    // than was asked for.
    VkMemoryAllocateInfo ai{
        .sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO, .allocationSize = req.size, .memoryTypeIndex = mt.index};
    if ((res = r.vk.vkAllocateMemory(r.device, &ai, nullptr, &b.mem)) != VK_SUCCESS) {
        // Keeps buffer_destroy from freeing a handle that was never allocated.
        b.mem = VK_NULL_HANDLE;
        fail(r, "vkAllocateMemory({} bytes): {}", req.size, res);
        buffer_destroy(r, b);
        return false;
    }
    if ((res = r.vk.vkBindBufferMemory(r.device, b.buf, b.mem, 0)) != VK_SUCCESS) {
        fail(r, "vkBindBufferMemory: {}", res);
        buffer_destroy(r, b);
        return false;
    }
    if (mapped && (res = r.vk.vkMapMemory(r.device, b.mem, 0, VK_WHOLE_SIZE, 0, &b.ptr)) != VK_SUCCESS) {
        b.ptr = nullptr;
        fail(r, "vkMapMemory: {}", res);
        buffer_destroy(r, b);
        return false;
    }
    out = b;
    return true;
}

// Takes a buffer in any state, including half made, and leaves it empty, so a second call does
// nothing.
void buffer_destroy(Renderer& r, Buffer& b) {
    // A pointer with neither buffer nor memory behind it came from malloc; a mapped one must never
    // reach free.
    if (b.ptr && !b.buf && !b.mem) std::free(b.ptr);  // texels queued before the device
    if (r.device) {
        if (b.ptr && b.mem) r.vk.vkUnmapMemory(r.device, b.mem);
        if (b.buf) r.vk.vkDestroyBuffer(r.device, b.buf, nullptr);
        if (b.mem) r.vk.vkFreeMemory(r.device, b.mem, nullptr);
    }
    b = {};
}

// Allocates memory for one image and binds it at offset 0, so each image has an allocation to
// itself. The use changes only the wording of the errors.
bool image_memory(Renderer& r, VkImage image, VkDeviceMemory& out, Image_Memory_For use) {
    bool page = use == Image_Memory_For::Page;
    VkMemoryRequirements req;
    r.vk.vkGetImageMemoryRequirements(r.device, image, &req);
    auto mt = find_memory_type(r.mem_props, req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    // Prefers device memory but accepts any type the image permits, which may be slower but works.
    if (!mt.ok) mt = find_memory_type(r.mem_props, req.memoryTypeBits, 0);
    if (!mt.ok) {
        fail(r, "{}", page ? "atlas_create: no memory type for image" : "sampled image: no memory type");
        return false;
    }
    VkMemoryAllocateInfo ai{
        .sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO, .allocationSize = req.size, .memoryTypeIndex = mt.index};
    VkResult res = r.vk.vkAllocateMemory(r.device, &ai, nullptr, &out);
    if (res != VK_SUCCESS) {
        out = VK_NULL_HANDLE;
        if (page)
            fail(r, "vkAllocateMemory(image {} bytes): {}", req.size, res);
        else
            fail(r, "vkAllocateMemory(sampled image): {}", res);
        return false;
    }
    if ((res = r.vk.vkBindImageMemory(r.device, image, out, 0)) != VK_SUCCESS) {
        fail(r, "vkBindImageMemory{}: {}", page ? "" : "(sampled image)", res);
        return false;
    }
    return true;
}

}  // namespace gpu
