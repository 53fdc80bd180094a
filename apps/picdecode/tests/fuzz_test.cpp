// Fuzz drivers of the parent's stream readers: the decode stream and the frame stream,
// each read from a pipe holding the input, as a child would write it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include "apps/picdecode/picdecode.hpp"
#include "testkit/fuzz.hpp"

using namespace picdecode;

namespace {

using Input = std::span<const std::uint8_t>;

// A child whose whole output is the input: the read end of a filled pipe.
Child piped(Input in) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) std::abort();
    ::fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
    if (!in.empty() && ::write(fds[1], in.data(), in.size()) != static_cast<ssize_t>(in.size())) std::abort();
    ::close(fds[1]);
    return Child{.pid = -1, .fd = fds[0], .deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2)};
}

void picture_stream(Input in) {
    Child c = piped(in);
    if (auto p = read_picture(c, 64, nullptr))
        if (p->pixels.size() != static_cast<std::size_t>(p->width) * static_cast<std::size_t>(p->height) * 4)
            std::abort();
    child_end(c, true);
}

void frame_stream(Input in) {
    auto f = frames_read_header(piped(in), "", nullptr);
    if (!f) return;
    const std::size_t frame = static_cast<std::size_t>(f->width) * static_cast<std::size_t>(f->height) * 4;
    // A frame larger than the input cannot arrive whole; the driver does not make room for it.
    if (frame <= in.size()) {
        std::vector<std::uint8_t> px(frame);
        while (auto d = frames_next(*f, px))
            if (*d < 20 || *d > 60000) std::abort();
    }
    frames_close(*f);
}

constexpr std::string_view tokens[] = {"TQAF", "\x01\x00\x00\x00", "\x00\x10\x00\x00", "\xFF\xFF\xFF\xFF",
                                       "\x00\x00\x10\x00", "\x02\x00\x00\x00"};

}  // namespace

TEST(Fuzz, PictureStream) {
    auto r = testkit::fuzz(
        {.name = "picture_stream", .folder = "apps/picdecode/fuzz", .run = picture_stream, .tokens = tokens});
    EXPECT_TRUE(r.ok) << r.failure;
}

TEST(Fuzz, FrameStream) {
    auto r =
        testkit::fuzz({.name = "frame_stream", .folder = "apps/picdecode/fuzz", .run = frame_stream, .tokens = tokens});
    EXPECT_TRUE(r.ok) << r.failure;
}
