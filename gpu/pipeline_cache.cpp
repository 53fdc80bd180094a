// The pipeline cache on disk, shared by every program of the user: one file per device and
// driver version in the user's cache folder, read when the device is made and written
// again (atomically) when pipelines were compiled that it did not hold, or when the file
// found was not one this device can use.
//
// The file: "VESKAPC1", the byte count of the driver's data and its FNV-1a hash (both
// little-endian, 8 bytes each), then the driver's data, which starts with the Vulkan
// header naming the vendor, the device and the driver's cache UUID.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "gpu/internal.hpp"
#include "sys/files/atomic.hpp"
#include "sys/files/small_file.hpp"

namespace gpu {

namespace {

constexpr char magic[8] = {'V', 'E', 'S', 'K', 'A', 'P', 'C', '1'};
constexpr std::size_t head_bytes = 24;
constexpr std::size_t vulkan_head_bytes = 32;  // VkPipelineCacheHeaderVersionOne
constexpr std::uint64_t max_file = std::uint64_t{256} << 20;

std::uint64_t fnv1a(std::span<const std::uint8_t> bytes) {
    std::uint64_t h = 14695981039346656037ull;
    for (std::uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
    return h;
}

std::uint64_t le64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

void put64(std::vector<std::uint8_t>& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}

}  // namespace

bool cache_folders_made(const std::string& folder) {
    for (std::size_t at = 1; at <= folder.size(); ++at) {
        if (at < folder.size() && folder[at] != '/') continue;
        std::string part = folder.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

bool cache_folder_write(const std::string& path, std::span<const std::uint8_t> bytes) {
    std::string folder = path.substr(0, path.rfind('/'));
    if (folder.empty() || !cache_folders_made(folder)) return false;
    // Something other than a file or a folder in the file's place (a pipe, a socket) goes.
    struct stat st{};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode))
        ::unlink(path.c_str());
    // The file's own mode, whatever the one it replaces had; a link in its place is replaced.
    return files::write_atomic(path, bytes, {.mode = 0600, .follow_link = false}).has_value();
}

const char* name(Cache_File f) {
    static constexpr const char* names[] = {"none", "loaded", "missing", "unreadable", "damaged", "foreign"};
    auto i = std::size_t(f);
    return i < std::size(names) ? names[i] : "?";
}

std::string pipeline_cache_folder() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    if (cache && *cache == '/') return std::string(cache) + "/veska/pipelines";
    if (home && *home == '/') return std::string(home) + "/.cache/veska/pipelines";
    return {};
}

std::string pipeline_cache_name(const VkPhysicalDeviceProperties& p) {
    char uuid[2 * VK_UUID_SIZE + 1];
    for (std::size_t i = 0; i < VK_UUID_SIZE; ++i) std::snprintf(uuid + 2 * i, 3, "%02x", p.pipelineCacheUUID[i]);
    return std::format("{:04x}-{:04x}-{:08x}-{}.cache", p.vendorID, p.deviceID, p.driverVersion,
                       std::string_view(uuid, 2 * VK_UUID_SIZE));
}

std::vector<std::uint8_t> pipeline_cache_file(std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> out(magic, magic + sizeof magic);
    out.reserve(head_bytes + data.size());
    put64(out, data.size());
    put64(out, fnv1a(data));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

Cache_File pipeline_cache_check(std::span<const std::uint8_t> file, const VkPhysicalDeviceProperties& p,
                                std::span<const std::uint8_t>& data) {
    data = {};
    if (file.size() < head_bytes + vulkan_head_bytes || std::memcmp(file.data(), magic, sizeof magic) != 0)
        return Cache_File::Damaged;
    std::uint64_t size = le64(file.data() + 8);
    if (size != file.size() - head_bytes) return Cache_File::Damaged;
    std::span<const std::uint8_t> body = file.subspan(head_bytes);
    if (fnv1a(body) != le64(file.data() + 16)) return Cache_File::Damaged;
    const std::uint8_t* h = body.data();
    if (le32(h) < vulkan_head_bytes || le32(h) > body.size() ||
        le32(h + 4) != std::uint32_t(VK_PIPELINE_CACHE_HEADER_VERSION_ONE))
        return Cache_File::Damaged;
    if (le32(h + 8) != p.vendorID || le32(h + 12) != p.deviceID ||
        std::memcmp(h + 16, p.pipelineCacheUUID, VK_UUID_SIZE) != 0)
        return Cache_File::Foreign;
    data = body;
    return Cache_File::Loaded;
}

void pipeline_cache_open(Renderer& r, const VkPhysicalDeviceProperties& p) {
    Pipeline_Cache_Stats& c = r.cache;
    c = {};
    std::string folder = pipeline_cache_folder();
    if (!folder.empty()) c.path = folder + "/" + pipeline_cache_name(p);
    std::vector<std::uint8_t> file;
    std::span<const std::uint8_t> data;
    if (!c.path.empty()) {
        auto read = files::read_file_bytes(c.path, max_file);
        if (read) {
            file = std::move(*read);
            c.file = pipeline_cache_check(file, p, data);
        } else {
            c.file = read.error().code == ENOENT ? Cache_File::Missing : Cache_File::Unreadable;
        }
    }
    VkPipelineCacheCreateInfo info{.sType = VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO,
                                   .initialDataSize = data.size(),
                                   .pInitialData = data.empty() ? nullptr : data.data()};
    VkResult res = r.vk.vkCreatePipelineCache(r.device, &info, nullptr, &r.pipeline_cache);
    if (res != VK_SUCCESS && !data.empty()) {
        // The driver refused what it once wrote: start empty, and the file is written anew.
        c.file = Cache_File::Damaged;
        info.initialDataSize = 0;
        info.pInitialData = nullptr;
        res = r.vk.vkCreatePipelineCache(r.device, &info, nullptr, &r.pipeline_cache);
    } else if (res == VK_SUCCESS) {
        c.loaded = data.size();
        c.held = fnv1a(data);
    }
    if (res != VK_SUCCESS) r.pipeline_cache = VK_NULL_HANDLE;  // pipelines are made without one
}

bool pipeline_cache_save(Renderer& r) {
    Pipeline_Cache_Stats& c = r.cache;
    if (!r.pipeline_cache || c.path.empty()) return false;
    bool stale = c.file != Cache_File::Loaded;
    if (!stale && c.compiled == c.compiled_saved) return false;
    std::size_t size = 0;
    if (r.vk.vkGetPipelineCacheData(r.device, r.pipeline_cache, &size, nullptr) != VK_SUCCESS || size == 0) return false;
    std::vector<std::uint8_t> data(size);
    VkResult res = r.vk.vkGetPipelineCacheData(r.device, r.pipeline_cache, &size, data.data());
    if (res != VK_SUCCESS) return false;  // VK_INCOMPLETE: it grew meanwhile; the next save writes it
    data.resize(size);
    c.compiled_saved = c.compiled;
    // A driver that keeps nothing of what it compiled gives back what the file holds.
    if (!stale && fnv1a(data) == c.held) return false;
    if (!cache_folder_write(c.path, pipeline_cache_file(data))) return false;
    c.file = Cache_File::Loaded;
    c.held = fnv1a(data);
    c.saved = size;
    c.saves += 1;
    return true;
}

void pipeline_cache_close(Renderer& r) {
    if (!r.pipeline_cache) return;
    pipeline_cache_save(r);
    r.vk.vkDestroyPipelineCache(r.device, r.pipeline_cache, nullptr);
    r.pipeline_cache = VK_NULL_HANDLE;
}

VkResult pipeline_make(const Renderer& r, VkGraphicsPipelineCreateInfo& info, VkPipeline& out,
                       Pipeline_Origin& origin) {
    VkPipelineCreationFeedback whole{};
    std::array<VkPipelineCreationFeedback, 8> stages{};
    VkPipelineCreationFeedbackCreateInfo feedback{.sType = VK_STRUCTURE_TYPE_PIPELINE_CREATION_FEEDBACK_CREATE_INFO,
                                                  .pNext = info.pNext,
                                                  .pPipelineCreationFeedback = &whole,
                                                  .pipelineStageCreationFeedbackCount = info.stageCount,
                                                  .pPipelineStageCreationFeedbacks = stages.data()};
    const void* next = info.pNext;
    if (r.creation_feedback && info.stageCount <= stages.size()) info.pNext = &feedback;
    out = VK_NULL_HANDLE;
    VkResult res = r.vk.vkCreateGraphicsPipelines(r.device, r.pipeline_cache, 1, &info, nullptr, &out);
    info.pNext = next;
    if (res != VK_SUCCESS) {
        out = VK_NULL_HANDLE;
        return res;
    }
    origin.feedback = (whole.flags & VK_PIPELINE_CREATION_FEEDBACK_VALID_BIT) != 0;
    origin.found =
        origin.feedback && (whole.flags & VK_PIPELINE_CREATION_FEEDBACK_APPLICATION_PIPELINE_CACHE_HIT_BIT) != 0;
    return res;
}

void pipeline_count(Renderer& r, Pipeline_Origin origin) {
    // Without the driver's word a pipeline counts as compiled.
    if (origin.feedback) r.cache.feedback = true;
    if (origin.found)
        r.cache.found += 1;
    else
        r.cache.compiled += 1;
}

VkResult pipeline_create(Renderer& r, VkGraphicsPipelineCreateInfo& info, VkPipeline& out) {
    Pipeline_Origin origin;
    VkResult res = pipeline_make(r, info, out, origin);
    if (res == VK_SUCCESS) pipeline_count(r, origin);
    return res;
}

}  // namespace gpu
