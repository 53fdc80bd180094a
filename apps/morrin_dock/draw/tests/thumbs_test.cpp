// Window thumbnails taken over from the compositor's replies: memory files checked before
// they are read, DMA-BUFs handed to the renderer, every descriptor closed, refusals asked again.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "apps/morrin_dock/draw/draw.hpp"
#include "morrin/renderer.hpp"
#include "testkit/cost.hpp"
#include "testkit/testkit.hpp"

using namespace morrin_dock;

namespace {

// Makes a memory file of exactly this many bytes, so a test can set its real size apart from the
// size a reply claims. The descriptor passes to whoever receives the reply.
int memfd_of(std::size_t bytes) {
    int fd = ::memfd_create("thumb", MFD_CLOEXEC);
    std::vector<std::uint8_t> px(bytes, 0x7f);
    if (!px.empty()) {
        EXPECT_EQ(::write(fd, px.data(), px.size()), ssize_t(px.size()));
    }
    return fd;
}

// Plays both the compositor and the renderer: requests are logged and answered through `answer`,
// and the sink logs what it is given. The procedures capture `this`, so a fixture must not be
// copied or moved.
struct Thumb_Fixture {
    Dock d;
    std::vector<std::string> asked, stored, dropped;
    // The reply for a window; its descriptor is made afresh for each request.
    std::function<Thumb_Reply(std::int64_t)> answer;
    Thumb_Sink sink;
    bool import_ok = false;
    Thumb_Fixture() {
        d.links.thumbnail = [this](std::string_view payload) {
            asked.emplace_back(payload);
            // The payload is the window id as decimal text; stoll throws if it is anything else.
            return answer(std::stoll(std::string(payload)));
        };
        sink.put_pixels = [this](const std::string& key, std::uint32_t w, std::uint32_t h, std::span<const std::uint8_t> px) {
            // Pixels must arrive tightly packed at four bytes each, whatever the stride of the
            // source.
            EXPECT_EQ(px.size(), std::size_t(w) * h * 4);
            stored.push_back(key);
            return true;
        };
        sink.import_dmabuf = [this](const std::string& key, int fd, const Thumb_Meta&) {
            // F_GETFD fails on a closed descriptor, so this proves the import happens before the
            // descriptor is closed.
            EXPECT_GE(fcntl(fd, F_GETFD), 0);
            if (import_ok) stored.push_back(key);
            return import_ok;
        };
        sink.drop = [this](const std::string& key) { dropped.push_back(key); };
    }
};

// A consistent reply: 32 by 18 gives a stride of 128 and a file of 2304 bytes.
Thumb_Reply shm(int w, int h) {
    return {"{\"ok\":true,\"kind\":\"shm\",\"w\":" + std::to_string(w) + ",\"h\":" + std::to_string(h) +
                ",\"stride\":" + std::to_string(w * 4) + "}",
            memfd_of(std::size_t(w) * std::size_t(h) * 4)};
}

}  // namespace

TEST(DockThumbs, SixAreShownAndTheSeventhJoinsWhenOneCloses) {
    Thumb_Fixture f;
    f.answer = [](std::int64_t) { return shm(32, 18); };
    // Taken before the first request, so a descriptor left open by any reply shows up as a higher
    // count at the end.
    const int before = testkit::open_fd_count();
    std::vector<std::int64_t> windows{1, 2, 3, 4, 5, 6, 7};
    // The limit of six comes from the span passed here, as window 7 is not in it.
    thumbs_update(f.d, f.sink, std::span(windows).first(6));
    EXPECT_EQ(f.asked.size(), 6u);
    EXPECT_FALSE(f.d.thumbs.contains(7));
    EXPECT_EQ(f.d.thumbs[1], (std::array<float, 2>{32, 18}));
    thumbs_update(f.d, f.sink, std::span(windows).first(6));
    EXPECT_EQ(f.asked.size(), 6u);  // a thumbnail held is not asked again
    windows.erase(windows.begin() + 2);  // window 3 closes
    // The first six are now 1, 2, 4, 5, 6 and 7, so only 7 is requested and only 3 is dropped.
    thumbs_update(f.d, f.sink, std::span(windows).first(6));
    EXPECT_EQ(f.asked.back(), "7");
    EXPECT_EQ(f.dropped, (std::vector<std::string>{"thumb:3"}));
    thumbs_release_all(f.d, f.sink);
    EXPECT_TRUE(f.d.thumbs.empty());
    // One drop for window 3 and six more from the release.
    EXPECT_EQ(f.dropped.size(), 7u);
    EXPECT_EQ(testkit::open_fd_count(), before);
}

TEST(DockThumbs, RefusedAnswersCloseTheirDescriptorAndAreAskedAgain) {
    Thumb_Fixture f;
    const int before = testkit::open_fd_count();
    // Each reply breaks one rule: a side over the limit, a side of zero, an unknown kind, ok
    // false, text that is not JSON, a file of 39,900 bytes where 40,000 are needed, a DMA-BUF the
    // sink refuses, and no reply at all. They are functions rather than values because a
    // descriptor is closed after use and each request needs a new one.
    std::vector<Thumb_Reply (*)()> replies = {
        [] { return Thumb_Reply{"{\"ok\":true,\"kind\":\"shm\",\"w\":60000,\"h\":60000,\"stride\":240000}", memfd_of(64)}; },
        [] { return Thumb_Reply{"{\"ok\":true,\"kind\":\"shm\",\"w\":0,\"h\":10,\"stride\":0}", memfd_of(64)}; },
        [] { return Thumb_Reply{"{\"ok\":true,\"kind\":\"SHM\",\"w\":2,\"h\":2,\"stride\":8}", memfd_of(16)}; },
        [] { return Thumb_Reply{"{\"ok\":false}", memfd_of(16)}; },
        [] { return Thumb_Reply{"not json", memfd_of(16)}; },
        [] { return Thumb_Reply{"{\"ok\":true,\"kind\":\"shm\",\"w\":100,\"h\":100,\"stride\":400}", memfd_of(399 * 100)}; },
        [] { return Thumb_Reply{"{\"ok\":true,\"kind\":\"dmabuf\",\"w\":64,\"h\":64,\"fourcc\":875713089}", memfd_of(16)}; },
        [] { return Thumb_Reply{"", -1}; },
    };
    for (auto reply : replies) {
        f.asked.clear();
        f.answer = [&](std::int64_t) { return reply(); };
        std::vector<std::int64_t> one{9};
        thumbs_update(f.d, f.sink, one);
        // The second call sees the same wanted window with nothing held for it, so it must ask
        // again.
        thumbs_update(f.d, f.sink, one);
        EXPECT_EQ(f.asked.size(), 2u);  // refused: asked again in the next frame
        EXPECT_TRUE(f.d.thumbs.empty());
        EXPECT_EQ(testkit::open_fd_count(), before);
    }
    EXPECT_TRUE(f.stored.empty());
    // A DMA-BUF the renderer takes is kept; its descriptor is still closed here.
    f.import_ok = true;
    // The file is far smaller than 64 by 48 pixels, which does not matter here: the sink decides
    // on a DMA-BUF, and this one only checks that the descriptor is open.
    f.answer = [](std::int64_t) {
        return Thumb_Reply{"{\"ok\":true,\"kind\":\"dmabuf\",\"w\":64,\"h\":48,\"fourcc\":875713089}", memfd_of(16)};
    };
    std::vector<std::int64_t> one{9};
    thumbs_update(f.d, f.sink, one);
    EXPECT_EQ(f.stored, (std::vector<std::string>{"thumb:9"}));
    EXPECT_EQ(f.d.thumbs[9], (std::array<float, 2>{64, 48}));
    EXPECT_EQ(testkit::open_fd_count(), before);
}

TEST(DockThumbs, ReplyHeadersAreRead) {
    auto m = parse_thumb_meta(
        R"({"ok":true,"kind":"dmabuf","w":640,"h":360,"fourcc":875713089,"modifier":72057594037927937,"stride":2560,"offset":4})");
    ASSERT_TRUE(m);
    // This is 2^56 + 1, which a double would round to 2^56, so the modifier has to be read as an
    // integer.
    EXPECT_EQ(m->modifier, 72057594037927937u);
    EXPECT_EQ(m->stride, 2560u);
    EXPECT_EQ(m->offset, 4u);
    auto s = parse_thumb_meta(R"({"ok":true,"kind":"shm","w":2,"h":2,"stride":8,"fourcc":5})");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->fourcc, 0u);  // read only for DMA-BUFs
    // Valid JSON that is not an object gives no header.
    EXPECT_FALSE(parse_thumb_meta("[1]"));
}

TEST(DockThumbs, HugeOrShortAnswersAreRefusedBeforeAnythingIsAllocated) {
    // In the first case the file is as large as claimed, so only the side limit of 4096 can refuse
    // it. In the second the sides pass, and 63,999,999 bytes fall one short of 64,000,000.
    struct Case {
        std::int64_t w, h, file_bytes;
    } cases[] = {
        {60000, 60000, 60000LL * 60000 * 4},  // a sparse file of the whole claimed size
        {4000, 4000, 4000LL * 4000 * 4 - 1},  // within the sides, one byte short
    };
    for (const Case& c : cases) {
        Thumb_Fixture f;
        f.answer = [&](std::int64_t) {
            int fd = ::memfd_create("thumb", MFD_CLOEXEC);
            // ftruncate sets the length without writing, so the 14.4 GB file takes up no such
            // memory.
            EXPECT_EQ(::ftruncate(fd, off_t(c.file_bytes)), 0);
            return Thumb_Reply{"{\"ok\":true,\"kind\":\"shm\",\"w\":" + std::to_string(c.w) + ",\"h\":" +
                                   std::to_string(c.h) + ",\"stride\":" + std::to_string(c.w * 4) + "}",
                               fd};
        };
        std::vector<std::int64_t> one{3};
        const int before = testkit::open_fd_count();
        testkit::Cost cost = testkit::cost_of([&] { thumbs_update(f.d, f.sink, one); });
        EXPECT_TRUE(f.d.thumbs.empty()) << c.w;
        // A pixel buffer for the second case would need 64 MB, so a peak under 1 MiB shows that
        // the refusal came before allocating.
        EXPECT_LT(cost.peak_bytes, 1 << 20) << c.w;
        EXPECT_EQ(testkit::open_fd_count(), before);
    }
}

TEST(DockThumbs, ARendererWithoutDmabufImportRefusesAndIsAskedAgain) {
    morrin::Renderer r;  // no device: DMA-BUFs cannot be imported, as here without a DRM node
    const Thumb_Sink sink = renderer_sink(r);
    Dock d;
    int asked = 0;
    d.links.thumbnail = [&](std::string_view) {
        ++asked;
        // Stride and file size agree with 64 by 64 pixels, so the refusal comes from the import
        // and not from a malformed reply.
        return Thumb_Reply{"{\"ok\":true,\"kind\":\"dmabuf\",\"w\":64,\"h\":64,\"fourcc\":875713089,\"stride\":256}",
                           memfd_of(64 * 64 * 4)};
    };
    const int before = testkit::open_fd_count();
    std::vector<std::int64_t> one{5};
    thumbs_update(d, sink, one);
    thumbs_update(d, sink, one);
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(d.thumbs.empty());
    EXPECT_EQ(testkit::open_fd_count(), before);
    // Releasing must also work when no thumbnail is held.
    thumbs_release_all(d, sink);
}
