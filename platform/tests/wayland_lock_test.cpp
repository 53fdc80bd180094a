// The session lock against the scripted server: one lock surface per screen, Locked,
// Shown once every lock surface presented after the lock took effect, Finished, and
// locks withdrawn before the compositor answered.
#include <thread>

#include "ext-session-lock-v1-server-protocol.h"
#include "platform/tests/wl_fixture.hpp"

namespace {

using namespace wltest;
using testkit::Wl_Server_State;

// Fixture for the lock tests. It offers the lock manager as an extra global and keeps the helpers
// that play the compositor's side: send answers the lock, configure sizes a lock surface, and the
// log collects what the backend reports.
struct Locks : Client {
    // The outputs are added before init, so the backend knows the screens, named TEST-1 and up, by
    // the time cover refers to them. The helper returns void because ASSERT_TRUE can only be used
    // in such a function.
    void open(int outputs = 2) {
        start({.globals = {{&ext_session_lock_manager_v1_interface, 1}}});
        server.run([&](auto& s) {
            for (int i = 0; i < outputs; ++i) s.add_output({.x = 1920 * i, .name = "TEST-" + std::to_string(i + 1)});
        });
        auto r = b->init(*b);
        ASSERT_TRUE(r) << r.error();
        ASSERT_TRUE(b->caps.has(Cap::Session_Lock));
    }
    // Asks for a lock surface on the named screen, or None if the backend refuses. The declared
    // 640 by 480 matters only when a configure brings no size.
    Surface cover(const char* output) {
        return b->surface_create(*b, {.kind = Surface_Kind::Lock, .size = {640, 480}, .lock_output = output});
    }
    // Settles first, so that requests still on their way are counted. The result is empty both
    // when no lock object exists and when it has received nothing.
    std::vector<std::string> lock_requests() {
        settle();
        std::vector<std::string> out;
        server.run([&](auto& s) {
            if (auto* o = s.object("ext_session_lock_v1")) out = o->requests;
        });
        return out;
    }
    // Takes a generated send function whose sole argument is the resource, which fits both locked
    // and finished.
    void send(void (*event)(wl_resource*)) {
        server.run([&](auto& s) { event(s.object("ext_session_lock_v1")->resource); });
    }
    // Configures the n-th lock surface and acknowledges it as the loop does before drawing.
    void configure(std::size_t n, Surface id, std::uint32_t w = 1920, std::uint32_t h = 1080) {
        // Counted beforehand, so the wait ends on the event of this configure and not on an
        // earlier one.
        std::size_t seen = log.count<Ev_Configure>();
        server.run([&](auto& s) {
            ext_session_lock_surface_v1_send_configure(s.object("ext_session_lock_surface_v1", n)->resource,
                                                       s.next_serial(), w, h);
        });
        ASSERT_TRUE(pump_until([&](const Log& l) { return l.count<Ev_Configure>() > seen; }));
        b->surface_ack_configure(*b, id);
    }
    std::vector<Lock_Event> lock_events() const {
        std::vector<Lock_Event> out;
        for (auto& e : log.all<Ev_Lock>()) out.push_back(e.event);
        return out;
    }
};
using WaylandLock = Locks;

TEST_F(WaylandLock, OneLiveLockAtATime) {
    open(1);
    EXPECT_TRUE(b->session_lock(*b));
    EXPECT_FALSE(b->session_lock(*b));  // this app's lock is still live
    settle();
    // The refused call must not reach the compositor, so the server knows a single lock object.
    server.run([](auto& s) { EXPECT_EQ(s.objects_of("ext_session_lock_v1").size(), 1u); });
}

TEST_F(WaylandLock, LockSurfacesOnePerKnownScreenOfALiveLock) {
    open();
    EXPECT_EQ(cover("TEST-1"), Surface::None);  // no lock yet
    ASSERT_TRUE(b->session_lock(*b));
    Surface a = cover("TEST-1");
    EXPECT_NE(a, Surface::None);
    EXPECT_EQ(cover("TEST-1"), Surface::None);  // that screen has one
    // No screen has this name.
    EXPECT_EQ(cover("TEST-9"), Surface::None);
    EXPECT_NE(cover("TEST-2"), Surface::None);
    settle();
    auto req = lock_requests();
    // Four surfaces were asked for after the lock, and two of them were refused. Only the accepted
    // ones may show up as requests, in the order they were made.
    ASSERT_EQ(req.size(), 2u);
    EXPECT_TRUE(req[0].starts_with("get_lock_surface ext_session_lock_surface_v1#"));
    server.run([&](auto& s) {
        // The request has to carry the output object of the screen that was named, so each line is
        // matched with its own output.
        EXPECT_NE(req[0].find(s.name_of(s.outputs[0]->resources[0])), std::string::npos);
        EXPECT_NE(req[1].find(s.name_of(s.outputs[1]->resources[0])), std::string::npos);
    });
}

// Shown needs a frame from each lock surface, and only frames finished after Locked count. The
// test walks through the cases in turn: an early frame, one screen done, both done, and further
// frames.
TEST_F(WaylandLock, ShownWaitsForAFrameOfEveryScreenAfterLocked) {
    open();
    ASSERT_TRUE(b->session_lock(*b));
    Surface a = cover("TEST-1"), c = cover("TEST-2");
    configure(0, a);
    configure(1, c);
    present(a);
    frame_done(a);  // shown before the lock took effect: it does not count
    send(ext_session_lock_v1_send_locked);
    ASSERT_TRUE(pump_until([](const Log& l) { return l.count<Ev_Lock>() > 0; }));
    EXPECT_EQ(lock_events(), (std::vector{Lock_Event::Locked}));
    frame_done(a);                                                // the fresh callback asked for on Locked
    EXPECT_EQ(lock_events(), (std::vector{Lock_Event::Locked}));  // the other screen has shown nothing yet
    present(c);
    frame_done(c);
    EXPECT_EQ(lock_events(), (std::vector{Lock_Event::Locked, Lock_Event::Shown}));
    // Another full frame after Shown must raise nothing, so the count stays at two.
    present(c);
    frame_done(c);
    EXPECT_EQ(log.count<Ev_Lock>(), 2u);  // once per lock
}

// With the first screen presented, the second one alone holds Shown back. Destroying it leaves
// only surfaces that have been presented, so the condition has to be checked again on destruction
// and not just on frames.
TEST_F(WaylandLock, DestroyingTheUnshownScreenCompletesShown) {
    open();
    ASSERT_TRUE(b->session_lock(*b));
    Surface a = cover("TEST-1"), c = cover("TEST-2");
    configure(0, a);
    configure(1, c);
    send(ext_session_lock_v1_send_locked);
    ASSERT_TRUE(pump_until([](const Log& l) { return l.count<Ev_Lock>() > 0; }));
    present(a);
    frame_done(a);
    EXPECT_EQ(log.count<Ev_Lock>(), 1u);
    b->surface_destroy(*b, c);
    // No frame follows the destruction, so Shown has to come out of pumping alone.
    ASSERT_TRUE(pump_until([](const Log& l) { return l.count<Ev_Lock>() >= 2; }));
    EXPECT_EQ(lock_events(), (std::vector{Lock_Event::Locked, Lock_Event::Shown}));
}

// A lock given up before its answer cannot be ended yet, as the protocol ties the closing request
// to the answer: unlock_and_destroy is an error before locked, and destroy is an error after it.
// The backend therefore keeps the lock aside and picks the request when the answer comes.
TEST_F(WaylandLock, AWithdrawnLockEndsWhenTheCompositorAnswers) {
    struct Case {
        const char* what;
        void (*answer)(wl_resource*);
        const char* last;
    };
    Case cases[] = {{"locked", ext_session_lock_v1_send_locked, "unlock_and_destroy"},
                    {"finished", ext_session_lock_v1_send_finished, "destroy"}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        open(1);
        ASSERT_TRUE(b->session_lock(*b));
        b->session_unlock(*b);
        settle();
        EXPECT_TRUE(lock_requests().empty());  // nothing is sent before the answer
        // The new lock is accepted while the old one still waits, so two lock objects exist when
        // the answer is sent.
        EXPECT_TRUE(b->session_lock(*b));      // a withdrawn lock is not live
        send(c.answer);
        settle();
        EXPECT_EQ(lock_requests(), (std::vector<std::string>{c.last}));
        // The app has already let go of this lock, so its answer is not reported.
        EXPECT_EQ(log.count<Ev_Lock>(), 0u);
        EXPECT_TRUE(state().withdrawn_locks.empty());
        // Each case runs on a connection of its own. Clearing the log keeps the events of one
        // round out of the next round's count.
        b->shutdown(*b);
        log.clear();
        b = nullptr;
    }
}

// Finished does not free a lock that had taken effect. It stays live, and refuses a second one,
// until the app calls session_unlock; having seen locked, it ends with unlock_and_destroy.
TEST_F(WaylandLock, FinishedAfterLockedStaysLiveUntilUnlock) {
    open(1);
    ASSERT_TRUE(b->session_lock(*b));
    send(ext_session_lock_v1_send_locked);
    send(ext_session_lock_v1_send_finished);
    ASSERT_TRUE(pump_until([](const Log& l) { return l.count<Ev_Lock>() >= 2; }));
    EXPECT_EQ(lock_events(), (std::vector{Lock_Event::Locked, Lock_Event::Finished}));
    EXPECT_FALSE(b->session_lock(*b));
    b->session_unlock(*b);
    settle();
    EXPECT_EQ(lock_requests(), (std::vector<std::string>{"unlock_and_destroy"}));
    EXPECT_TRUE(b->session_lock(*b));
}

// Without a locked event before it, finished means refusal. The backend sends destroy and drops
// the lock itself, so the next session_lock works with no session_unlock in between.
TEST_F(WaylandLock, ARefusedLockIsFreedAtOnce) {
    open(1);
    ASSERT_TRUE(b->session_lock(*b));
    send(ext_session_lock_v1_send_finished);
    ASSERT_TRUE(pump_until([](const Log& l) { return l.count<Ev_Lock>() > 0; }));
    EXPECT_EQ(lock_events(), (std::vector{Lock_Event::Finished}));
    EXPECT_EQ(lock_requests(), (std::vector<std::string>{"destroy"}));
    EXPECT_EQ(state().lock, nullptr);
    EXPECT_TRUE(b->session_lock(*b));
}

TEST_F(WaylandLock, AFirstConfigureWithoutASizeTakesTheDeclaredOneAndWaits) {
    open(1);
    ASSERT_TRUE(b->session_lock(*b));
    Surface a = cover("TEST-1");
    std::uint32_t serial = 0;
    server.run([&](auto& s) {
        serial = s.next_serial();
        ext_session_lock_surface_v1_send_configure(s.object("ext_session_lock_surface_v1")->resource, serial, 0, 0);
    });
    ASSERT_TRUE(pump_until([](const Log& l) { return l.count<Ev_Configure>() > 0; }));
    EXPECT_EQ(log.all<Ev_Configure>()[0].size, (Vec2{640, 480}));
    settle();
    // Taking the declared size does not acknowledge the configure; that waits until the toolkit is
    // about to draw.
    server.run([](auto& s) { EXPECT_TRUE(s.object("ext_session_lock_surface_v1")->requests.empty()); });
    b->surface_ack_configure(*b, a);
    settle();
    server.run([&](auto& s) {
        EXPECT_EQ(s.object("ext_session_lock_surface_v1")->requests,
                  (std::vector<std::string>{"ack_configure " + std::to_string(serial)}));
    });
}

TEST_F(WaylandLock, ShutdownWaitsForTheAnswerToAWithdrawnLock) {
    open(1);
    ASSERT_TRUE(b->session_lock(*b));
    b->session_unlock(*b);
    settle();
    // The answer has to come from a second thread, since shutdown occupies this one. The delay of
    // 100 ms lets shutdown begin while the lock is still unanswered.
    std::thread answer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        send(ext_session_lock_v1_send_locked);
    });
    b->shutdown(*b);
    answer.join();
    // Had shutdown left before the answer, no unlock_and_destroy could follow. The client is gone
    // by now, so the test waits on the server's record instead of pumping.
    EXPECT_TRUE(server.wait([](auto& s) {
        auto* o = s.object("ext_session_lock_v1");
        return o && o->requests == std::vector<std::string>{"unlock_and_destroy"};
    }));
    b = nullptr;
}

}  // namespace
