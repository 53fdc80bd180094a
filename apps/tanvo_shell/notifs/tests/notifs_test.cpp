// The notification state and the on-screen display: which notifications toast and for
// how long, the hover hold, the quiet rules, the linger, and the pill's timers. Timers are
// Delay commands; the tests deliver their messages by hand, late or stale as they please.
#include "apps/tanvo_shell/notifs/notifs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "apps/tanvo_shell/core/apps.hpp"
#include "apps/tanvo_shell/core/keys.hpp"
#include "apps/tanvo_shell/testing/helpers.hpp"
#include "testkit/testkit.hpp"

namespace {

using namespace tanvo_shell;
using Cmd = veska::Cmd<Msg>;

// Builds a notification of urgency 1 unless told otherwise; the tests below use 2 for a critical
// one and 0 for a low one. The summary follows the id ("n3" for 3), and the other fields keep
// their defaults until a test sets them.
Notification note(std::uint32_t id, std::uint8_t urgency = 1) {
    return Notification{.id = id, .app_name = "app", .summary = "n" + std::to_string(id), .urgency = urgency};
}

// The one Delay a command holds (nullopt when none): its time and message.
struct Timer {
    std::int64_t ms = 0;
    Msg msg;
};
// Looks only at the command itself, not inside a Batch, so a delay wrapped in one gives nullopt
// too. The message is copied out, which lets a test keep it after the command is gone and deliver
// it whenever it likes.
std::optional<Timer> timer_of(const Cmd& c) {
    if (c.core.kind != veska::Cmd_Kind::Delay) return std::nullopt;
    const Msg* m = veska::msg_get<Msg>(c.core.msg);
    if (!m) return std::nullopt;
    return Timer{c.core.delay_ms, *m};
}
// Throws if the timer carries another kind of message, so a test that gets the wrong timer fails
// here instead of going on with it.
Notif notif_of(const Timer& t) {
    return std::get<Notif>(t.msg);
}

// A shell state driven by direct calls. Nothing executes the commands that post and run return, so
// no time passes by itself: a toast expires only when a test hands its timer's message back to
// run.
struct Toasts {
    State s;
    Cmd post(Notification n, bool replaced = false) {
        Notification_Posted m{std::move(n), replaced};
        return notif_posted(s, m);
    }
    // Passes surface 0 and no windows. Tests that need the popover's surface or a window list call
    // notif_update themselves.
    Cmd run(Notif m) { return notif_update(s, m, 0, {}, {}); }
    // Ids from front to back; the front is the toast on top, the one posted or replaced last.
    std::vector<std::uint32_t> ids() const {
        std::vector<std::uint32_t> out;
        for (auto& t : s.toasts) out.push_back(t.id);
        return out;
    }
    // Puts a fresh snapshot in place of the old one, so any other service flag falls back to its
    // default on each call.
    void dnd(bool on) {
        auto snap = std::make_shared<Services_Snapshot>();
        snap->shelld = true;
        snap->dnd = on;
        s.services = snap;
    }
};

TEST(Toasts, a_fifth_pushes_the_oldest_out_and_the_newest_is_on_top) {
    Toasts t;
    std::vector<Timer> timers;
    // Ids start at 1, so timers[i] belongs to notification i + 1: timers[0] is for the toast
    // pushed out by the fifth post, timers[2] for id 3 in the middle of the stack.
    for (std::uint32_t id = 1; id <= 5; ++id) timers.push_back(*timer_of(t.post(note(id))));
    EXPECT_EQ(t.ids(), (std::vector<std::uint32_t>{5, 4, 3, 2}));
    EXPECT_EQ(timers[0].ms, 5000);
    // The pushed-out toast's timer finds nothing to do; another's removes its own.
    EXPECT_EQ(t.run(notif_of(timers[0])).core.kind, veska::Cmd_Kind::None);
    t.run(notif_of(timers[2]));
    EXPECT_EQ(t.ids(), (std::vector<std::uint32_t>{5, 4, 2}));
}

TEST(Toasts, a_replace_moves_to_the_front_and_the_old_timer_is_stale) {
    Toasts t;
    Timer first = *timer_of(t.post(note(1)));
    t.post(note(2));
    Timer again = *timer_of(t.post(note(1), true));
    EXPECT_EQ(t.ids(), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(t.s.notifications.size(), 2u);
    // Both timers name notification 1, so the id alone cannot tell them apart. The one from before
    // the replace must be recognised as stale, or the renewed toast would vanish too early.
    t.run(notif_of(first));
    EXPECT_EQ(t.ids(), (std::vector<std::uint32_t>{1, 2}));
    t.run(notif_of(again));
    EXPECT_EQ(t.ids(), (std::vector<std::uint32_t>{2}));
}

TEST(Toasts, resting_holds_them_and_leaving_expires_them_together) {
    Toasts t;
    Timer a = *timer_of(t.post(note(1)));
    t.post(note(9, 2));
    EXPECT_FALSE(timer_of(t.run(Notif{.kind = Notif_Kind::Rest, .on = true})));
    // Arriving while resting: no timer of its own.
    EXPECT_FALSE(timer_of(t.post(note(2))));
    // A delay already under way is not called back when the pointer comes to rest. Its message
    // still arrives and has to be ignored while the toasts are held.
    t.run(notif_of(a));
    EXPECT_EQ(t.ids().size(), 3u);
    // Leaving starts one shared timer with the full 5000 ms, whatever time the toasts had left. It
    // also covers note 2, which got no timer when it arrived.
    Timer held = *timer_of(t.run(Notif{.kind = Notif_Kind::Rest, .on = false}));
    EXPECT_EQ(held.ms, 5000);
    EXPECT_EQ(notif_of(held).kind, Notif_Kind::Expire_Held);
    t.run(notif_of(held));
    // Only the critical one stays; a critical toast never expires by itself.
    EXPECT_EQ(t.ids(), (std::vector<std::uint32_t>{9}));
    EXPECT_FALSE(timer_of(t.post(note(10, 2))));
}

TEST(Toasts, quiet_rules_of_do_not_disturb_and_fullscreen) {
    struct Case {
        const char* what;
        bool dnd, fullscreen;
        std::uint8_t urgency;
        bool replaced;
        std::size_t toasts, missed;
    };
    // A quiet notification is counted as missed only when it is new; a replace under Do Not
    // Disturb adds neither a toast nor a missed mark. Urgency 2 gets through. In every case the
    // notification itself is still listed.
    const Case cases[] = {
        {"DND, a normal one", true, false, 1, false, 0, 1},
        {"DND, its replace", true, false, 1, true, 0, 0},
        {"DND, a critical one", true, false, 2, false, 1, 0},
        {"fullscreen, a low one", false, true, 0, false, 0, 1},
        {"neither", false, false, 1, false, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Toasts t;
        t.dnd(c.dnd);
        t.s.fullscreen = c.fullscreen;
        t.post(note(3, c.urgency), c.replaced);
        EXPECT_EQ(t.s.toasts.size(), c.toasts);
        EXPECT_EQ(t.s.missed.size(), c.missed);
        EXPECT_EQ(t.s.notifications.size(), 1u);
    }
    // Opening the bell's popover counts the missed ones as seen.
    Toasts t;
    t.dnd(true);
    t.post(note(1));
    t.post(note(2));
    // The first Toggle opens the popover on the surface passed in, 77, and the second closes it,
    // which sets the surface back to 0.
    notif_update(t.s, Notif{.kind = Notif_Kind::Toggle}, 77, {}, {});
    EXPECT_EQ(t.s.notif_surface, 77u);
    EXPECT_TRUE(t.s.missed.empty());
    notif_update(t.s, Notif{.kind = Notif_Kind::Toggle}, 77, {}, {});
    EXPECT_EQ(t.s.notif_surface, 0u);
}

TEST(Toasts, a_fullscreen_window_clears_the_normal_ones_and_the_surface_lingers) {
    Toasts t;
    t.post(note(1));
    t.post(note(2));
    Compositor_Event full{.id = 9};
    // Entering fullscreen arrives as a compositor event, through the same osd_update that drives
    // the pill. It removes both toasts at once and returns the timer that keeps their surface up
    // for another 300 ms.
    Timer linger = *timer_of(osd_update(t.s, full));
    EXPECT_TRUE(t.s.toasts.empty());
    EXPECT_TRUE(t.s.lingering);
    EXPECT_EQ(linger.ms, 300);
    // A linger of an older generation ends nothing; the newest does.
    t.run(Notif{.kind = Notif_Kind::Linger_End, .gen = notif_of(linger).gen - 1});
    EXPECT_TRUE(t.s.lingering);
    t.run(notif_of(linger));
    EXPECT_FALSE(t.s.lingering);
    // Critical toasts stay through it.
    t.post(note(5, 2));
    // The state is still fullscreen from the first event, so note 5 was toasted despite it; the
    // repeated event must not sweep it away either.
    osd_update(t.s, full);
    EXPECT_EQ(t.ids(), (std::vector<std::uint32_t>{5}));
    Compositor_Event windowed{.id = 10};
    osd_update(t.s, windowed);
    EXPECT_FALSE(t.s.fullscreen);
}

TEST(Toasts, the_daemon_going_away_removes_everything) {
    Toasts t;
    t.post(note(1));
    t.dnd(true);
    t.post(note(2));
    // An empty list with the presence flag false. By now note 1 is a toast and note 2 is only
    // missed, so the test sees both kinds cleared.
    Notifications_Listed gone{{}, false};
    Timer linger = *timer_of(notif_listed(t.s, gone));
    EXPECT_EQ(notif_of(linger).kind, Notif_Kind::Linger_End);
    EXPECT_TRUE(t.s.toasts.empty());
    EXPECT_TRUE(t.s.missed.empty());
    EXPECT_FALSE(t.s.notifications_present);
}

TEST(Toasts, actions_dismissals_and_their_requests) {
    Toasts t;
    t.s.services_chan = channel_make<Service_Request>(8);
    Notification n = note(4);
    // Actions come as a flat list of key and label pairs, and a message's index counts pairs.
    // Index 1 is "reply" with its label "Reply"; index 2 would start at element 4, past the end of
    // these four.
    n.actions = {"default", "Open", "reply", "Reply"};
    t.post(n);
    t.run(Notif{.kind = Notif_Kind::Action, .id = 4, .index = 2});  // out of range
    EXPECT_EQ(t.ids().size(), 1u);
    t.run(Notif{.kind = Notif_Kind::Action, .id = 4, .index = 1});
    EXPECT_TRUE(t.s.toasts.empty());
    auto r = channel_take(*t.s.services_chan);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, Service_Request_Kind::Invoke_Action);
    EXPECT_EQ(r->id, 4u);
    EXPECT_EQ(r->text, "reply");
    // The toast went with the action, but the notification is still in the list, so a dismissal is
    // still requested. The entry leaves the list only when the removal is reported through
    // notif_removed.
    t.run(Notif{.kind = Notif_Kind::Dismiss, .id = 4});
    EXPECT_EQ(channel_take(*t.s.services_chan)->kind, Service_Request_Kind::Dismiss);
    Notification_Removed removed{4, 2};
    notif_removed(t.s, removed);
    EXPECT_TRUE(t.s.notifications.empty());
}

// The commands a command runs, flattened in order: "toplevel <id> <action>", "job", "delay".
std::vector<std::string> flat(Cmd& c) {
    std::vector<std::string> out;
    // A lambda cannot name itself, so it is handed itself as the first argument to descend into
    // nested batches. Commands are written in the order they are held, which matters where a
    // window is unminimized before it is activated.
    auto walk = [&](auto& self, veska::Cmd_Core& k) -> void {
        switch (k.kind) {
            case veska::Cmd_Kind::Batch:
                for (veska::Cmd_Core& x : k.cmds) self(self, x);
                break;
            case veska::Cmd_Kind::Toplevel:
                out.push_back("toplevel " + std::to_string(k.id) + " " +
                              (k.toplevel_action == platform::Toplevel_Action::Activate ? "activate" : "unminimize"));
                break;
            case veska::Cmd_Kind::Job:
                // Reads the job's command line without running it, so no application is started by
                // the test.
                out.push_back("job " + *veska::job_peek<std::string>(k.data));
                break;
            case veska::Cmd_Kind::Delay:
                out.push_back("delay");
                break;
            default:
                break;
        }
    };
    walk(walk, c.core);
    return out;
}

TEST(Toasts, opening_goes_to_the_application_or_else_to_the_bell) {
    auto db = std::make_shared<App_Db>();
    auto list = std::make_shared<appdb::App_List>();
    list->apps.push_back(appdb::App{.name = "Mail", .exec = "mail-client", .id = "org.example.Mail"});
    // The index is keyed by the id in lower case. The cases reach it from an entry with a
    // ".desktop" suffix, from the plain id and from one in capitals.
    list->index["org.example.mail"] = 0;
    db->list = list;
    auto window = [](std::uint64_t id, bool activated, bool minimized, std::string app = "org.example.Mail") {
        return veska::Toplevel_Info{.id = id, .app_id = app, .activated = activated, .minimized = minimized};
    };
    struct Case {
        const char* what;
        const char* desktop_entry;
        std::vector<veska::Toplevel_Info> windows;
        bool bell;
        std::vector<std::string> cmds;
        std::uint64_t surface;  // the popover's, after it; 99 before
        std::size_t missed;
    };
    const std::uint64_t bell = bar_surface_key("top", "");
    // Each case ends with a delay because opening removes the only toast and its surface then
    // lingers. With several windows the active one of the application is chosen: 4, not 3, and not
    // 5, which belongs to another.
    const Case cases[] = {
        {"its active window of several",
         "org.example.Mail.desktop",
         {window(3, false, false), window(4, true, false), window(5, false, false, "other")},
         true,
         {"toplevel 4 activate", "delay"},
         0,
         1},
        {"its minimised window",
         "org.example.Mail",
         {window(6, false, true)},
         true,
         {"toplevel 6 unminimize", "toplevel 6 activate", "delay"},
         0,
         1},
        {"no window: started",
         "ORG.EXAMPLE.MAIL",
         {window(5, true, false, "other")},
         true,
         {"job mail-client", "delay"},
         0,
         1},
        {"no application: the bell's popover", "unknown", {}, true, {"delay"}, bell, 0},
        {"no application and no bell", "unknown", {}, false, {"delay"}, 99, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Toasts t;
        t.s.apps = db;
        if (c.bell) t.s.bars.push_back(shelltest::bar("top", "edge = top\nend = notifications\n"));
        t.dnd(true);
        // Do Not Disturb is on just for this post, which leaves one missed notification behind; it
        // goes off again so that note 2 is toasted.
        t.post(note(1));  // missed
        t.dnd(false);
        Notification n = note(2);
        n.desktop_entry = c.desktop_entry;
        n.app_name = "";
        t.post(n);
        // Stands for a popover already open. Going to the application closes it (0), the bell's
        // popover takes its place, and with neither to go to it stays at 99.
        t.s.notif_surface = 99;
        Cmd cmd = notif_update(t.s, Notif{.kind = Notif_Kind::Open, .id = 2}, 0, {}, c.windows);
        EXPECT_EQ(flat(cmd), c.cmds);
        EXPECT_TRUE(t.s.toasts.empty());
        EXPECT_EQ(t.s.notifications.size(), 2u);  // opening dismisses nothing at the daemon
        EXPECT_EQ(t.s.notif_surface, c.surface);
        EXPECT_EQ(t.s.missed.size(), c.missed);  // only the popover counts them as seen
    }
    // An id the shell doesn't know opens nothing.
    Toasts t;
    t.post(note(1));
    Cmd none = t.run(Notif{.kind = Notif_Kind::Open, .id = 8});
    EXPECT_TRUE(flat(none).empty());
    EXPECT_EQ(t.ids(), (std::vector<std::uint32_t>{1}));
}

TEST(Toasts, settings_are_clamped) {
    struct Case {
        const char* text;
        int ms, max;
        const char* output;
    };
    // The time is held to 1000 to 30000 ms and the count to 1 to 8. Hexadecimal is read (0x7d0 is
    // 2000), a word where a number belongs leaves the default of 4, and "auto" means no named
    // output.
    const Case cases[] = {
        {"", 5000, 4, ""},
        {"toast_ms = 500\ntoast_max = 0\n", 1000, 1, ""},
        {"toast_ms = 99999\ntoast_max = 12\noutput = auto\n", 30000, 8, ""},
        {"toast_ms = 0x7d0\ntoast_max = many\noutput = DP-1\n", 2000, 4, "DP-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Notif_Conf conf = notif_conf_parse(c.text);
        EXPECT_EQ(conf.toast_ms, c.ms);
        EXPECT_EQ(conf.toast_max, c.max);
        EXPECT_EQ(conf.output, c.output);
    }
    // A lower maximum read later trims the toasts at once.
    testkit::Temp_Dir dir{"notif-conf"};
    Toasts t;
    t.s.notifications_conf = (dir.path / "notifications.conf").string();
    for (std::uint32_t id = 1; id <= 4; ++id) t.post(note(id));
    // The unnamed stream is closed at the end of this statement, so the text is in the file before
    // it is read on the next line.
    std::ofstream(t.s.notifications_conf) << "toast_max = 2\n";
    notifications_read_conf(t.s);
    EXPECT_EQ(t.ids(), (std::vector<std::uint32_t>{4, 3}));
}

// ---- On-screen display ----

struct Osd {
    State s;
    Osd() {
        // The pill shows a level only for a service that is there, so audio and brightness are
        // both marked present.
        auto snap = std::make_shared<Services_Snapshot>();
        snap->shelld = snap->audio = snap->brightness_ok = true;
        s.services = snap;
    }
    Cmd event(std::uint32_t id, std::string output = "DP-1", std::uint8_t level = 0) {
        Compositor_Event m{id, std::move(output), level};
        return osd_update(s, m);
    }
};

TEST(On_Screen_Display, volume_presses_restart_its_time) {
    Osd o;
    std::vector<Timer> hides;
    // Each press returns its own hide, and none cancels the earlier ones; only the last, hides[2],
    // may end the pill.
    for (int i = 0; i < 3; ++i) hides.push_back(*timer_of(o.event(6)));
    EXPECT_EQ(hides[2].ms, 1500);
    // The first two hides come while newer presses own the pill.
    osd_hide(o.s, std::get<Osd_Hide>(hides[0].msg));
    osd_hide(o.s, std::get<Osd_Hide>(hides[1].msg));
    EXPECT_TRUE(o.s.osd_shown);
    osd_hide(o.s, std::get<Osd_Hide>(hides[2].msg));
    EXPECT_FALSE(o.s.osd_shown);
    // Without an output device there is nothing to show.
    auto none = std::make_shared<Services_Snapshot>();
    o.s.services = none;
    EXPECT_FALSE(timer_of(o.event(6)));
    EXPECT_FALSE(o.s.osd_shown);
}

TEST(On_Screen_Display, dictation_keeps_its_screen_and_brightness_takes_over) {
    Osd o;
    // The dictation pill has no hide timer: it stays until dictation ends or another pill takes
    // over.
    EXPECT_FALSE(timer_of(o.event(18, "DP-1")));
    o.event(22, "", 42);
    EXPECT_FLOAT_EQ(o.s.osd_level, 0.42f);
    // The change of kind resets the level from 0.42 to 0, but the pill stays on DP-1, where
    // dictation began, although this event names HDMI-1.
    o.event(19, "HDMI-1");
    EXPECT_EQ(o.s.osd_kind, 3);
    EXPECT_EQ(o.s.osd_output, "DP-1");
    EXPECT_EQ(o.s.osd_level, 0);
    Timer hide = *timer_of(o.event(7, "HDMI-1"));
    EXPECT_EQ(o.s.osd_kind, 1);
    EXPECT_EQ(o.s.osd_output, "HDMI-1");
    // Dictation ending leaves the brightness pill, whose own hide ends it.
    o.event(20);
    EXPECT_TRUE(o.s.osd_shown);
    osd_hide(o.s, std::get<Osd_Hide>(hide.msg));
    EXPECT_FALSE(o.s.osd_shown);
    // With no brightness pill in between, the end of dictation hides the pill at once.
    o.event(18);
    o.event(20);
    EXPECT_FALSE(o.s.osd_shown);
}

}  // namespace
