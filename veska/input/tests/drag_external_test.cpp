// Drags across a window's edge on the fake backend, with the platform's drag operations
// recorded: file drags from other programs dropped on targets, drags of files handed out
// and how they ended, and a drag carried from one window of the program into another.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "veska/clip/clip_later.hpp"
#include "veska/input/drag.hpp"
#include "veska/testing/view_rig.hpp"

namespace drag_external_test {

using namespace veska;
using it::Msg;
namespace pf = platform;

namespace {

// Each Rig owns one. The hook lambdas write to it, so calls is the one ordered log of what the
// input code asked of the platform, and a check on calls.back() asks for the latest request.
struct Platform {
    std::vector<std::string> calls;
    std::vector<pf::Clip_Item> items;  // what the last start offered, later forms held
    // When false, start still logs its call but returns before it stores the items. Refused
    // attempts can therefore be counted while items stays empty.
    bool start_ok = true;
};
// Set by the Rig constructor and cleared by its destructor, so only one Rig may be in use at a
// time.
Platform* plat = nullptr;

// The value of plat is copied into the backend field here, so plat has to be set before this is
// called. The lambdas capture nothing and reach the Platform only through u.
Drag_Hooks hooks(pf::Surface s) {
    return {.backend = plat,
            .surface = s,
            .start =
                [](void* u, pf::Surface on, std::span<const pf::Clip_Item> items, std::uint32_t serial,
                   const pf::Drag_Icon*) {
                    Platform& p = *static_cast<Platform*>(u);
                    p.calls.push_back("start " + std::to_string(unsigned(on)) + " serial " + std::to_string(serial));
                    // The log entry comes first, so a refused start still shows in calls.
                    if (!p.start_ok) return false;
                    p.items.assign(items.begin(), items.end());
                    // The copies outlive the call, so each one takes its own hold on its later
                    // form. let_go_of_items() gives these holds back.
                    for (pf::Clip_Item& i : p.items) pf::clip_later_hold(i.later);
                    return true;
                },
            .accept = [](void* u, bool ok) { static_cast<Platform*>(u)->calls.push_back(ok ? "accept" : "refuse"); },
            .receive =
                [](void* u, std::string_view mime) {
                    static_cast<Platform*>(u)->calls.push_back("receive " + std::string(mime));
                    // No bytes are delivered from here. A test sends them afterwards with
                    // Rig::data(), which lets it look at the state between the drop and the data.
                    return true;
                },
            .finish =
                [](void* u, bool dropped) {
                    static_cast<Platform*>(u)->calls.push_back(dropped ? "finish dropped" : "finish");
                }};
}

// record_drop is a plain function with no pointer to a Rig, so the drops go to a static list. It
// outlives each Rig, and the Rig constructor empties it.
std::vector<Drop>& dropped() {
    static std::vector<Drop> d;
    return d;
}
// Runs in step with dropped(): the entry at an index is the tag of the event that carried the drop
// at that index.
std::vector<std::uint64_t>& drop_tags() {
    static std::vector<std::uint64_t> t;
    return t;
}
// Serves both as the drop handler of the targets and as the drag-out handler of the rows, so a
// drop heard from both sides would show as two entries.
Msg record_drop(const Ev<Drop>& e) {
    dropped().push_back(e.value);
    drop_tags().push_back(e.tag);
    return Msg{e.node == no_node ? 0 : 1};
}

// The tag goes into the first path, so row 0 with tag 10 gives "/tmp/item 10". The space in it
// makes the URI form show its escaping, as %20.
std::pmr::vector<std::pmr::string> two_files(void*, std::uint64_t tag, std::int64_t, std::pmr::memory_resource* m) {
    std::pmr::vector<std::pmr::string> out(m);
    out.emplace_back("/tmp/item " + std::to_string(tag));
    out.emplace_back("/tmp/other");
    return out;
}
// Made by the test that needs it before the drag starts. files_being_made passes the same handle
// on with its list of paths.
Files_Wait* still_making = nullptr;
Files_Listed files_being_made(void*, std::uint64_t, std::int64_t, std::pmr::memory_resource* m) {
    Files_Listed l{.paths = std::pmr::vector<std::pmr::string>(m), .wait = still_making};
    l.paths.emplace_back("/tmp/made");
    return l;
}

// A list (a background drop target) of three rows that take drops of every kind.
struct Rows {
    // The nodes are assigned again on each build. A change to files or files_out takes effect only
    // when the next view pass registers the rows again, so tests call both() after setting them.
    Node list{}, row[3]{};
    Files_Of files = nullptr;
    Files_Out files_out = nullptr;
    void build(Ui& ui) {
        auto loc = std::source_location::current();
        list = reconcile_child(ui, Kind_Tag::Box, 99, loc, "list").n;
        // The list is 250 high in a window of 300, and its rows fill y 0 to 120. A point at y 200
        // is therefore on the list's background, and one at y 280 is below the list.
        set_layout(ui.tree, list, {.axis = Axis::Column, .width = 300, .height = 250});
        grid_drag_register(ui, list, "", handler_fn(record_drop), "", nullptr, nullptr, nullptr);
        scope_open(ui, list, loc);
        for (int i = 0; i < 3; ++i) {
            row[i] = reconcile_child(ui, Kind_Tag::Box, std::uint64_t(i + 1), loc, "row").n;
            set_layout(ui.tree, row[i], {.width = 300, .height = 40});
            // Tags are 10, 11 and 12. The drag-out handler is record_drop as well, so a drag that
            // ends outside the program lands in dropped() just like a drop on a row.
            draggable(ui, row[i], "item", std::uint64_t(10 + i), 1, files, nullptr, handler_fn(record_drop), files_out);
            // Only the On position is taken. The final 0 leaves the tag that the node already has.
            drop_target(ui, row[i], handler_fn(record_drop), {}, drop_bit(Drop_Position::On), {}, 0);
        }
        end(ui, loc);
    }
};

// Two windows of one program, each with its rows, the first at surface 1.
struct Rig : vr::Event_Rig {
    Platform p;
    Rows rows[2];
    Rig() : Event_Rig({400, 300}) {
        // Has to come before the loop that calls hooks(), which copies this pointer.
        plat = &p;
        dropped().clear();
        drop_tags().clear();
        // The second window is added by hand as surface 2. Window index w goes with surface w + 1
        // throughout the rig.
        auto sc = std::make_unique<Surface_Ctx>();
        sc->surface = pf::Surface(2);
        sc->ui = std::make_unique<Ui>();
        sc->size = {400, 300};
        rt.surfaces.push_back(std::move(sc));
        for (int w = 0; w < 2; ++w) input_of(win(w)).drag_hooks = hooks(pf::Surface(w + 1));
        // One view function serves both windows and tells them apart by the address of the Ui.
        // Anything that is not the first window's Ui builds the second set of rows.
        view = [this](Ui& ui) { rows[&ui == &win(0) ? 0 : 1].build(ui); };
        both();
        both();
    }
    ~Rig() { plat = nullptr; }
    Ui& win(int w) { return *rt.surfaces[std::size_t(w)]->ui; }
    Drag_State& d(int w = 0) { return input_of(win(w)).drag_state; }
    // Marks both windows, not just the one an event went to, since a drag between windows can
    // change the state of either.
    void both() {
        for (auto& sc : rt.surfaces) sc->view_wanted = true;
        view_pass(rt);
    }
    // Runs one whole turn: the event, the work after events, then a rebuild of both windows.
    // Checks that follow see the settled state.
    void send(const pf::Event& e) {
        dispatch_event(rt, e);
        input_after_events(rt);
        both();
    }
    // Gives a point in the coordinates of window w. The node must be live in that window's tree,
    // as the lookup is not checked.
    Vec2 mid(int w, Node n) {
        Rect r = node_get(win(w).tree, n)->abs;
        return {r.x + r.w / 2, r.y + r.h / 2};
    }
    // own is true for a drag that this program started itself. The tests set it only after
    // hand_out().
    void enter(int w, Vec2 at, std::vector<std::string_view> mimes, bool own = false) {
        send(pf::Ev_Drag_Enter{pf::Surface(w + 1), {at.x, at.y}, mimes, own});
    }
    void motion(int w, Vec2 at) { send(pf::Ev_Drag_Motion{pf::Surface(w + 1), {at.x, at.y}}); }
    void drop(int w, Vec2 at, pf::Drag_Action a = pf::Drag_Action::Default, pf::Mods mods = {}) {
        send(pf::Ev_Drag_Drop{pf::Surface(w + 1), {at.x, at.y}, a, mods});
    }
    // The event only views the bytes of s. With ok false it plays a transfer that failed.
    void data(std::string_view s, bool ok = true) {
        send(pf::Ev_Drag_Data{{reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}, ok});
    }
    // A pointer drag of row 0 of the first window taken past its left edge.
    void hand_out() {
        // The centre of row 0 is (150, 20). The pointer presses there, moves to (150, 30) inside
        // the window, and then to (-5, 20), which is past the left edge.
        Vec2 c = centre(rows[0].row[0]);
        move(c);
        press(c, true);
        move({c.x, c.y + 10});
        move({-5, c.y});
    }
    std::vector<std::string> mimes() {
        std::vector<std::string> m;
        for (const pf::Clip_Item& i : p.items) m.push_back(i.mime);
        return m;
    }
    // Gives back the holds taken in start. Platform has no destructor to do this, so each test
    // whose start succeeded calls it at the end. The exchange leaves null behind instead of a
    // pointer that may be freed.
    void let_go_of_items() {
        for (pf::Clip_Item& i : p.items) pf::clip_later_drop(std::exchange(i.later, nullptr));
    }
};

}  // namespace

TEST(Drag_External, AFileDragFromAnotherProgramDropsItsLocalPaths) {
    struct Case {
        const char* name;
        bool on_row;  // else on the list's own background
    };
    for (const Case c : {Case{"on a row", true}, Case{"on the background", false}}) {
        SCOPED_TRACE(c.name);
        Rig r;
        // Row 1 covers y 40 to 80, so its middle is (150, 60).
        Vec2 at = c.on_row ? r.mid(0, r.rows[0].row[1]) : Vec2{150, 200};
        r.enter(0, {150, 280}, {"text/plain", "text/uri-list"});
        ASSERT_TRUE(r.d().active);
        EXPECT_TRUE(r.d().external);
        EXPECT_EQ(r.d().kind, "files");
        EXPECT_EQ(r.p.calls, std::vector<std::string>{"refuse"}) << "no target below the list";
        r.motion(0, at);
        // A second motion of 2 pixels stays on the same target and must not add another "accept".
        r.motion(0, {at.x + 2, at.y});
        EXPECT_EQ(r.p.calls, (std::vector<std::string>{"refuse", "accept"})) << "told only when the target changes";
        EXPECT_EQ(r.t().drag_over, c.on_row ? r.rows[0].row[1] : r.rows[0].list) << "the target shows the drag";
        r.drop(0, at, pf::Drag_Action::Default, {pf::Mod::Ctrl});
        EXPECT_TRUE(r.d().awaiting_data);
        EXPECT_TRUE(dropped().empty()) << "nothing before the data";
        // Only local absolute paths without NUL bytes are taken.
        r.data("file:///tmp/a%20b\r\n# a comment\r\nfile:relative\r\nfile:///x%00y\r\nhttp://h/z\r\nfile:///tmp/c\r\n");
        // Two of the six lines survive, the first with %20 decoded to a space. The comment, the
        // relative path, the path that decodes to a NUL byte and the http address are left out.
        ASSERT_EQ(dropped().size(), 1u);
        const Drop& d = dropped()[0];
        EXPECT_EQ(d.kind, "files");
        EXPECT_EQ(d.count, 2);
        EXPECT_EQ(d.files, (std::vector<std::string>{"/tmp/a b", "/tmp/c"}));
        EXPECT_EQ(d.source, no_node);
        EXPECT_EQ(d.background, !c.on_row);
        EXPECT_EQ(d.action, pf::Drag_Action::Default) << "the platform's action stands, Ctrl or not";
        Rect tr = r.abs(c.on_row ? r.rows[0].row[1] : r.rows[0].list);
        // The position is relative to the target. On row 1, (150, 60) less the row's corner (0,
        // 40) gives (150, 20); on the background it stays (150, 200).
        EXPECT_EQ(d.at, (Vec2{at.x - tr.x, at.y - tr.y}));
        EXPECT_EQ(r.p.calls.back(), "finish dropped");
        EXPECT_FALSE(r.d().active);
    }
}

TEST(Drag_External, DragsThatOfferNoFilesOrLeaveOrBringNoPathsDropNothing) {
    {
        SCOPED_TRACE("text only");
        Rig r;
        r.enter(0, r.mid(0, r.rows[0].row[1]), {"text/plain"});
        EXPECT_FALSE(r.d().active);
        EXPECT_EQ(r.t().drag_over, no_node);
        // This drop follows an enter that was not taken, so neither an answer nor a finish may be
        // logged for it.
        r.drop(0, r.mid(0, r.rows[0].row[1]));
        EXPECT_TRUE(r.p.calls.empty()) << "the platform hears nothing of a drag not taken";
    }
    {
        SCOPED_TRACE("left again");
        Rig r;
        r.enter(0, r.mid(0, r.rows[0].row[1]), {"text/uri-list"});
        r.send(pf::Ev_Drag_Leave{pf::Surface(1)});
        EXPECT_FALSE(r.d().active);
        EXPECT_EQ(r.t().drag_over, no_node);
    }
    // Both passes must end with a plain "finish": one where the transfer fails, and one where it
    // succeeds but brings only an http address.
    for (bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "no local path" : "no data");
        Rig r;
        r.enter(0, r.mid(0, r.rows[0].row[1]), {"text/uri-list"});
        r.drop(0, r.mid(0, r.rows[0].row[1]));
        r.data("https://example.invalid/f\r\n", ok);
        EXPECT_TRUE(dropped().empty());
        EXPECT_EQ(r.p.calls.back(), "finish");
        EXPECT_FALSE(r.d().active);
    }
}

TEST(Drag_External, ADragOfFilesLeavesItsWindowAndItsSourceHearsTheDrop) {
    Rig r;
    r.rows[0].files = two_files;
    // The constructor built the rows without a files callback, so they are registered again before
    // the drag starts.
    r.both();
    r.hand_out();
    ASSERT_TRUE(r.d().handed_out);
    EXPECT_EQ(r.p.calls, std::vector<std::string>{"start 1 serial 1"}) << "with the press's serial";
    // The order matters to the checks here that read items[0] as the URI list.
    EXPECT_EQ(r.mimes(), (std::vector<std::string>{"text/uri-list", "x-special/gnome-copied-files",
                                                   "text/plain;charset=utf-8", "text/plain"}));
    EXPECT_EQ(std::string(r.p.items[0].data.begin(), r.p.items[0].data.end()),
              "file:///tmp/item%2010\r\nfile:///tmp/other\r\n");
    r.move({-30, 40});
    EXPECT_EQ(r.p.calls.size(), 1u) << "handed out once";
    r.msgs();
    // The platform reports a drop made elsewhere, as a move. No target here took it, so the one
    // entry in dropped() comes from the row's drag-out handler.
    r.send(pf::Ev_Drag_End{true, pf::Drag_Action::Move});
    ASSERT_EQ(dropped().size(), 1u);
    const Drop& d = dropped()[0];
    EXPECT_EQ(d.kind, "item");
    EXPECT_EQ(d.tag, 10u);
    EXPECT_EQ(d.source, r.rows[0].row[0]);
    EXPECT_EQ(d.files, (std::vector<std::string>{"/tmp/item 10", "/tmp/other"}));
    EXPECT_EQ(d.action, pf::Drag_Action::Move);
    EXPECT_EQ(drop_tags()[0], 10u) << "the event carries the drag's tag";
    EXPECT_FALSE(r.d().active);
    r.let_go_of_items();
}

TEST(Drag_External, ADragWithoutFilesOrAPlatformThatRefusesStaysInside) {
    for (bool has_files : {false, true}) {
        SCOPED_TRACE(has_files ? "refused" : "no files");
        Rig r;
        r.p.start_ok = false;
        // Without a callback, start is not called at all. With one, it is called on each move
        // outside and refuses, which gives one call after hand_out() and two after the next move.
        r.rows[0].files = has_files ? two_files : nullptr;
        r.both();
        r.hand_out();
        EXPECT_TRUE(r.d().active);
        EXPECT_FALSE(r.d().handed_out);
        EXPECT_EQ(r.p.calls.size(), has_files ? 1u : 0u);
        r.move({-8, 40});
        EXPECT_EQ(r.p.calls.size(), has_files ? 2u : 0u) << "tried again on the next move outside";
        r.send(pf::Ev_Drag_End{true, pf::Drag_Action::Copy});
        EXPECT_TRUE(dropped().empty()) << "a drag kept inside is not the platform's to end";
        EXPECT_TRUE(r.d().active);
    }
}

TEST(Drag_External, FilesStillBeingMadeAreHandedOutOnceReady) {
    Rig r;
    still_making = files_wait_make();
    r.rows[0].files = two_files;  // leaving the window needs files
    r.rows[0].files_out = files_being_made;
    r.both();
    r.hand_out();
    ASSERT_TRUE(r.d().handed_out);
    ASSERT_EQ(r.p.items.size(), 4u);
    // Each form is offered before its bytes exist, so it has a later object and no data yet.
    for (const pf::Clip_Item& i : r.p.items) {
        ASSERT_NE(i.later, nullptr) << i.mime;
        EXPECT_TRUE(i.data.empty());
    }
    // Announced before the wait below, because this single thread could not announce while it
    // waits.
    files_wait_announce(*still_making, true);
    files_wait_release(std::exchange(still_making, nullptr));  // the producer is done
    pf::Clip_Later& uris = *r.p.items[0].later;
    std::span<const std::uint8_t> b = uris.wait(uris);
    // The path comes from files_being_made and not from two_files, so the files_out callback
    // decides what is handed over.
    EXPECT_EQ(std::string(b.begin(), b.end()), "file:///tmp/made\r\n");
    r.let_go_of_items();  // the last holders free the forms and the handle
}

TEST(Drag_External, ADragCarriedIntoAnotherWindowDropsThereAndEndsAtItsSource) {
    Rig r;
    r.rows[0].files = two_files;
    r.both();
    r.hand_out();
    ASSERT_TRUE(r.d(0).handed_out);
    Vec2 at = r.mid(1, r.rows[1].row[2]);
    // The last argument marks the drag as the program's own. Without it, an offer of text/uri-list
    // would be taken as an outside drag of kind "files".
    r.enter(1, at, {"text/uri-list"}, true);
    ASSERT_TRUE(r.d(1).active);
    EXPECT_TRUE(r.d(1).sibling);
    EXPECT_EQ(r.d(1).kind, "item") << "the copy keeps what was dragged";
    EXPECT_EQ(r.d(1).target, r.rows[1].row[2]);
    r.drop(1, at, pf::Drag_Action::Default, {pf::Mod::Shift});
    // The target row and the source row both report to record_drop, so a single entry shows that
    // the source got no message of its own.
    ASSERT_EQ(dropped().size(), 1u);
    const Drop& d = dropped()[0];
    EXPECT_EQ(d.kind, "item");
    EXPECT_EQ(d.tag, 10u);
    EXPECT_EQ(d.action, pf::Drag_Action::Move) << "Default refined from the modifiers";
    // No data() call was made: the paths come from the drag the program already holds.
    EXPECT_EQ(d.files, (std::vector<std::string>{"/tmp/item 10", "/tmp/other"}));
    EXPECT_FALSE(r.d(1).active);
    EXPECT_FALSE(r.d(0).active) << "the source window's drag ended as dropped";
    EXPECT_EQ(r.p.calls.back(), "finish dropped");
    r.let_go_of_items();
}

TEST(Drag_External, AHandedOutDragThatComesBackFindsTargetsAgain) {
    Rig r;
    r.rows[0].files = two_files;
    r.both();
    r.hand_out();
    Vec2 at = r.mid(0, r.rows[0].row[2]);
    // The drag enters the window it started in, so that window goes on with its own drag and gets
    // no sibling copy.
    r.enter(0, at, {"text/uri-list"}, true);
    EXPECT_TRUE(r.d().handed_out);
    EXPECT_FALSE(r.d().sibling);
    EXPECT_EQ(r.d().target, r.rows[0].row[2]);
    // An outside drag would end on this leave. A handed-out one stays active until the platform
    // sends its end.
    r.send(pf::Ev_Drag_Leave{pf::Surface(1)});
    EXPECT_TRUE(r.d().active) << "leaving only clears its target";
    EXPECT_EQ(r.d().target, no_node);
    r.send(pf::Ev_Drag_End{false, pf::Drag_Action::Default});
    EXPECT_TRUE(dropped().empty()) << "no drop, no drag-out message";
    EXPECT_FALSE(r.d().active);
    r.let_go_of_items();
}

TEST(Drag_External, ASurfaceIsLeftOnlyOnceThePointerAndThePlatformDragHaveBothGone) {
    // Each case: a drag of files from outside enters window 1 at t = 10 while the pointer
    // is still on it or not; the pointer leaves at 20 when it was there; the drag goes at
    // 30 by the way named. Window 2 never had the pointer or the drag.
    enum class Gone { Leave, Drop, End, Leave_Of_Another_Surface };
    struct Case {
        const char* name;
        bool pointer_on;
        Gone how;
        // Stays 0 as long as the pointer or a drag is still on the window or one of its popups.
        double left_at;  // window 1's at the end
    };
    const Case cases[] = {
        {"a drag leave after the pointer's", true, Gone::Leave, 30},
        {"a drag leave with no pointer", false, Gone::Leave, 30},
        {"a drop", true, Gone::Drop, 30},
        {"the end of an outgoing drag", true, Gone::End, 30},
        {"a leave naming another surface", true, Gone::Leave_Of_Another_Surface, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        Input_State& in = input_of(r.win(0));
        // Set directly, with no pointer event sent, so that the pointer counts as on the window
        // before the drag enters.
        if (c.pointer_on) in.pointer_surface = pf::Surface(1);
        r.rt.now_ms = 10;
        r.enter(0, {150, 280}, {"text/uri-list"});
        EXPECT_EQ(in.drag_surface, pf::Surface(1));
        if (c.pointer_on) {
            r.rt.now_ms = 20;
            r.send(pf::Ev_Pointer_Leave{pf::Surface(1)});
            EXPECT_EQ(in.pointer_surface, pf::Surface::None);
            EXPECT_EQ(in.left_at_ms, 0) << "the drag is still over it";
        }
        r.rt.now_ms = 30;
        switch (c.how) {
            case Gone::Leave:
                r.send(pf::Ev_Drag_Leave{pf::Surface(1)});
                break;
            case Gone::Drop:
                // The point is below the list, so no target takes the drop, yet the drag must
                // still count as gone from the surface.
                r.drop(0, {150, 280});
                break;
            case Gone::End:
                r.send(pf::Ev_Drag_End{});
                break;
            case Gone::Leave_Of_Another_Surface:
                in.drag_surface = pf::Surface(7);  // as when the drag had moved onto one of its popups
                r.send(pf::Ev_Drag_Leave{pf::Surface(1)});
                EXPECT_EQ(in.drag_surface, pf::Surface(7)) << "a leave of the window itself keeps the popup's";
                EXPECT_FALSE(r.d().active) << "but the outside drag still ends";
                break;
        }
        if (c.how != Gone::Leave_Of_Another_Surface) {
            EXPECT_EQ(in.drag_surface, pf::Surface::None);
        }
        // Where the pointer was on the window, its leave at 20 stamped nothing, and the drag's
        // going at 30 sets the time. In the popup case drag_surface is still 7, so the time stays
        // 0.
        EXPECT_EQ(in.left_at_ms, c.left_at);
        EXPECT_EQ(input_of(r.win(1)).left_at_ms, 0);
    }
}

}  // namespace drag_external_test
