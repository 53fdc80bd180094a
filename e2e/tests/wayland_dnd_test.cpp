// The Wayland backend's drag and drop between two programs on the project's compositor:
// a press in one window starts a drag, the pointer carries it to the other window, and the
// release drops it there; the target reads the data from the source through the
// compositor and the source learns how the drop ended.
#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "e2e/tests/drive.hpp"
#include "e2e/tests/wayland_peer.hpp"
#include "platform/requests.hpp"

namespace wayland_dnd_test {

namespace {

namespace pf = platform;
using Clock = std::chrono::steady_clock;

struct Dnd_E2e : ::testing::Test {
    std::optional<e2e::Session> session;
    std::unique_ptr<comptest::Client> client;
    std::unique_ptr<comptest::Pointer> pointer;
    e2e::Wayland_Peer source, target;
    e2e::Window from, to;

    void SetUp() override {
        std::string error;
        session = e2e::start_session(error);
        ASSERT_TRUE(session) << error;
        client = comptest::connect(*session->comp);
        ASSERT_TRUE(client);
        pointer = comptest::virtual_pointer(*client, session->out_w, session->out_h);
        ASSERT_TRUE(pointer);
        // The compositor centres new windows, and a press raises its window: a wide source and a
        // tall target cross, so each keeps a part the other never covers.
        ASSERT_NO_FATAL_FAILURE(source.open_window(*session->comp, "dnd-source", {800, 100}));
        ASSERT_NO_FATAL_FAILURE(target.open_window(*session->comp, "dnd-target", {100, 500}));
        auto a = e2e::wait_window(*session, "dnd-source");
        auto b = e2e::wait_window(*session, "dnd-target");
        ASSERT_TRUE(a && b) << session->comp->log();
        from = *a;
        to = *b;
        ASSERT_TRUE(spot(from, to) && spot(to, from)) << "one window covers the other";
    }
    static bool inside(const e2e::Window& w, int x, int y) {
        return x >= w.x && x < w.x + w.w && y >= w.y && y < w.y + w.h;
    }
    // A point well inside `w` and outside `other`.
    static std::optional<std::pair<int, int>> spot(const e2e::Window& w, const e2e::Window& other) {
        for (int fy : {2, 1, 3})
            for (int fx : {2, 1, 3}) {
                int x = w.x + w.w * fx / 4, y = w.y + w.h * fy / 4;
                if (!inside(other, x, y)) return std::pair{x, y};
            }
        return std::nullopt;
    }
    // Pumps both programs (and the test's own client) for a while.
    void pump_all(int rounds = 5) {
        for (int i = 0; i < rounds; ++i) {
            source.pump(10);
            target.pump(10);
            client->roundtrip();
        }
    }
    // Pumps both programs (and the test's own client) until `pred` holds.
    template <class Pred>
    bool until(Pred pred, std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
        auto end = Clock::now() + deadline;
        while (!pred()) {
            if (Clock::now() > end) return false;
            source.pump(10);
            target.pump(10);
            client->roundtrip();
        }
        return true;
    }
    // Presses in the source window and starts a drag of `items` with the press's serial, over it.
    void pick_up(const std::vector<pf::Clip_Item>& items) {
        auto [x, y] = *spot(from, to);
        pointer->move_to(x, y);
        pointer->button(BTN_LEFT, true);
        ASSERT_TRUE(until([&] {
            for (const auto& e : source.log.all<pf::Ev_Pointer_Button>())
                if (e.pressed) return true;
            return false;
        })) << session->comp->log();
        std::uint32_t serial = 0;
        for (const auto& e : source.log.all<pf::Ev_Pointer_Button>())
            if (e.pressed) serial = e.serial;
        ASSERT_TRUE(source.b->drag_start(*source.b, source.window, items, serial, nullptr));
        pf::wayland::flush(source.state());
        // The pointer is another client's, so its motion can reach the compositor before the drag
        // does: it stays over the source window, nudged, until the source hears the drag enter.
        auto end = Clock::now() + std::chrono::seconds(20);
        for (int i = 0; source.log.all<pf::Ev_Drag_Enter>().empty(); ++i) {
            ASSERT_LT(Clock::now(), end) << session->comp->log();
            pointer->move_to(x + 1 + i % 2, y);
            pump_all(1);
        }
    }
    // Moves the pointer from the source window over the target window in a few steps.
    void carry_over() {
        auto [x0, y0] = *spot(from, to);
        auto [x1, y1] = *spot(to, from);
        for (int step = 1; step <= 4; ++step) {
            pointer->move_to(x0 + (x1 - x0) * step / 4, y0 + (y1 - y0) * step / 4);
            pump_all();
        }
    }
};

TEST_F(Dnd_E2e, TextDraggedFromOneProgramIsDroppedAndReadInTheOther) {
    std::string words = "dragged across programs ✓";
    std::vector<pf::Clip_Item> items{{"text/plain;charset=utf-8", {words.begin(), words.end()}, nullptr},
                                     {"text/uri-list", {'f', 'i', 'l', 'e', ':', '/', '/', '/', 'x'}, nullptr}};
    ASSERT_NO_FATAL_FAILURE(pick_up(items));
    carry_over();
    ASSERT_TRUE(until([&] { return !target.log.all<pf::Ev_Drag_Enter>().empty(); })) << session->comp->log();
    auto enter = target.log.all<pf::Ev_Drag_Enter>().back();
    EXPECT_EQ(enter.surface, target.window);
    EXPECT_FALSE(enter.own) << "another program's drag";
    std::vector<std::string> mimes(enter.mimes.begin(), enter.mimes.end());
    EXPECT_EQ(mimes, (std::vector<std::string>{"text/plain;charset=utf-8", "text/uri-list"}))
        << "every type but the source's private marker";

    pump_all();  // the target's accept reaches the compositor before the release
    pointer->button(BTN_LEFT, false);
    ASSERT_TRUE(until([&] { return !target.log.all<pf::Ev_Drag_Drop>().empty(); })) << session->comp->log();
    EXPECT_EQ(target.log.all<pf::Ev_Drag_Drop>()[0].surface, target.window);
    ASSERT_TRUE(target.b->drag_receive(*target.b, "text/plain;charset=utf-8"));
    ASSERT_TRUE(until([&] { return !target.log.all<pf::Ev_Drag_Data>().empty(); }));
    auto data = target.log.all<pf::Ev_Drag_Data>()[0];
    EXPECT_TRUE(data.ok);
    EXPECT_EQ(std::string(data.data.begin(), data.data.end()), words);
    target.b->drag_finish(*target.b, true);
    pf::wayland::flush(target.state());

    ASSERT_TRUE(until([&] { return !source.log.all<pf::Ev_Drag_End>().empty(); })) << session->comp->log();
    auto end = source.log.all<pf::Ev_Drag_End>()[0];
    EXPECT_TRUE(end.dropped);
    EXPECT_EQ(end.action, pf::Drag_Action::Copy);
    // The drag began over the source's window, which knew it as its own.
    ASSERT_FALSE(source.log.all<pf::Ev_Drag_Enter>().empty());
    for (const auto& e : source.log.all<pf::Ev_Drag_Enter>()) EXPECT_TRUE(e.own);
}

TEST_F(Dnd_E2e, ADragCarriedBackToItsOwnWindowIsKnownAsOwn) {
    std::vector<pf::Clip_Item> items{{"text/plain", {'m', 'e'}, nullptr}};
    ASSERT_NO_FATAL_FAILURE(pick_up(items));
    carry_over();
    ASSERT_TRUE(until([&] { return !target.log.all<pf::Ev_Drag_Enter>().empty(); })) << session->comp->log();
    EXPECT_FALSE(target.log.all<pf::Ev_Drag_Enter>().back().own);
    // Back over the source window and dropped there: the source's own offer, read from its copy.
    auto [x, y] = *spot(from, to);
    pointer->move_to(x + 5, y);
    std::size_t enters = source.log.all<pf::Ev_Drag_Enter>().size();
    ASSERT_TRUE(until([&] {
        return source.log.all<pf::Ev_Drag_Enter>().size() > enters && !target.log.all<pf::Ev_Drag_Leave>().empty();
    })) << session->comp->log();
    EXPECT_TRUE(source.log.all<pf::Ev_Drag_Enter>().back().own);
    pump_all();  // the source's accept reaches the compositor before the release
    pointer->button(BTN_LEFT, false);
    ASSERT_TRUE(until([&] { return !source.log.all<pf::Ev_Drag_Drop>().empty(); }));
    ASSERT_TRUE(source.b->drag_receive(*source.b, "text/plain"));
    ASSERT_TRUE(until([&] { return !source.log.all<pf::Ev_Drag_Data>().empty(); }));
    auto data = source.log.all<pf::Ev_Drag_Data>()[0];
    EXPECT_TRUE(data.ok);
    EXPECT_EQ(std::string(data.data.begin(), data.data.end()), "me");
    source.b->drag_finish(*source.b, true);
    pf::wayland::flush(source.state());
    ASSERT_TRUE(until([&] { return !source.log.all<pf::Ev_Drag_End>().empty(); }));
    EXPECT_TRUE(source.log.all<pf::Ev_Drag_End>()[0].dropped);
    EXPECT_TRUE(target.log.all<pf::Ev_Drag_Drop>().empty());
}

TEST_F(Dnd_E2e, ADragWithoutAPressIsRefusedAndItsSourceCancelled) {
    auto [x, y] = *spot(from, to);
    pointer->move_to(x, y);
    ASSERT_TRUE(until([&] { return !source.log.all<pf::Ev_Pointer_Enter>().empty(); })) << session->comp->log();
    // A serial of no press: the pointer is over the window with no button down.
    std::vector<pf::Clip_Item> items{{"text/plain", {'n', 'o'}, nullptr}};
    ASSERT_TRUE(source.b->drag_start(*source.b, source.window, items, 1, nullptr));
    pf::wayland::flush(source.state());
    ASSERT_TRUE(until([&] { return !source.log.all<pf::Ev_Drag_End>().empty(); })) << session->comp->log();
    EXPECT_FALSE(source.log.all<pf::Ev_Drag_End>()[0].dropped);
    EXPECT_TRUE(source.log.all<pf::Ev_Drag_Enter>().empty());
}

}  // namespace

}  // namespace wayland_dnd_test
