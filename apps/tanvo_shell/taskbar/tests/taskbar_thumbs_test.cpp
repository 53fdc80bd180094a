// Window pictures for the taskbar's window list, against a stand-in compositor that
// answers thumbnail requests with what a test crafts: padded rows, refusals, impossible
// sizes, memory files too short for the picture and more descriptors than one.
#include "apps/tanvo_shell/taskbar/taskbar_thumbs.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "apps/tanvo_shell/testing/fake_ipc.hpp"
#include "apps/tanvo_shell/testing/helpers.hpp"

namespace {

using namespace tanvo_shell;
using shelltest::Ipc_Request;

// A memory file of `size` bytes; row y of each `stride` holds pixels of value y + 1, and
// the padding after `row` bytes holds 0xee.
int picture_file(std::size_t size, std::size_t stride = 0, std::size_t row = 0) {
    int fd = ::memfd_create("thumb", MFD_CLOEXEC);
    EXPECT_EQ(::ftruncate(fd, off_t(size)), 0);
    // Without a stride the file stays all zero bytes, as ftruncate leaves it, and the modulo below
    // never divides by zero.
    if (stride > 0) {
        std::string bytes(size, '\0');
        // With size 36, stride 12 and row 8, bytes 0 to 7 are 1, bytes 8 to 11 are 0xee, and byte
        // 12 starts the second row with 2.
        for (std::size_t i = 0; i < size; ++i) bytes[i] = char(i % stride < row ? i / stride + 1 : 0xee);
        EXPECT_EQ(::pwrite(fd, bytes.data(), size, 0), ssize_t(size));
    }
    return fd;
}

struct Case {
    const char* what;
    std::string reply;               // the JSON answer
    std::vector<std::size_t> files;  // sizes of the memory files passed with it
    bool taken;
};

TEST(Taskbar_Thumbs, OnlyPicturesThatFitTheirMemoryFileAreTaken) {
    // Two pixels of four bytes fill 8 of each row's 12 bytes, and 12 × 3 rows need a file of 36
    // bytes.
    const std::string meta = R"({"ok":true,"kind":"shm","w":2,"h":3,"stride":12})";
    // The size limit case passes a file of its full 8192 × 2049 = 16785408 bytes, one row over 16
    // MiB, so a short file can't be the reason for the refusal. The 35-byte file lacks just one
    // byte of padding, yet its picture is refused too.
    const Case cases[] = {
        {"rows padded to a larger stride", meta, {36}, true},
        {"ok false", R"({"ok":false})", {36}, false},
        {"a stride under four bytes a pixel", R"({"ok":true,"w":4,"h":3,"stride":12})", {36}, false},
        {"over 16 MiB", R"({"ok":true,"w":2048,"h":2049,"stride":8192})", {8192u * 2049}, false},
        {"a memory file shorter than stride × height", meta, {35}, false},
        {"no memory file", meta, {}, false},
        {"two descriptors", meta, {36, 36}, true},
        {"not JSON", "{ok", {36}, false},
    };
    for (const Case& c : cases) {
        // Counted before the server exists and compared after its destructor has closed the
        // listener, so a difference means that the exchange left a descriptor open.
        const int before = testkit::open_fd_count();
        std::optional<veska::Image> img;
        std::vector<Ipc_Request> seen;
        {
            // Runs on a server thread. `seen` is read after the inner block, once the server's
            // destructor has joined its threads.
            shelltest::Fake_Ipc server([&](const Ipc_Request& r) {
                seen.push_back(r);
                return shelltest::ipc_frame(5, c.reply);
            });
            // Set while the server is already running, which works because nothing connects until
            // thumb_fetch below.
            server.descriptors = [&](const Ipc_Request&) {
                std::vector<int> fds;
                for (std::size_t size : c.files) fds.push_back(picture_file(size, 12, 8));
                return fds;
            };
            shelltest::Env sock("TANVOSOCK", server.path.c_str());
            img = thumb_fetch(41);
        }
        EXPECT_EQ(testkit::open_fd_count(), before) << c.what << ": every descriptor received is closed";
        ASSERT_EQ(seen.size(), 1u) << c.what;
        EXPECT_EQ(seen[0].type, 5u);
        EXPECT_EQ(seen[0].payload, "h41");
        EXPECT_EQ(img.has_value(), c.taken) << c.what;
        if (!img || !c.taken) continue;
        ASSERT_EQ(img->width, 2);
        ASSERT_EQ(img->height, 3);
        ASSERT_EQ(img->pixels.size(), 2u * 3 * 4) << "rows without their padding";
        // The result is packed at 8 bytes a row: its byte 8 is file byte 12, value 2. A copy that
        // kept the padding would have 0xee there.
        for (std::size_t y = 0; y < 3; ++y)
            for (std::size_t b = 0; b < 8; ++b) EXPECT_EQ(img->pixels[y * 8 + b], y + 1) << c.what;
    }
}

TEST(Taskbar_Thumbs, NoHandleOrNoCompositorAsksNothing) {
    int asked = 0;
    shelltest::Fake_Ipc server([&](const Ipc_Request&) {
        ++asked;
        return shelltest::ipc_frame(5, "{}");
    });
    {
        shelltest::Env sock("TANVOSOCK", server.path.c_str());
        // The server can be reached here, so the empty result and the zero count come from the
        // handle 0.
        EXPECT_FALSE(thumb_fetch(0));
    }
    EXPECT_EQ(asked, 0);
    shelltest::Env none("TANVOSOCK", "/nonexistent/tanvo-ipc.sock");
    EXPECT_FALSE(thumb_fetch(3));
}

veska::Image pixel() {
    return *veska::image_from_rgba(1, 1, std::vector<std::uint8_t>{1, 2, 3, 4});
}

TEST(Taskbar_Thumbs, PicturesAreKeptOnlyWhileTheWindowListIsOpen) {
    Taskbar_Popup p;
    auto arrive = [&](std::uint64_t window) {
        Taskbar_Thumb m{window, std::make_shared<veska::Image>(pixel())};
        auto img = m.img;
        taskbar_thumb_take(p, m);
        return img;
    };
    // A late picture after the list closed is destroyed, never stored.
    auto late = arrive(5);
    EXPECT_TRUE(p.thumbs.empty());
    // `late` still refers to the image, so empty pixels show that the shared image itself was
    // emptied, not just that one reference was dropped.
    EXPECT_TRUE(late->pixels.empty());
    p.menu = Taskbar_Menu::Context;
    arrive(5);
    EXPECT_TRUE(p.thumbs.empty()) << "a context menu keeps no pictures";

    p.menu = Taskbar_Menu::Windows;
    arrive(5);
    arrive(6);
    arrive(5);
    EXPECT_EQ(p.thumbs.size(), 2u);
    EXPECT_EQ(p.thumbs[5].width, 1);
}

TEST(Taskbar_Thumbs, OneJobAWindow) {
    Taskbar_Group g;
    EXPECT_EQ(taskbar_thumbs_fetch(g).core.kind, veska::Cmd_Kind::None);
    auto owned = [](veska::Cmd_Core& c) {
        EXPECT_EQ(c.work, &thumb_work);
        return veska::job_take<Thumb_Job>(c.data);
    };
    // The id and the handle differ, so mixing them up would fail the checks below.
    g.windows = {{.id = 3, .handle = 30}};
    auto one = taskbar_thumbs_fetch(g);
    ASSERT_EQ(one.core.kind, veska::Cmd_Kind::Job);
    EXPECT_EQ(owned(one.core)->handle, 30u);
    g.windows.push_back({.id = 4, .handle = 40});
    auto two = taskbar_thumbs_fetch(g);
    ASSERT_EQ(two.core.kind, veska::Cmd_Kind::Batch);
    ASSERT_EQ(two.core.cmds.size(), 2u);
    EXPECT_EQ(owned(two.core.cmds[0])->window, 3u);
    // Kept in a variable because two fields are checked and the job is taken out of the command
    // just once.
    auto second = owned(two.core.cmds[1]);
    EXPECT_EQ(second->window, 4u);
    EXPECT_EQ(second->handle, 40u);
}

}  // namespace
