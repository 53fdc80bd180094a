// Captures as the compositor hands them over, against a server in the test that sends what
// the compositor never does; the windows that can be picked; the frozen screens read back.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <thread>

#include "apps/compipc/frame.hpp"
#include "apps/veska_shot/capture/capture.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace capture_test {

namespace {

using namespace veska_shot;

int open_fds() {
    int n = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// What the server answers to one capture request.
struct Reply {
    std::string json;
    std::uint64_t memfd_bytes = 0;   // 0: no descriptor
    int extra_fds = 0;               // more descriptors in the same message
    std::size_t first_send = 0;      // bytes of the frame sent before a pause (0: all at once)
    std::vector<std::uint8_t> rows;  // the memory file's leading bytes
};

// One connection answered with `reply` on a socket of its own, named by TANVOSOCK.
struct Server {
    testkit::Temp_Dir dir;
    std::string path = (dir.path / "ipc.sock").string();
    int listener = -1;
    std::thread thread;
    testkit::Env_Guard env{"TANVOSOCK", path};
    std::string asked;

    explicit Server(Reply reply) {
        listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
        EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(::listen(listener, 1), 0);
        thread = std::thread([this, reply = std::move(reply)] { serve(reply); });
    }
    // The connection served; what it was asked is then in `asked`.
    void finish() {
        if (thread.joinable()) thread.join();
    }
    ~Server() {
        finish();
        ::close(listener);
    }
    void serve(const Reply& r) {
        int c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) return;
        char h[compipc::header_size];
        if (::recv(c, h, sizeof h, MSG_WAITALL) == ssize_t(sizeof h)) {
            auto head = compipc::decode_header(h, compipc::max_request);
            asked.resize(head ? head->length : 0);
            if (!asked.empty()) ::recv(c, asked.data(), asked.size(), MSG_WAITALL);
        }
        std::vector<int> fds;
        if (r.memfd_bytes) {
            int m = ::memfd_create("shot-test", MFD_CLOEXEC);
            EXPECT_EQ(::ftruncate(m, off_t(r.memfd_bytes)), 0);
            if (!r.rows.empty()) {
                EXPECT_EQ(::pwrite(m, r.rows.data(), r.rows.size(), 0), ssize_t(r.rows.size()));
            }
            fds.push_back(m);
        }
        for (int i = 0; i < r.extra_fds; ++i) fds.push_back(::memfd_create("extra", MFD_CLOEXEC));
        const std::string frame = compipc::encode(comp::ZVO_MSG_CAPTURE, r.json);
        const std::size_t first = r.first_send ? r.first_send : frame.size();
        iovec iov{const_cast<char*>(frame.data()), first};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 8)]{};
        msghdr m{};
        m.msg_iov = &iov;
        m.msg_iovlen = 1;
        if (!fds.empty()) {
            m.msg_control = control;
            m.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
            cmsghdr* cm = CMSG_FIRSTHDR(&m);
            cm->cmsg_level = SOL_SOCKET;
            cm->cmsg_type = SCM_RIGHTS;
            cm->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
            std::memcpy(CMSG_DATA(cm), fds.data(), sizeof(int) * fds.size());
        }
        EXPECT_EQ(::sendmsg(c, &m, MSG_NOSIGNAL), ssize_t(first));
        if (first < frame.size()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ::send(c, frame.data() + first, frame.size() - first, MSG_NOSIGNAL);
        }
        for (int f : fds) ::close(f);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ::close(c);
    }
};

std::string reply_json(int w, int h, int stride, std::size_t pad = 0) {
    return "{\"ok\":true,\"kind\":\"shm\",\"w\":" + std::to_string(w) + ",\"h\":" + std::to_string(h) +
           ",\"stride\":" + std::to_string(stride) + "}" + std::string(pad, ' ');
}

TEST(Shot_Capture, RowsAreRepackedAndBadRepliesRefusedWithoutASignal) {
    // Rows of 3 pixels in a stride of 16 bytes: the fourth pixel of each row is padding.
    std::vector<std::uint8_t> rows(16 * 2, 0xEE);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            for (int k = 0; k < 4; ++k) rows[std::size_t(y * 16 + x * 4 + k)] = std::uint8_t(y * 100 + x * 10 + k);
    struct Case {
        const char* what;
        Reply reply;
        bool ok;
    };
    const Case cases[] = {
        {"rows repacked", {reply_json(3, 2, 16), 32, 0, 0, rows}, true},
        {"a reply longer than the first read", {reply_json(3, 2, 16, 200'000), 32, 0, 20, rows}, true},
        {"extra descriptors closed", {reply_json(3, 2, 16), 32, 3, 0, rows}, true},
        {"stride below 4 w", {reply_json(3, 2, 8), 32, 0, 0, rows}, false},
        {"memory file shorter than h x stride", {reply_json(3, 2, 16), 20, 0, 0, {}}, false},
        {"no descriptor", {reply_json(3, 2, 16), 0, 0, 0, {}}, false},
        {"refused", {"{\"ok\":false}", 0, 0, 0, {}}, false},
        {"not JSON", {"{\"ok\":tr", 32, 0, 0, {}}, false},
    };
    for (const Case& c : cases) {
        const int before = open_fds();
        std::expected<compipc::Picture, compipc::Failure> pic;
        std::string asked;
        {
            Server server(c.reply);
            pic = capture("out HEADLESS-1 0");
            server.finish();
            asked = server.asked;
        }
        EXPECT_EQ(asked, "out HEADLESS-1 0") << c.what;
        EXPECT_EQ(open_fds(), before) << c.what << ": every descriptor that came is closed";
        ASSERT_EQ(pic.has_value(), c.ok) << c.what;
        if (!c.ok) continue;
        ASSERT_EQ(pic->w, 3);
        ASSERT_EQ(pic->h, 2);
        ASSERT_EQ(pic->px.size(), 3u * 2 * 4) << c.what;
        EXPECT_EQ(pic->at(2, 1), (std::array<int, 4>{120, 121, 122, 123})) << c.what;
        EXPECT_EQ(pic->at(0, 1), (std::array<int, 4>{100, 101, 102, 103})) << c.what;
    }
}

Window_Entry win(std::uint32_t id, Rect r, int ws = 1) {
    Window_Entry w;
    w.id = id;
    w.rect = r;
    w.ws = ws;
    return w;
}

TEST(Shot_Capture, WindowsHiddenOrMostlyCoveredCannotBePicked) {
    std::vector<Window_Entry> list = {
        win(1, {0, 0, 90, 100}),      // in front
        win(2, {0, 0, 100, 100}),     // 90 % behind 1: dropped
        win(3, {200, 0, 100, 100}),   // 80 % behind 4's rect: kept (4 is listed later)
        win(4, {220, 0, 100, 100}),   // 80 % behind 3
        win(5, {500, 0, 50, 50}),     // minimised
        win(6, {600, 0, 50, 50}),     // kept off the taskbar
        win(7, {700, 0, 50, 50}, 2),  // on a hidden workspace
        win(8, {800, 0, 0, 50}),      // no size
    };
    list[4].minimized = true;
    list[5].skip = true;
    const std::vector<int> shown = {1};
    std::vector<Win> got = pickable(list, shown);
    std::vector<std::uint32_t> ids;
    for (const Win& w : got) ids.push_back(w.id);
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{1, 3, 4}));
    // With no workspace shown, none is filtered out for its workspace.
    got = pickable(std::span(list).subspan(6, 1), {});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].id, 7u);
}

TEST(Shot_Capture, ListsAreReadAndWindowsFoundByNameOrFocus) {
    auto list = parse_windows(
        R"([{"id":4,"skip":false,"app_id":"term","title":"edit","ws":1,"focused":false,"minimized":false,"rect":{"x":10,"y":20,"width":300,"height":200}},)"
        R"({"id":9,"skip":true,"app_id":"edit","title":"notes","ws":2,"focused":true,"minimized":true,"rect":{"x":0,"y":0,"width":5,"height":5}},)"
        R"({"id":0,"app_id":"no id"}, 7, {"id":-3}])");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].rect, (Rect{10, 20, 300, 200}));
    EXPECT_TRUE(list[1].skip && list[1].minimized && list[1].focused);
    EXPECT_EQ(list[1].ws, 2);
    struct Case {
        const char* query;
        std::optional<std::uint32_t> id;
    };
    for (Case c : {Case{"focused", 9}, Case{"--focused", 9}, Case{"edit", 4} /* a title listed first wins */,
                   Case{"term", 4}, Case{"notes", 9}, Case{"Term", std::nullopt}, Case{"", std::nullopt}})
        EXPECT_EQ(find_window(list, c.query), c.id) << c.query;
    EXPECT_EQ(visible_workspaces(R"([{"num":1,"visible":true},{"num":2,"visible":false},{"num":5,"visible":true}])"),
              (std::vector<int>{1, 5}));
    EXPECT_TRUE(parse_windows("not json").empty());
}

compipc::Picture solid(int w, int h, std::array<std::uint8_t, 4> c) {
    compipc::Picture p{w, h, {}};
    for (int i = 0; i < w * h; ++i) p.px.insert(p.px.end(), c.begin(), c.end());
    return p;
}

TEST(Shot_Capture, ACropAcrossScalesIsMadeAtTheLargestAndOffScreenPartsStayClear) {
    // A scale-1 screen of 100×100 units, and right of it a scale-2 screen whose still has
    // a red left column pair and blue elsewhere.
    Screen one{"A", {0, 0, 100, 100}, 1, solid(100, 100, {0, 200, 0, 10}), 0};
    compipc::Picture two = solid(200, 200, {0, 0, 255, 255});
    for (int y = 0; y < 200; ++y) two.px[std::size_t(y * 200) * 4] = 255, two.px[std::size_t(y * 200 + 1) * 4] = 255;
    Screen s2{"B", {100, 0, 100, 100}, 2, std::move(two), 0};
    std::vector<Screen> screens;
    screens.push_back(std::move(one));
    screens.push_back(std::move(s2));

    compipc::Picture p = crop(screens, {98, 10, 4, 3});
    ASSERT_EQ(p.w, 8);
    ASSERT_EQ(p.h, 6);
    // Units 98 and 99 of the scale-1 screen: each of its pixels repeated twice, made opaque.
    for (int x = 0; x < 4; ++x) EXPECT_EQ(p.at(x, 0), (std::array<int, 4>{0, 200, 0, 255})) << x;
    // Unit 100 is the scale-2 screen's first device pixels: both red ones, one each.
    EXPECT_EQ(p.at(4, 0)[0], 255);
    EXPECT_EQ(p.at(5, 0)[0], 255);
    EXPECT_EQ(p.at(6, 0), (std::array<int, 4>{0, 0, 255, 255}));

    // Partly below every screen: those rows transparent.
    p = crop(screens, {10, 98, 2, 4});
    ASSERT_EQ(p.w, 2);
    ASSERT_EQ(p.h, 4);
    EXPECT_EQ(p.at(0, 1), (std::array<int, 4>{0, 200, 0, 255}));
    EXPECT_EQ(p.at(0, 2), (std::array<int, 4>{0, 0, 0, 0}));

    EXPECT_EQ(pixel_at(screens, 150.5f, 3), (std::array<std::uint8_t, 3>{0, 0, 255}));
    EXPECT_EQ(pixel_at(screens, 3, 3), (std::array<std::uint8_t, 3>{0, 200, 0}));
    EXPECT_EQ(pixel_at(screens, 250, 3), std::nullopt);
}

}  // namespace

}  // namespace capture_test
