// The window-capture encoder against an in-test compositor socket that answers the
// capture messages with memory files: its arguments and sizes, the subscription and
// its fallback to polling, descriptors never left open, and the real program up to the
// render node (there is no VAAPI here).
#include <fcntl.h>
#include <gbm.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "apps/compipc/frame.hpp"
#include "apps/tanvo-wincap/wincap.hpp"
#include "testkit/testkit.hpp"

namespace wincap {
namespace {

namespace fs = std::filesystem;

// A compositor socket: each connection's requests are handed to `answer` (type, payload,
// the connection), and what was asked is kept.
struct Comp {
    testkit::Temp_Dir dir{"wincap"};
    std::string path = (dir.path / "tanvo-ipc-1.sock").string();
    int listener = -1;
    std::thread thread;
    std::atomic<bool> stop{false};
    std::mutex mu;
    std::vector<std::string> asked;  // "TYPE PAYLOAD"
    std::function<void(std::uint32_t, const std::string&, int)> answer;

    explicit Comp(std::function<void(std::uint32_t, const std::string&, int)> a) : answer(std::move(a)) {
        listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, path.c_str());
        EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(::listen(listener, 8), 0);
        thread = std::thread([this] { serve(); });
    }
    ~Comp() {
        stop = true;
        ::shutdown(listener, SHUT_RDWR);
        thread.join();
        ::close(listener);
    }
    void serve() {
        std::vector<std::thread> conns;
        for (;;) {
            int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) break;
            conns.emplace_back([this, fd] {
                for (;;) {
                    char h[compipc::header_size];
                    if (::recv(fd, h, sizeof h, MSG_WAITALL) != ssize_t(sizeof h)) break;
                    auto head = compipc::decode_header(h, compipc::max_request);
                    if (!head) break;
                    std::string payload(head->length, '\0');
                    if (head->length &&
                        ::recv(fd, payload.data(), payload.size(), MSG_WAITALL) != ssize_t(head->length))
                        break;
                    {
                        std::lock_guard lock(mu);
                        asked.push_back(std::to_string(head->type) + " " + payload);
                    }
                    answer(head->type, payload, fd);
                }
                ::close(fd);
            });
        }
        for (auto& t : conns) t.join();
    }
    std::vector<std::string> requests() {
        std::lock_guard lock(mu);
        return asked;
    }
};

// A picture's description as the compositor writes it.
std::string picture_json(int w, int h, std::uint32_t format, int planes, std::uint32_t stride, bool push,
                         long long t_ns = 1000000000, std::uint64_t modifier = 72057594037927935ull) {
    std::string s = "{\"ok\":true,\"w\":" + std::to_string(w) + ",\"h\":" + std::to_string(h) +
                    ",\"format\":" + std::to_string(format) + ",\"modifier\":" + std::to_string(modifier) +
                    ",\"planes\":" + std::to_string(planes);
    s += push ? ",\"t_ns\":" + std::to_string(t_ns) + ",\"seq\":0" : std::string(",\"present_ns\":0");
    s += ",\"offset\":[";
    for (int i = 0; i < planes; ++i) s += (i ? ",0" : "0");
    s += "],\"stride\":[";
    for (int i = 0; i < planes; ++i) s += (i ? "," : "") + std::to_string(stride);
    return s + "]}";
}

void send_picture(int fd, std::uint32_t type, const std::string& body, int descriptors) {
    std::vector<int> fds;
    for (int i = 0; i < descriptors; ++i) {
        int m = ::memfd_create("plane", MFD_CLOEXEC);
        EXPECT_EQ(::ftruncate(m, 4096), 0);
        fds.push_back(m);
    }
    EXPECT_TRUE(testkit::send_with_fds(fd, compipc::encode(type, body), fds));
    for (int m : fds) ::close(m);
}

void reply(int fd, std::uint32_t type, const std::string& body) {
    std::string f = compipc::encode(type, body);
    EXPECT_EQ(::send(fd, f.data(), f.size(), MSG_NOSIGNAL), ssize_t(f.size()));
}

constexpr std::uint32_t xr24 = 0x34325258, nv12 = 0x3231564e;

fs::path wincap_path() {
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin" / "tanvo-wincap";
}

testkit::Run_Result wincap_run(const Comp& comp, std::vector<std::string> args) {
    args.insert(args.begin(), wincap_path().string());
    return testkit::run(args, {"TANVOSOCK=" + comp.path, "ZVO_RENDER_NODE=/dev/dri/renderD199"});
}

TEST(Wincap, UsageWithTooFewArguments) {
    for (std::vector<std::string> args : {std::vector<std::string>{}, {"5"}, {"--dump", "5"}}) {
        args.insert(args.begin(), wincap_path().string());
        auto r = testkit::run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.output, "wincap: " + std::string(usage) + "\n");
    }
}

TEST(Wincap, RatesAndSizes) {
    EXPECT_EQ(subscription_rate(0), 60);
    EXPECT_EQ(subscription_rate(-3), 60);
    EXPECT_EQ(subscription_rate(30), 60);
    EXPECT_EQ(subscription_rate(200), 240);
    EXPECT_EQ(subscription_rate(1 << 30), 240);
    EXPECT_EQ(output_size(1920, 1080, 720), (Size{1280, 720}));
    EXPECT_EQ(output_size(1920, 1080, 721), (Size{1280, 720})) << "an odd height is made even";
    EXPECT_EQ(output_size(1920, 1080, 1080), (Size{1920, 1080}));
    EXPECT_EQ(output_size(1920, 1080, 0), (Size{1920, 1080}));
    EXPECT_EQ(output_size(100, 1000, 10), (Size{16, 10})) << "at least 16 wide";
    EXPECT_EQ(coded_width(1900, 7680), 1920);
    EXPECT_EQ(coded_width(1920, 7680), 1920);
    EXPECT_EQ(coded_width(1920, 0), 1920);
    EXPECT_STREQ(drm_to_sw(xr24), "bgr0");
    EXPECT_STREQ(drm_to_sw(0x34325241), "bgra");
    EXPECT_EQ(drm_to_sw(nv12), nullptr);
    auto a =
        parse_args(7, std::array<const char*, 7>{"tanvo-wincap", "9", "/tmp/o.mkv", "2.5", "0", "720", "av1"}.data());
    ASSERT_TRUE(a);
    EXPECT_EQ(a->window, 9u);
    EXPECT_DOUBLE_EQ(a->seconds, 2.5);
    EXPECT_EQ(a->codec, "av1");
}

TEST(Wincap, RepliesRead) {
    Dmabuf d;
    EXPECT_TRUE(parse_dmabuf_json(picture_json(1900, 1080, xr24, 1, 7680, true, 77), d));
    EXPECT_EQ(d.w, 1900);
    EXPECT_EQ(d.stride[0], 7680u);
    EXPECT_EQ(d.modifier, 72057594037927935ull);
    EXPECT_EQ(d.t_ns, 77);
    for (const char* bad : {"{\"ok\":false}", "{\"gone\":true}", "{\"ok\":true,\"w\":0,\"h\":5,\"planes\":1}",
                            "{\"ok\":true,\"w\":5,\"h\":5,\"planes\":5}", "[[[[[[[[[[[[", "not json", ""})
        EXPECT_FALSE(parse_dmabuf_json(bad, d)) << bad;
    EXPECT_TRUE(parse_dmabuf_json("{\"ok\":1,\"w\":5,\"h\":5,\"planes\":1}", d));
}

// An answer with more descriptors than planes is refused and leaves none open; one with
// exactly its planes keeps them until the picture is let go.
TEST(Wincap, DescriptorsNeverLeftOpen) {
    int before = testkit::open_fd_count();
    {
        std::atomic<int> sent{6};
        Comp comp([&](std::uint32_t type, const std::string&, int fd) {
            send_picture(fd, type, picture_json(64, 36, xr24, 2, 256, false), sent);
        });
        auto refused = fetch_dmabuf(comp.path, 5);
        EXPECT_FALSE(refused) << "six descriptors for two planes";
        sent = 1;
        EXPECT_FALSE(fetch_dmabuf(comp.path, 5)) << "one descriptor for two planes";
        sent = 12;  // more than the control space: cut short
        EXPECT_FALSE(fetch_dmabuf(comp.path, 5));
        sent = 2;
        auto d = fetch_dmabuf(comp.path, 5);
        ASSERT_TRUE(d);
        EXPECT_GE(d->fd[0], 0);
        EXPECT_GE(d->fd[1], 0);
        EXPECT_EQ(d->fd[2], -1);
        close_fds(*d);
        EXPECT_EQ(comp.requests().back(), "7 5");
    }
    EXPECT_EQ(testkit::open_fd_count(), before);
}

TEST(Wincap, PushFramesRead) {
    int before = testkit::open_fd_count();
    {
        Comp comp([](std::uint32_t type, const std::string&, int fd) {
            if (type != 8) return;
            reply(fd, 8, "{\"ok\":true}");
            send_picture(fd, 9, picture_json(64, 36, xr24, 1, 256, true, 5), 1);
            send_picture(fd, 9, picture_json(64, 36, xr24, 1, 256, true, 6), 3);  // extra descriptors
            reply(fd, 9, "{\"gone\":true}");
        });
        Dmabuf first;
        auto c = cap_subscribe(comp.path, 5, 60, first);
        ASSERT_TRUE(c) << c.error();
        EXPECT_EQ(first.t_ns, 5);
        EXPECT_GE(first.fd[0], 0);
        close_fds(first);
        Dmabuf d;
        EXPECT_EQ(read_push_frame(*c, d, 2000), Push::Failed) << "three descriptors for one plane";
        EXPECT_EQ(read_push_frame(*c, d, 2000), Push::Failed) << "the window is gone";
        EXPECT_EQ(read_push_frame(*c, d, 50), Push::Timed_Out);
        EXPECT_EQ(comp.requests(), (std::vector<std::string>{"8 5 60"}));
    }
    EXPECT_EQ(testkit::open_fd_count(), before);
}

// The real program: the mode it settles on, the rate it subscribes at and the size it
// would encode, up to the render node that has no VAAPI.
TEST(Wincap, RunsUpToTheRenderNode) {
    struct Case {
        std::vector<std::string> args;
        bool refuse;
        std::string subscribe, mode, scaled;
    };
    const Case cases[] = {
        {{"5", "out.mkv", "1", "200", "720"},
         false,
         "8 5 240",
         "push-capture (latest-per-slot)",
         "wincap: downscaling 1920x1080 -> 1280x720\n"},
        {{"5", "out.mkv", "1", "0"}, false, "8 5 60", "push-capture (latest-per-slot)", ""},
        {{"5", "out.mkv"}, true, "8 5 60", "poll", ""},
    };
    for (const auto& c : cases) {
        Comp comp([&](std::uint32_t type, const std::string&, int fd) {
            if (type == 8 && c.refuse) reply(fd, 8, "{\"ok\":false}");
            if (type == 8 && !c.refuse) {
                reply(fd, 8, "{\"ok\":true}");
                send_picture(fd, 9, picture_json(1920, 1080, xr24, 1, 7680, true), 1);
            }
            if (type == 7) send_picture(fd, 7, picture_json(1920, 1080, xr24, 1, 7680, false), 1);
        });
        auto r = wincap_run(comp, c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(comp.requests().front(), c.subscribe);
        std::string want = "wincap: " + c.mode +
                           " mode, window 5 -> 1920x1080 fourcc=0x34325258 modifier=0x00ffffffffffffff planes=1\n" +
                           c.scaled + "wincap: render node /dev/dri/renderD199\n" +
                           "wincap: no VAAPI on /dev/dri/renderD199 — window capture is unavailable on this GPU\n";
        EXPECT_TRUE(r.output.starts_with(want)) << r.output;
        EXPECT_NE(r.output.find("wincap: create DRM device: "), std::string::npos) << r.output;
    }
}

TEST(Wincap, NoFirstFrameFallsBackToPolling) {
    Comp comp([](std::uint32_t type, const std::string&, int fd) {
        if (type == 8) reply(fd, 8, "{\"ok\":true}");  // and then nothing
        if (type == 7) send_picture(fd, 7, picture_json(640, 480, xr24, 1, 2560, false), 1);
    });
    auto r = wincap_run(comp, {"5", "out.mkv"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.output.starts_with("wincap: poll mode, window 5 -> 640x480")) << r.output;
    EXPECT_EQ(comp.requests(), (std::vector<std::string>{"8 5 60", "7 5"}));
}

TEST(Wincap, RefusedPictures) {
    struct Case {
        std::uint32_t format;
        bool window_known;
        std::string text;
    };
    const Case cases[] = {
        {nv12, true, "wincap: unsupported source format (only ARGB/XRGB/ABGR/XBGR 8888 for now)\n"},
        {xr24, false, "wincap: could not fetch the window's dma-buf (window id? comp too old?)\n"},
    };
    for (const auto& c : cases) {
        Comp comp([&](std::uint32_t type, const std::string&, int fd) {
            if (!c.window_known) return reply(fd, type, "{\"ok\":false}");
            if (type == 7) send_picture(fd, 7, picture_json(64, 36, c.format, 1, 256, false), 1);
            if (type == 8) reply(fd, 8, "{\"ok\":false}");
        });
        auto r = wincap_run(comp, {"--dump", "5", (comp.dir.path / "raw").string()});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.output.ends_with(c.text)) << r.output;
        EXPECT_EQ(comp.requests(), (std::vector<std::string>{"7 5"})) << "dump mode does not subscribe";
    }
}

// A whole recording, where the machine has a render node: a GBM buffer of the test's own
// handed over as the window's picture, encoded for a second into a file ffprobe reads.
TEST(Wincap, EncodesWhereARenderNodeExists) {
    std::string node;
    for (int i = 128; i < 136 && node.empty(); ++i)
        if (fs::exists("/dev/dri/renderD" + std::to_string(i))) node = "/dev/dri/renderD" + std::to_string(i);
    if (node.empty()) GTEST_SKIP() << "no DRM render node here: full encoding needs VAAPI on one";
    int card = ::open(node.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(card, 0);
    gbm_device* gbm = gbm_create_device(card);
    ASSERT_NE(gbm, nullptr);
    gbm_bo* bo = gbm_bo_create(gbm, 320, 240, GBM_FORMAT_XRGB8888, GBM_BO_USE_LINEAR | GBM_BO_USE_RENDERING);
    ASSERT_NE(bo, nullptr);
    int plane = gbm_bo_get_fd(bo);
    std::string body = picture_json(320, 240, xr24, 1, gbm_bo_get_stride(bo), false, 0, gbm_bo_get_modifier(bo));
    {
        Comp comp([&](std::uint32_t type, const std::string&, int fd) {
            if (type == 8) return reply(fd, 8, "{\"ok\":false}");
            EXPECT_TRUE(testkit::send_with_fds(fd, compipc::encode(7, body), {plane}));
        });
        auto out = comp.dir.path / "out.mkv";
        auto r = testkit::run({wincap_path().string(), "5", out.string(), "1", "10"},
                              {"TANVOSOCK=" + comp.path, "ZVO_RENDER_NODE=" + node});
        if (r.output.find("no VAAPI on") != std::string::npos ||
            r.output.find("no usable VAAPI encoder") != std::string::npos)
            GTEST_SKIP() << node << " has no VAAPI encoding: " << r.output;
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find("wincap: encoded "), std::string::npos) << r.output;
        auto probe = testkit::run({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                   "stream=width,height,nb_read_frames", "-of", "csv=p=0", out.string()});
        EXPECT_EQ(probe.status, 0) << probe.output;
        EXPECT_TRUE(probe.output.starts_with("320,240,")) << probe.output;
    }
    ::close(plane);
    gbm_bo_destroy(bo);
    gbm_device_destroy(gbm);
    ::close(card);
}

}  // namespace
}  // namespace wincap
