// The pipeline cache on disk: one file per device and driver in the user's cache folder,
// written when pipelines were compiled, found by the next renderer, and a file it cannot
// use ignored and replaced.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "gpu/tests/support.hpp"
#include "sys/files/small_file.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace {

namespace fs = std::filesystem;

// One program's life on the renderer: made (its device made ahead on a thread of its own,
// as a window's is, or when its target is), one frame drawn, gone. What its cache said
// just before it went, and whether its file was there before.
struct Program_Run {
    // Copied before the renderer is destroyed, so a file written on the way out is not counted in
    // its saves.
    gpu::Pipeline_Cache_Stats cache;
    VkPhysicalDeviceProperties props{};
    // Starts as a failure, so a run that got no target cannot pass for one that drew.
    gpu::Render_Result frame = gpu::Render_Result::Error;
    bool file_while_running = false;
};

// Validation is switched on before init, and its errors are counted only after destroy, so
// mistakes in the teardown fail the run too. The Renderer object itself lives until the return,
// which keeps that counter readable.
Program_Run run_program(bool ahead = false) {
    Program_Run out;
    auto owner = std::make_unique<gpu::Renderer>();
    gpu::Renderer& r = *owner;
    setenv("VESKA_VALIDATE", "1", 1);
    EXPECT_TRUE(gpu::init(r, {}));
    if (ahead) gpu::prepare(r, VK_FORMAT_R8G8B8A8_SRGB);
    auto t = gpu::target_add_offscreen(r, {64, 48}, false);
    EXPECT_TRUE(t) << r.last_error;
    if (t) {
        std::vector<gpu::Cmd> cmds{gpu::Quad{.rect = {4, 4, 20, 10}, .color = {0.2f, 0.4f, 0.8f, 1}, .radius = 3}};
        out.frame = gpu::render(r, *t, cmds, {1, 1, 1, 1}, {});
        r.vk.vkGetPhysicalDeviceProperties(r.phys, &out.props);
    }
    out.cache = r.cache;
    // The path is empty when there is no cache folder, so it is tested before the file is looked
    // for.
    out.file_while_running = !r.cache.path.empty() && fs::exists(r.cache.path);
    gpu::destroy(r);
    EXPECT_EQ(r.validation_errors, 0);
    return out;
}

// A file that cannot be read, or is over the limit of 1 << 28 bytes, gives an empty vector, which
// callers have to tell from real content.
std::vector<std::uint8_t> bytes_of(const std::string& path) {
    auto b = files::read_file_bytes(path, 1 << 28);
    return b ? *b : std::vector<std::uint8_t>{};
}

// The folder is made first because opening a stream does not create one.
void write_bytes(const std::string& path, std::span<const std::uint8_t> bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The Vulkan header of a cache for this device, then `extra` bytes.
std::vector<std::uint8_t> driver_data(const VkPhysicalDeviceProperties& p, std::size_t extra = 0) {
    // Four 32-bit words fill bytes 0 to 15 and the 16-byte UUID the rest of the 32. Whatever comes
    // after keeps the filler value.
    std::vector<std::uint8_t> d(32 + extra, 0x5a);
    auto put = [&](std::size_t at, std::uint32_t v) {
        // Lowest byte first, as the header is defined: 0x10005 is stored as 05 00 01 00.
        for (int i = 0; i < 4; ++i) d[at + i] = std::uint8_t(v >> (8 * i));
    };
    put(0, 32);
    put(4, VK_PIPELINE_CACHE_HEADER_VERSION_ONE);
    put(8, p.vendorID);
    put(12, p.deviceID);
    std::memcpy(d.data() + 16, p.pipelineCacheUUID, VK_UUID_SIZE);
    return d;
}

TEST(Pipeline_Cache, ASecondProgramFindsTheFileTheFirstWrote) {
    testkit::Temp_Dir cache;
    // Both runs see the same temporary folder, so the second can find what the first wrote, and
    // the user's own cache stays out of it.
    testkit::Env_Guard env("XDG_CACHE_HOME", cache.path.string());
    Program_Run first = run_program();
    ASSERT_EQ(first.frame, gpu::Render_Result::OK);
    EXPECT_EQ(first.cache.file, gpu::Cache_File::Missing);
    EXPECT_GE(first.cache.compiled, 1u) << "the window pipeline was compiled";
    EXPECT_EQ(first.cache.found, 0u);
    EXPECT_FALSE(first.file_while_running) << "a renderer without a device made ahead writes when it goes";
    // One file for this device and driver, in the user's cache folder.
    std::string path = first.cache.path;
    EXPECT_EQ(fs::path(path).parent_path(), cache.path / "veska" / "pipelines");
    EXPECT_EQ(fs::path(path).filename(), gpu::pipeline_cache_name(first.props));
    std::vector<std::uint8_t> file = bytes_of(path);
    std::span<const std::uint8_t> data;
    // The span owns nothing, so the bytes it was checked against stay in a named variable for as
    // long as data is used.
    ASSERT_EQ(gpu::pipeline_cache_check(file, first.props, data), gpu::Cache_File::Loaded);
    // How much of what it compiled the driver keeps in its cache data: the software driver
    // gives back its 32-byte header alone.
    std::printf("pipeline cache: %zu bytes of driver data after %u pipelines (%s)\n", data.size(),
                first.cache.compiled, first.cache.feedback ? "the driver says what it found" : "no word from the driver");

    // The second has its device made ahead, which writes the file as soon as its window
    // pipelines are made (here it holds them already).
    Program_Run second = run_program(true);
    ASSERT_EQ(second.frame, gpu::Render_Result::OK);
    EXPECT_EQ(second.cache.file, gpu::Cache_File::Loaded);
    EXPECT_TRUE(second.file_while_running);
    EXPECT_EQ(second.cache.loaded, data.size());
    // Whether a pipeline counts as compiled or found depends on the driver, but their sum does
    // not.
    EXPECT_EQ(second.cache.compiled + second.cache.found, first.cache.compiled + first.cache.found)
        << "the same pipelines";
    // Only a driver that stores more than its header and also reports hits can be held to finding
    // them all.
    if (data.size() > 32 && second.cache.feedback) {
        EXPECT_EQ(second.cache.compiled, 0u) << "a driver that keeps its pipelines finds them all";
    }
    // A program that compiled nothing the file does not hold leaves it as it is.
    EXPECT_EQ(bytes_of(path), file);
    if (data.size() <= 32) { EXPECT_EQ(second.cache.saves, 0u); }
}

TEST(Pipeline_Cache, AFileItCannotUseIsIgnoredAndReplaced) {
    testkit::Temp_Dir cache;
    testkit::Env_Guard env("XDG_CACHE_HOME", cache.path.string());
    Program_Run made = run_program();
    ASSERT_EQ(made.frame, gpu::Render_Result::OK);
    const std::string path = made.cache.path;
    const std::vector<std::uint8_t> good = bytes_of(path);
    ASSERT_FALSE(good.empty());

    VkPhysicalDeviceProperties other = made.props;
    // One changed UUID byte makes the data another driver's. It is wrapped by pipeline_cache_file
    // like any good file, so it is seen as Foreign and not as Damaged.
    other.pipelineCacheUUID[0] ^= 0xff;
    std::vector<std::uint8_t> flipped = good;
    flipped.back() ^= 0x01;
    // 30 bytes keep the file's own 24-byte header and only the first 6 bytes of the data.
    std::vector<std::uint8_t> cut(good.begin(), good.begin() + 30);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> file;
        bool fifo;
        gpu::Cache_File seen;
    } cases[] = {
        {"truncated", cut, false, gpu::Cache_File::Damaged},
        {"empty", {}, false, gpu::Cache_File::Damaged},
        {"a byte changed", flipped, false, gpu::Cache_File::Damaged},
        {"another driver's", gpu::pipeline_cache_file(driver_data(other)), false, gpu::Cache_File::Foreign},
        {"not a regular file", {}, true, gpu::Cache_File::Unreadable},
    };
    for (bool ahead : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (ahead ? ", the device made ahead" : ""));
            // The run before left a good file here, which would hide the case, and mkfifo fails on
            // a path that exists.
            fs::remove(path);
            // Opening a FIFO to read normally blocks until a writer comes, so this case also shows
            // that the program does not hang on one.
            if (c.fifo)
                ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
            else
                write_bytes(path, c.file);
            Program_Run run = run_program(ahead);
            EXPECT_EQ(run.frame, gpu::Render_Result::OK) << "drawn as without a file";
            EXPECT_EQ(run.cache.loaded, 0u) << "nothing of the file reached the driver";
            if (!ahead) {
                // Made on demand, the renderer writes only when it goes, so the stats still tell
                // what it found at the start.
                EXPECT_EQ(run.cache.file, c.seen);
            } else {
                // Replaced while the program runs.
                EXPECT_EQ(run.cache.file, gpu::Cache_File::Loaded);
                EXPECT_EQ(run.cache.saves, 1u);
            }
            // The FIFO has to be gone from the path, not merely written into.
            EXPECT_TRUE(fs::is_regular_file(path));
            std::span<const std::uint8_t> data;
            EXPECT_EQ(gpu::pipeline_cache_check(bytes_of(path), made.props, data), gpu::Cache_File::Loaded)
                << "replaced by a good one";
        }
}

TEST(Pipeline_Cache, ItsFileSaysWhatItHoldsAndForWhichDevice) {
    VkPhysicalDeviceProperties p{};
    p.vendorID = 0x10005;
    p.deviceID = 0x0000;
    p.driverVersion = 0x1234;
    // Sixteen different values, 0 to 105, so a UUID copied to the wrong place or cut short would
    // not match.
    for (std::size_t i = 0; i < VK_UUID_SIZE; ++i) p.pipelineCacheUUID[i] = std::uint8_t(i * 7);
    VkPhysicalDeviceProperties other_device = p, other_uuid = p;
    other_device.deviceID = 1;
    other_uuid.pipelineCacheUUID[15] ^= 1;
    std::vector<std::uint8_t> data = driver_data(p, 100);
    std::vector<std::uint8_t> file = gpu::pipeline_cache_file(data);
    // Changes a fresh copy of the good file, so that no case sees the damage of another.
    auto with = [&](auto change) {
        std::vector<std::uint8_t> f = file;
        change(f);
        return f;
    };
    // The size field drops from 32 to 16 before the data is wrapped, so the file's own header fits
    // its content and the refusal has to come from checking the Vulkan header. The version below
    // is changed in the same way.
    std::vector<std::uint8_t> small_header = data;
    small_header[0] = 16;
    std::vector<std::uint8_t> version_two = data;
    version_two[4] = 2;
    // The byte changed at 40 lies at 40 - 24 = 16 in the data, the first of the UUID. Damaged is
    // expected there and not Foreign, so the content has to be verified before the device is
    // compared.
    struct Case {
        const char* what;
        std::vector<std::uint8_t> file;
        const VkPhysicalDeviceProperties* device;
        gpu::Cache_File want;
    } cases[] = {
        {"as written", file, &p, gpu::Cache_File::Loaded},
        {"another device", file, &other_device, gpu::Cache_File::Foreign},
        {"another driver build", file, &other_uuid, gpu::Cache_File::Foreign},
        {"another format", with([](auto& f) { f[7] = '2'; }), &p, gpu::Cache_File::Damaged},
        {"longer than it says", with([](auto& f) { f.push_back(0); }), &p, gpu::Cache_File::Damaged},
        {"shorter than it says", with([](auto& f) { f.pop_back(); }), &p, gpu::Cache_File::Damaged},
        {"a byte changed", with([](auto& f) { f[40] ^= 0x80; }), &p, gpu::Cache_File::Damaged},
        {"a header smaller than Vulkan's", gpu::pipeline_cache_file(small_header), &p, gpu::Cache_File::Damaged},
        {"a header of another version", gpu::pipeline_cache_file(version_two), &p, gpu::Cache_File::Damaged},
        {"only our header", std::vector<std::uint8_t>(file.begin(), file.begin() + 24), &p, gpu::Cache_File::Damaged},
    };
    for (const Case& c : cases) {
        std::span<const std::uint8_t> got;
        // A refused file must leave the span empty, so that a caller has nothing to pass to the
        // driver.
        EXPECT_EQ(gpu::pipeline_cache_check(c.file, *c.device, got), c.want) << c.what;
        if (c.want == gpu::Cache_File::Loaded)
            EXPECT_TRUE(std::ranges::equal(got, data)) << c.what;
        else
            EXPECT_TRUE(got.empty()) << c.what;
    }
    // One name per device and driver version.
    VkPhysicalDeviceProperties newer = p;
    // The driver version is not part of the Vulkan header, so the file name has to tell two
    // versions apart.
    newer.driverVersion += 1;
    EXPECT_NE(gpu::pipeline_cache_name(p), gpu::pipeline_cache_name(newer));
    EXPECT_NE(gpu::pipeline_cache_name(p), gpu::pipeline_cache_name(other_device));
    EXPECT_EQ(gpu::pipeline_cache_name(p), gpu::pipeline_cache_name(p));
}

TEST(Pipeline_Cache, WithoutACacheFolderPipelinesAreStillMade) {
    // Both variables go, as either could lead to a folder. The guard keeps the change from
    // reaching other tests.
    testkit::Env_Guard env;
    env.unset("XDG_CACHE_HOME");
    env.unset("HOME");
    EXPECT_EQ(gpu::pipeline_cache_folder(), "");
    Program_Run run = run_program();
    EXPECT_EQ(run.frame, gpu::Render_Result::OK);
    // None means there is no place for a file, unlike Missing, where the folder is known and the
    // file is not there yet.
    EXPECT_EQ(run.cache.file, gpu::Cache_File::None);
    EXPECT_EQ(run.cache.path, "");
    EXPECT_GE(run.cache.compiled, 1u);
}

}  // namespace
