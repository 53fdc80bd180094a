// Discovery against a scripted kernel: each node answers VIDIOC_* as a driver would.
#include <cerrno>
#include <cstring>
#include <linux/videodev2.h>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "apps/cameracore/discovery/discovery.hpp"

namespace cameracore {
namespace {

// Answers VIDIOC_ENUM_FRAMEINTERVALS. An interval is seconds per frame, so the shortest is the
// fastest rate: {1, 25} means 25 frames per second. For a type other than discrete, answer() makes
// `fract` the lower end and fills in 1/1 s and 1/1000 s as the longest and the step.
struct Interval {
    std::uint32_t type = V4L2_FRMIVAL_TYPE_DISCRETE;
    v4l2_fract fract{};  // the discrete one, or a range's shortest
};

struct Frame_Size {
    std::uint32_t type = V4L2_FRMSIZE_TYPE_DISCRETE;
    std::uint32_t w = 0, h = 0;              // discrete
    std::uint32_t min_w = 0, max_w = 0, min_h = 0, max_h = 0;  // a range
};

struct Pixel_Format {
    std::uint32_t code = 0;
    std::vector<Frame_Size> sizes;
    std::vector<Interval> intervals;  // the same for every size
};

// The defaults describe a working webcam with no formats, so a test names only the fields in which
// its node differs.
struct Node {
    std::string driver = "uvcvideo", card = "Webcam";
    // V4L2_CAP_DEVICE_CAPS states that device_caps is filled in. A node without that flag is
    // judged by this field alone.
    std::uint32_t caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_DEVICE_CAPS;
    std::uint32_t device_caps = V4L2_CAP_VIDEO_CAPTURE;
    std::vector<Pixel_Format> formats;
    bool interrupt_once = false;  // the first call fails with EINTR
};

// The state behind the scripted calls. The lambdas that sys() hands out keep `this`, so the Kernel
// must outlive the Sys and stay where it is while one is in use.
struct Kernel {
    std::map<std::string, Node> nodes;
    std::map<int, std::string> open_fds;
    // Numbers are never reused, so an ioctl on a closed descriptor finds no entry and
    // open_fds.at() throws instead of reaching another node.
    int next_fd = 3;
    int opens = 0, closes = 0;

    Sys sys() {
        return Sys{
            .exists = [this](const std::string& p) { return nodes.contains(p); },
            .open = [this](const std::string& p) {
                ++opens;
                open_fds[next_fd] = p;
                return next_fd++;
            },
            .ioctl = [this](int fd, unsigned long req, void* arg) { return answer(nodes.at(open_fds.at(fd)), req, arg); },
            .close = [this](int fd) {
                // Counted even for a descriptor that isn't open: closing twice leaves open_fds
                // empty but makes closes differ from opens.
                ++closes;
                open_fds.erase(fd);
            },
        };
    }

    static int fail(int e) {
        errno = e;
        return -1;
    }

    // The pointer leads into the node's own vector and holds only while its formats stay
    // unchanged; a code the node doesn't list gives nullptr.
    static const Pixel_Format* find(const Node& n, std::uint32_t code) {
        for (const auto& f : n.formats)
            if (f.code == code) return &f;
        return nullptr;
    }

    // Plays one ioctl: fills `arg` and returns 0, or returns -1 with errno set. The enumerations
    // are stateless, the caller counting the index up from 0 until EINVAL.
    static int answer(Node& n, unsigned long req, void* arg) {
        // The flag is cleared before failing, so the same request succeeds when repeated. It hits
        // whichever request comes first, whatever it is.
        if (n.interrupt_once) {
            n.interrupt_once = false;
            return fail(EINTR);
        }
        if (req == VIDIOC_QUERYCAP) {
            auto* c = static_cast<v4l2_capability*>(arg);
            // Copies at most the field's size and adds no NUL: a shorter name ends properly only
            // if the caller zeroed the struct, and one that fills the field has no terminator at
            // all.
            std::memcpy(c->driver, n.driver.data(), std::min(n.driver.size(), sizeof c->driver));
            std::memcpy(c->card, n.card.data(), std::min(n.card.size(), sizeof c->card));
            c->capabilities = n.caps;
            c->device_caps = n.device_caps;
            return 0;
        }
        if (req == VIDIOC_ENUM_FMT) {
            auto* d = static_cast<v4l2_fmtdesc*>(arg);
            // EINVAL past the last entry is how V4L2 ends an enumeration: with three formats,
            // indexes 0 to 2 answer and 3 fails.
            if (d->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || d->index >= n.formats.size()) return fail(EINVAL);
            d->pixelformat = n.formats[d->index].code;
            return 0;
        }
        if (req == VIDIOC_ENUM_FRAMESIZES) {
            auto* e = static_cast<v4l2_frmsizeenum*>(arg);
            const Pixel_Format* f = find(n, e->pixel_format);
            if (!f || e->index >= f->sizes.size()) return fail(EINVAL);
            const Frame_Size& s = f->sizes[e->index];
            e->type = s.type;
            // The discrete and stepwise members share a union, so only the one that matches `type`
            // may be filled in.
            if (s.type == V4L2_FRMSIZE_TYPE_DISCRETE) e->discrete = {s.w, s.h};
            else e->stepwise = {s.min_w, s.max_w, 16, s.min_h, s.max_h, 16};
            return 0;
        }
        if (req == VIDIOC_ENUM_FRAMEINTERVALS) {
            auto* e = static_cast<v4l2_frmivalenum*>(arg);
            const Pixel_Format* f = find(n, e->pixel_format);
            // The width and height asked for are not looked at, as a format's intervals hold for
            // all its sizes.
            if (!f || e->index >= f->intervals.size()) return fail(EINVAL);
            const Interval& i = f->intervals[e->index];
            e->type = i.type;
            if (i.type == V4L2_FRMIVAL_TYPE_DISCRETE) e->discrete = i.fract;
            else e->stepwise = {i.fract, {1, 1}, {1, 1000}};
            return 0;
        }
        // ENOTTY is the usual errno for a request that a device doesn't know.
        return fail(ENOTTY);
    }
};

Frame_Size discrete(std::uint32_t w, std::uint32_t h) { return {.w = w, .h = h}; }
Interval every(std::uint32_t num, std::uint32_t den) { return {.fract = {num, den}}; }

// The range runs from 320x240 to 1280x960, so 1280x720 lies on its upper width and shows that the
// bounds are inclusive. The shortest interval, 1/25 s, gives both modes 25.
TEST(Discovery, StepwiseCameraGetsTheCommonSizesInItsRangeAtTheirFastestRate) {
    Kernel k;
    k.nodes["/dev/video0"] = Node{
        .card = "Range Cam",
        .formats = {{.code = V4L2_PIX_FMT_YUYV,
                     .sizes = {{.type = V4L2_FRMSIZE_TYPE_STEPWISE, .min_w = 320, .max_w = 1280, .min_h = 240, .max_h = 960}},
                     .intervals = {{.type = V4L2_FRMIVAL_TYPE_STEPWISE, .fract = {1, 25}}}}}};
    auto devs = devices_list(k.sys(), std::nullopt);
    ASSERT_EQ(devs.size(), 1u);
    EXPECT_EQ(devs[0].name, "Range Cam");
    EXPECT_EQ(devs[0].path, "/dev/video0");
    std::vector<Mode> want{{Format::YUYV, 640, 480, 25.0f}, {Format::YUYV, 1280, 720, 25.0f}};
    EXPECT_EQ(devs[0].modes, want);
}

// The expected order is the driver's own, not sorted by quality. The grey format between the other
// two yields no mode, which leaves three.
TEST(Discovery, FormatsAndSizesInOrderWithTheFastestDiscreteRate) {
    Kernel k;
    k.nodes["/dev/video2"] = Node{
        .formats = {
            {.code = V4L2_PIX_FMT_MJPEG,
             .sizes = {discrete(1920, 1080), discrete(1280, 720)},
             .intervals = {every(1, 15), every(1001, 30000), every(1, 5)}},
            {.code = v4l2_fourcc('G', 'R', 'E', 'Y'), .sizes = {discrete(640, 480)}, .intervals = {every(1, 30)}},
            {.code = V4L2_PIX_FMT_YUYV, .sizes = {discrete(640, 480)}, .intervals = {every(0, 30), every(0, 1)}},
        }};
    auto devs = devices_list(k.sys(), "");
    ASSERT_EQ(devs.size(), 1u);
    ASSERT_EQ(devs[0].modes.size(), 3u);
    EXPECT_EQ(devs[0].modes[0].format, Format::MJPEG);
    EXPECT_EQ(devs[0].modes[0].w, 1920);
    // 1001/30000 s is the shortest of the three intervals, about 29.97 per second against 15 and
    // 5. It stands in the middle, so taking the first or the last would fail here.
    EXPECT_NEAR(devs[0].modes[0].fps, 29.97f, 0.01f);
    EXPECT_EQ(devs[0].modes[1].h, 720);
    // Intervals whose numerator is 0 give no rate: the mode gets 30.
    EXPECT_EQ(devs[0].modes[2], (Mode{Format::YUYV, 640, 480, 30.0f}));
}

TEST(Discovery, LoopbackMetadataAndModelessNodesAreLeftOutAndEveryNodeIsClosed) {
    Kernel k;
    Pixel_Format yuyv{.code = V4L2_PIX_FMT_YUYV, .sizes = {discrete(640, 480)}, .intervals = {every(1, 30)}};
    // Listed only if the call that fails with EINTR is repeated rather than taken as a dead node.
    k.nodes["/dev/video0"] = Node{.card = "Real", .formats = {yuyv}, .interrupt_once = true};
    // `caps` still claims video capture by default, so this node is dropped only when device_caps
    // takes precedence.
    k.nodes["/dev/video1"] = Node{.card = "Metadata", .device_caps = V4L2_CAP_META_CAPTURE, .formats = {yuyv}};
    k.nodes["/dev/video3"] = Node{.driver = "v4l2 loopback", .card = "Loop", .formats = {yuyv}};
    // The device can capture, but its one format gives no mode, and a camera without modes isn't
    // listed.
    k.nodes["/dev/video4"] = Node{.card = "Greys only",
                                  .formats = {{.code = v4l2_fourcc('G', 'R', 'E', 'Y'), .sizes = {discrete(640, 480)}}}};
    // Without V4L2_CAP_DEVICE_CAPS the capabilities field itself counts.
    k.nodes["/dev/video63"] = Node{.card = "Old driver", .caps = V4L2_CAP_VIDEO_CAPTURE, .device_caps = 0, .formats = {yuyv}};
    // Same formats as the node at 63, which is found: the scan ends between the two numbers.
    k.nodes["/dev/video64"] = Node{.card = "Beyond", .formats = {yuyv}};
    // The prefix is matched by case, so this value still scans the devices.
    auto devs = devices_list(k.sys(), "LAVFI:testsrc2");
    std::vector<std::string> names;
    for (const auto& d : devs) names.push_back(d.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Real", "Old driver"}));
    // Covers the rejected nodes too: each one that was opened for a look must be closed again.
    EXPECT_EQ(k.opens, k.closes);
    EXPECT_TRUE(k.open_fds.empty());
}

// Only the exact "none" and the prefix "lavfi:" with its colon are special. Anything else, unset
// and empty included, scans.
TEST(Discovery, TheSourceVariableTable) {
    struct Case {
        std::optional<std::string_view> value;
        Source_Kind kind;
    } cases[] = {
        {std::nullopt, Source_Kind::Scan}, {"", Source_Kind::Scan},     {"none", Source_Kind::None},
        {"None", Source_Kind::Scan},       {"lavfi:", Source_Kind::Test}, {"lavfi:testsrc2=size=1280x720:rate=30", Source_Kind::Test},
        {"lavfi", Source_Kind::Scan},      {"LAVFI:testsrc2", Source_Kind::Scan},
    };
    for (const auto& c : cases) EXPECT_EQ(source_kind(c.value), c.kind) << (c.value ? *c.value : "(unset)");
}

TEST(Discovery, TestSourceIsOneCameraAndNoneIsNoCameraWhateverIsPlugged) {
    Kernel k;
    k.nodes["/dev/video0"] = Node{.formats = {{.code = V4L2_PIX_FMT_MJPEG, .sizes = {discrete(640, 480)}}}};
    EXPECT_TRUE(devices_list(k.sys(), "none").empty());
    auto devs = devices_list(k.sys(), "lavfi:");
    ASSERT_EQ(devs.size(), 1u);
    EXPECT_EQ(devs[0].path, "lavfi:");
    EXPECT_EQ(devs[0].name, "Test camera");
    EXPECT_EQ(devs[0].modes, (std::vector<Mode>{{Format::Other, 1280, 720, 30.0f}}));
    // Neither value may touch a device: opening one could disturb a camera in use.
    EXPECT_EQ(k.opens, 0);
}

// The 'x' after the NUL must not show up, and the full array has no terminator, so reading on past
// its four bytes would be an error.
TEST(Discovery, CstrStopsAtTheFirstNulOrTakesTheWholeField) {
    unsigned char padded[8] = {'c', 'a', 'm', 0, 'x', 0, 0, 0};
    unsigned char full[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(cstr(padded), "cam");
    EXPECT_EQ(cstr(full), "abcd");
}

}  // namespace
}  // namespace cameracore
