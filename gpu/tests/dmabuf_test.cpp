// Imported GPU buffers: refusals, the buffer size check, and fence descriptors.
#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "gpu/tests/support.hpp"

namespace {

using gpu_test::Gpu;

// The fourcc that gets past the format check, so the cases using it are refused by a later check.
constexpr std::uint32_t xr24 = 0x34325258;

// F_GETFD only queries the descriptor. EBADF alone means it is closed; any other error still
// counts as open.
bool is_open(int fd) { return fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

// ftruncate gives the file its length without moving the file offset, which stays at 0 for the
// check made after an import. The caller closes the descriptor.
int memfd_of(std::size_t bytes) {
    int fd = memfd_create("frame", MFD_CLOEXEC);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(ftruncate(fd, off_t(bytes)), 0);
    return fd;
}

// One capture spans both calls, so the exact match on a single message shows that the second
// refusal is silent.
TEST_F(Gpu, ThisDeviceRefusesOnceAndTheCallerKeepsItsDescriptor) {
    offscreen(4, 4);
    EXPECT_FALSE(r.dmabuf.caps.import_ok) << "the software driver has no DRM format modifiers";
    int fd = memfd_of(4096);
    testing::internal::CaptureStderr();
    EXPECT_EQ(gpu::dmabuf_import(r, fd, xr24, 16, 16, 64, 0, 0), gpu::no_page);
    EXPECT_EQ(gpu::dmabuf_import(r, fd, xr24, 16, 16, 64, 0, 0), gpu::no_page);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said,
              "gpu: a GPU buffer could not be imported, so its frames will be copied instead: this device cannot "
              "import buffers from other processes\n");
    EXPECT_TRUE(is_open(fd));
    close(fd);
}

// The checks made before anything reaches the driver, each the first refusal of its run.
TEST_F(Gpu, BuffersAreCheckedBeforeImport) {
    offscreen(4, 4);
    // Each row passes the checks of the rows before it. 1920 texels of 4 bytes need a stride of
    // 7680, so 7676 is refused. 1080 rows of 7680 bytes fill 8294400 bytes exactly, so an offset
    // of 4096 runs past the end. The last row's sum needs 64 bits: in 32 it would wrap.
    struct Case {
        std::size_t bytes;
        std::uint32_t fourcc, w, h, stride, offset;
        const char* reason;
    } cases[] = {
        {8, 0x3231564e, 2, 2, 8, 0, "fourcc 3231564e is not one of the four single-plane 8-bit formats"},
        {8, xr24, 0, 2, 8, 0, "0 x 2 cannot be imported (the limit is 16384)"},
        {1920 * 1080 * 4, xr24, 1920, 1080, 7676, 0, "a stride of 7676 cannot hold 1920 texels of 4 bytes"},
        {1920 * 1080 * 4, xr24, 1920, 1080, 7680, 4096,
         "the buffer holds 8294400 bytes but offset 4096 and 1080 rows of 7680 bytes need 8298496"},
        {100, xr24, 1920, 1080, 0xFFFFFFFFu, 0xFFFFFFFFu,
         "the buffer holds 100 bytes but offset 4294967295 and 1080 rows of 4294967295 bytes need 4642859645895"},
    };
    for (const Case& c : cases) {
        r.dmabuf.caps.import_ok = true;  // as on a device with the import extensions
        // The refusal is reported once per renderer; without this reset, the later cases would
        // capture nothing.
        r.dmabuf.said = false;
        int fd = memfd_of(c.bytes);
        testing::internal::CaptureStderr();
        EXPECT_EQ(gpu::dmabuf_import(r, fd, c.fourcc, c.w, c.h, c.stride, c.offset, 0), gpu::no_page);
        std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(c.reason), std::string::npos) << said;
        // Duplicated descriptors share one file offset, so a seek left behind here would show in
        // another holder of the buffer.
        EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 0) << "the descriptor's offset is left alone";
        close(fd);
    }
    r.dmabuf.caps.import_ok = false;
    EXPECT_EQ(r.pages.size(), 1u) << "no page entry was taken";
}

TEST_F(Gpu, FencesForPagesThatAreNotImportedAreClosed) {
    offscreen(4, 4);
    gpu::Page plain = gpu::atlas_create(r, gpu::Page_Format::RGBA8, {4, 4});
    // No page, a page with an image of its own, and a number no page has.
    for (gpu::Page p : {gpu::no_page, plain, gpu::Page{42}}) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        gpu::dmabuf_fence_import(r, p, fds[0]);
        // Unlike a refused buffer, a fence descriptor is taken over even when it goes unused. The
        // check comes before another descriptor can reuse the number.
        EXPECT_FALSE(is_open(fds[0])) << std::uint32_t(p);
        close(fds[1]);
    }
    EXPECT_TRUE(r.dmabuf.pending.empty());
}

TEST_F(Gpu, PendingFencesGoToOneFrame) {
    offscreen(4, 4);
    VkSemaphoreCreateInfo si{.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    // Plain semaphores stand in for imported fences; once pushed, they are the renderer's to
    // release.
    for (int i = 0; i < 3; ++i) {
        VkSemaphore s;
        ASSERT_EQ(r.vk.vkCreateSemaphore(r.device, &si, nullptr, &s), VK_SUCCESS);
        r.dmabuf.pending.push_back(s);
    }
    gpu::Frame& frame = r.targets[0].frames[0];
    // The pending semaphores move into the frame's own list, since a wait uses up a binary
    // semaphore's signal and a second frame must not wait on it.
    auto waits = gpu::dmabuf_waits(r, frame);
    EXPECT_EQ(waits.size(), 3u);
    EXPECT_EQ(frame.sems.size(), 3u);
    EXPECT_TRUE(gpu::dmabuf_waits(r, r.targets[0].frames[1]).empty()) << "the next frame waits on none";
    // Once the slot comes round again its semaphores are free for reuse.
    ASSERT_EQ(gpu::render(r, gpu::Target{1}, {}, {0, 0, 0, 1}, {}), gpu::Render_Result::OK);
    // Rendering took up slot 0 and moved its three semaphores to the free list.
    EXPECT_EQ(r.dmabuf.free.size(), 3u);
    EXPECT_TRUE(frame.sems.empty());
}

}  // namespace
