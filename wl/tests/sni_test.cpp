// The tray's bus work on a private session bus: the watcher served here with python items
// (the shell's tray peer) registering, their properties and pixmaps, one menu level, the
// clicks forwarded, signals counted only from their senders, an item that never answers,
// and another watcher followed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "dbus/connection.hpp"
#include "testkit/testkit.hpp"
#include "wl/bus.hpp"
#include "wl/sni.hpp"

namespace {

using namespace std::chrono_literals;
using dbus::Value;

// One pass of the client's event loop. The poll is skipped when `tq_dbus_unrouted` reports
// something pending, so that such work is dispatched at once and does not sit out the timeout.
void turn(int timeout_ms) {
    if (!wl::tq_dbus_unrouted()) {
        pollfd p{wl::tq_dbus_fd(), POLLIN, 0};
        ::poll(&p, 1, timeout_ms);
    }
    wl::tq_dbus_dispatch();
    wl::tq_sni_refresh();
}

// The watcher under test runs on this same thread, so a wait for a peer has to go through here: a
// plain sleep would leave the peer's calls unanswered. The predicate is tried before each turn and
// once more after the deadline, so a condition met by the last turn still counts.
template <class Pred>
bool serve_until(Pred pred, std::chrono::milliseconds deadline = 20s) {
    auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        turn(20);
    }
    return pred();
}

// Gives each test a bus of its own. `items` and `fifos` are parallel, both indexed by the number
// `item` returns. Members are destroyed in reverse order, so the python processes' handles go
// before the directory with their logs and before the bus session.
struct WlTray : ::testing::Test {
    testkit::Dbus_Session session;
    testkit::Temp_Dir dir;
    std::vector<testkit::Process> items;
    std::vector<std::string> fifos;

    void SetUp() override {
        auto s = testkit::start_dbus_session();
        ASSERT_TRUE(s) << s.error();
        session = std::move(*s);
        // Has to be set before the first `tq_` call of a test, since the tray code is handed no
        // address and this variable is how a session bus is found.
        setenv("DBUS_SESSION_BUS_ADDRESS", session.address.c_str(), 1);
    }
    void TearDown() override {
        // The tray's state is global to the process and outlives the fixture, so it is dropped
        // here for the next test, while its connection is still up.
        wl::tq_sni_release();
        wl::tq_dbus_disconnect();
    }

    // A python item with this configuration (a JSON object's members), served until ready.
    int item(const std::string& members) {
        // The number is the index the item is about to get: the first is item0, with item0.fifo,
        // item0.json and item0.log.
        std::string name = "item" + std::to_string(items.size());
        std::string fifo = (dir.path / (name + ".fifo")).string();
        if (::mkfifo(fifo.c_str(), 0600) != 0) return -1;
        fifos.push_back(fifo);
        // `members` is spliced in after the "commands" member, so it must hold at least one member
        // and no outer braces.
        std::ofstream(dir.path / (name + ".json")) << "{\"commands\": \"" << fifo << "\", " << members << "}";
        auto peer = testkit::source_dir() / "apps/tanvo_shell/testing/peers/sni_item.py";
        auto p = testkit::spawn({"python3", peer.string(), (dir.path / (name + ".json")).string()},
                                {.env = {"DBUS_SESSION_BUS_ADDRESS=" + session.address}, .log = dir.path / (name + ".log")});
        if (!p) return -1;
        items.push_back(std::move(*p));
        int i = int(items.size()) - 1;
        // The bus is served during the start too, because an item that registers with the watcher
        // here depends on this thread for its answer.
        if (!serve_until([&] { return log(i).find("ready") != std::string::npos; }, 30s)) {
            ADD_FAILURE() << "the item did not start:\n" << log(i);
            return -1;
        }
        return i;
    }
    std::string log(int i) { return items[std::size_t(i)].log_text(); }
    // Sends one command line to an item. Opening a FIFO for writing with O_NONBLOCK fails when
    // nobody has it open for reading, so a dead item gives false and not a test that hangs.
    bool say(int i, const std::string& line) {
        int fd = ::open(fifos[std::size_t(i)].c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return false;
        std::string text = line + "\n";
        bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
        ::close(fd);
        return ok;
    }
    // Searches the log from its start, so text left by an earlier command matches at once. To wait
    // for a second occurrence of the same line, a test needs another condition.
    bool logged(int i, const std::string& line) {
        return serve_until([&] { return log(i).find(line) != std::string::npos; });
    }
    // A further connection with a unique name of its own, so the bus marks what it sends as coming
    // from someone other than the item. A failure is recorded but does not end the test; the
    // caller then gets a null pointer.
    dbus::Connection_Ptr client() {
        auto c = dbus::connect_address(session.address);
        EXPECT_TRUE(c);
        return c ? std::move(*c) : nullptr;
    }
};

// Four pixmaps are offered, and each of the three that must lose differs in its reason: 16 is
// smaller than the winner, 128 is over the limit, and 48 comes with 12 bytes where 48 * 48 * 4 =
// 9216 are needed.
TEST_F(WlTray, AnItemsPropertiesAndItsLargestPixmapUpTo64) {
    ASSERT_EQ(wl::tq_sni_init(), 0);
    int i = item(R"("name": "org.tanvo.Mail", "props": {"Id": "mail", "Title": "Mail", "IconName": "mail-unread",
        "Status": "NeedsAttention", "IconPixmap": [[16, 16, "00ff00ff"], [32, 32, "ff000080"], [128, 128, "0000ffff"],
        [48, 48, 12]]})");
    ASSERT_GE(i, 0);
    ASSERT_TRUE(serve_until([] { return wl::tq_sni_count() == 1 && wl::tq_sni_get(0)->id == "mail"; }));
    auto info = wl::tq_sni_get(0);
    EXPECT_EQ(info->title, "Mail");
    EXPECT_EQ(info->icon_name, "mail-unread");
    EXPECT_EQ(info->status, "NeedsAttention");
    auto pix = wl::tq_sni_pixmap(0);
    ASSERT_TRUE(pix);
    EXPECT_EQ(pix->width, 32) << "the 128 is too large, the 48 lacks its bytes";
    ASSERT_EQ(pix->rgba.size(), 32u * 32u * 4u);
    // The configured colour "ff000080" must come out in the order red, green, blue, alpha,
    // whatever order the bus carries.
    EXPECT_EQ((std::vector<int>{pix->rgba[0], pix->rgba[1], pix->rgba[2], pix->rgba[3]}),
              (std::vector<int>{0xff, 0, 0, 0x80}));
    EXPECT_FALSE(wl::tq_sni_has_menu(0));
    EXPECT_FALSE(wl::tq_sni_get(1));
    // A new title: the item says so and it is read again.
    ASSERT_TRUE(say(i, R"x(set Title "Mail (3)")x"));
    // Changing the value and announcing it are separate commands. Waiting for the first to finish
    // lets the generation be read between them, so the growth checked below belongs to the
    // announcement.
    ASSERT_TRUE(logged(i, "done set"));
    std::uint64_t before = wl::tq_sni_generation();
    ASSERT_TRUE(say(i, "emit NewTitle"));
    EXPECT_TRUE(serve_until([] { return wl::tq_sni_get(0)->title == "Mail (3)"; }));
    EXPECT_GT(wl::tq_sni_generation(), before) << "a program drawing the tray is told";
    // The program goes: so does its item.
    items[std::size_t(i)].stop();
    EXPECT_TRUE(serve_until([] { return wl::tq_sni_count() == 0; }));
}

TEST_F(WlTray, ThePathOnlyFormIsTheCallersAndTheWatcherListsItsItems) {
    ASSERT_EQ(wl::tq_sni_init(), 0);
    int i = item(R"("name": "org.tanvo.Ayatana", "path": "/org/ayatana/NotificationItem/app", "register": "@path",
        "props": {"Id": "aya"})");
    ASSERT_GE(i, 0);
    ASSERT_TRUE(serve_until([] { return wl::tq_sni_count() == 1; }));
    EXPECT_TRUE(wl::tq_sni_is_menu(0));
    // The item logs "ready " and its unique bus name; the marker is 6 characters long, so a line
    // "ready :1.5" yields ":1.5".
    std::string unique = log(i).substr(log(i).find("ready ") + 6);
    unique = unique.substr(0, unique.find('\n'));
    // Asked of the watcher: the item list for its own property and for any unknown one.
    auto c = client();
    for (const char* prop : {"RegisteredStatusNotifierItems", "NoSuchProperty"}) {
        dbus::Message m = dbus::method_call("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                            "org.freedesktop.DBus.Properties", "Get",
                                            {Value(std::string("org.kde.StatusNotifierWatcher")), Value(std::string(prop))});
        // `dbus::call` blocks until the reply, and the reply comes from the watcher on this
        // thread, so calling it here directly could only time out. It runs on a second thread
        // while this one serves. The future's destructor waits for that thread, and `c` and `m`
        // are declared earlier, so the references stay valid even when an assertion returns early.
        auto done = std::async(std::launch::async, [&] { return dbus::call(*c, m, 5000); });
        ASSERT_TRUE(serve_until([&] { return done.wait_for(0ms) == std::future_status::ready; }));
        dbus::Call_Result r = done.get();
        ASSERT_EQ(r.error, dbus::Error::None);
        auto list = dbus::as_strings(r.reply.body.at(0));
        ASSERT_TRUE(list) << prop;
        // The expected view points into a temporary string, which lives until the comparison is
        // done.
        EXPECT_EQ(*list, std::vector<std::string_view>{unique + "/org/ayatana/NotificationItem/app"}) << prop;
    }
}

// One menu covers the translation rules: a single underscore marks a mnemonic and vanishes, a
// double one becomes a literal underscore, and an invisible entry is left out. Entries without a
// property get its default, which is enabled, no toggle (type 0) and state -1.
TEST_F(WlTray, MenusOneLevelAtATimeWithTheirMarksAndClicksForwarded) {
    ASSERT_EQ(wl::tq_sni_init(), 0);
    int i = item(R"("name": "org.tanvo.Menu", "props": {"Id": "m", "Title": "M", "Menu": "/Menu"},
        "menu": {"id": 0, "children": [
          {"id": 1, "props": {"label": "_Open"}},
          {"id": 2, "props": {"label": "Save __As", "enabled": false}},
          {"id": 3, "props": {"label": "Hidden", "visible": false}},
          {"id": 4, "props": {"type": "separator"}},
          {"id": 5, "props": {"label": "Wrap", "toggle-type": "checkmark", "toggle-state": 1}},
          {"id": 6, "props": {"label": "Mode", "toggle-type": "radio", "toggle-state": 0}},
          {"id": 7, "props": {"label": "_Network"}, "children": [{"id": 8, "props": {"label": "Wi_fi"}}]}]})");
    ASSERT_GE(i, 0);
    ASSERT_TRUE(serve_until([] { return wl::tq_sni_count() == 1 && wl::tq_sni_has_menu(0); }));
    wl::tq_sni_menu_fetch(0, 0);
    // The fetch only sends the request. No turn has been made since, so the reply cannot have been
    // handled and the menu must still count as loading.
    EXPECT_TRUE(wl::tq_sni_menu_loading());
    ASSERT_TRUE(serve_until([] { return !wl::tq_sni_menu_loading(); }));
    struct Want {
        std::int32_t id;
        const char* label;
        bool enabled, separator, submenu;
        int toggle_type, toggle_state;
    } want[] = {{1, "Open", true, false, false, 0, -1},  {2, "Save _As", false, false, false, 0, -1},
                {4, "", true, true, false, 0, -1},       {5, "Wrap", true, false, false, 1, 1},
                {6, "Mode", true, false, false, 2, 0},   {7, "Network", true, false, true, 0, -1}};
    // Seven children less the hidden id 3. From there on positions and ids differ: position 2
    // holds id 4.
    ASSERT_EQ(wl::tq_sni_menu_count(), 6);
    for (int k = 0; k < 6; ++k) {
        auto e = wl::tq_sni_menu_get(k);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->id, want[k].id);
        EXPECT_EQ(e->label, want[k].label);
        EXPECT_EQ(e->enabled, want[k].enabled) << e->label;
        EXPECT_EQ(e->separator, want[k].separator);
        EXPECT_EQ(e->submenu, want[k].submenu) << e->label;
        EXPECT_EQ(e->toggle_type, want[k].toggle_type) << e->label;
        EXPECT_EQ(e->toggle_state, want[k].toggle_state) << e->label;
    }
    EXPECT_FALSE(wl::tq_sni_menu_get(6));
    // Opening a level also tells the item that the level is about to be shown, here the root with
    // id 0.
    EXPECT_TRUE(logged(i, "called com.canonical.dbusmenu.AboutToShow 0"));
    // The submenu by its id.
    wl::tq_sni_menu_fetch(0, 7);
    ASSERT_TRUE(serve_until([] { return !wl::tq_sni_menu_loading(); }));
    // The list holds one level at a time: the submenu's single entry has replaced the six of the
    // root.
    ASSERT_EQ(wl::tq_sni_menu_count(), 1);
    EXPECT_EQ(wl::tq_sni_menu_get(0)->label, "Wifi");
    // Clicks.
    wl::tq_sni_menu_event(0, 8);
    // The two calls get different coordinates, so a mix-up between them or between x and y would
    // show in the log.
    wl::tq_sni_activate(0, 5, 6);
    wl::tq_sni_context(0, 7, 8);
    EXPECT_TRUE(logged(i, "called com.canonical.dbusmenu.Event 8 clicked"));
    EXPECT_TRUE(logged(i, "called org.kde.StatusNotifierItem.Activate 5 6"));
    EXPECT_TRUE(logged(i, "called org.kde.StatusNotifierItem.ContextMenu 7 8"));
    // LayoutUpdated counts from the item, not from anyone else.
    auto other = client();
    // Path, interface and member are those of the item's real signal; only the sender differs, and
    // that alone must make it ignored.
    dbus::Message fake = dbus::signal_message("/Menu", "com.canonical.dbusmenu", "LayoutUpdated",
                                              {Value(std::uint32_t(3)), Value(std::int32_t(0))});
    ASSERT_TRUE(dbus::send(*other, fake));
    ASSERT_TRUE(say(i, "layout 0"));
    ASSERT_TRUE(logged(i, "done layout"));
    bool dirty = false;
    // Reading the mark also clears it, so the one true value ends this wait and a further true
    // would need another accepted signal.
    ASSERT_TRUE(serve_until([&] { return (dirty = wl::tq_sni_menu_dirty()); }));
    // Only once: the stranger's signal (sent first) set nothing more.
    for (int k = 0; k < 10; ++k) turn(10);
    EXPECT_FALSE(wl::tq_sni_menu_dirty());
}

// Two kinds of unresponsive peer are tried together: one that reads nothing at all, at index 0,
// and one that answers but holds its menu layout back for 60 seconds, at index 1.
TEST_F(WlTray, AnItemThatNeverAnswersHoldsNoTurnUp) {
    ASSERT_EQ(wl::tq_sni_init(), 0);
    // A connection of the test's own that registers and then never reads again.
    auto silent = client();
    dbus::Message reg = dbus::method_call("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                          "org.kde.StatusNotifierWatcher", "RegisterStatusNotifierItem",
                                          {Value(std::string("/StatusNotifierItem"))});
    // Nothing will ever read from this connection, so the watcher is told not to send a reply.
    reg.flags |= dbus::No_Reply_Expected;
    ASSERT_TRUE(dbus::send(*silent, reg));
    ASSERT_TRUE(serve_until([] { return wl::tq_sni_count() == 1; }));
    // A layout delayed past the test from a real item, too.
    int i = item(R"("name": "org.tanvo.Slow", "layout_delay_ms": 60000, "props": {"Id": "slow", "Menu": "/Menu"},
        "menu": {"id": 0, "children": [{"id": 1, "props": {"label": "Late"}}]})");
    ASSERT_GE(i, 0);
    ASSERT_TRUE(serve_until([] { return wl::tq_sni_count() == 2 && wl::tq_sni_has_menu(1); }));
    // Keeps the longest turn, not the average, because a single blocking call is enough to freeze
    // a panel. The turns poll with a timeout of 0, so the time measured is work and not idle
    // waiting.
    auto worst = std::chrono::steady_clock::duration::zero();
    for (int k = 0; k < 20; ++k) {
        auto start = std::chrono::steady_clock::now();
        // The slow requests go out inside the timed section, so a call that waited for its answer
        // would push `worst` over the limit.
        if (k == 0) wl::tq_sni_menu_fetch(1, 0);
        if (k == 1) wl::tq_sni_activate(0, 1, 1);
        turn(0);
        worst = std::max(worst, std::chrono::steady_clock::now() - start);
    }
    EXPECT_LT(worst, 100ms);
    // The layout is still outstanding: the menu stays marked as loading and shows no entries.
    EXPECT_TRUE(wl::tq_sni_menu_loading());
    EXPECT_EQ(wl::tq_sni_menu_count(), 0);
}

TEST_F(WlTray, AnotherWatcherIsFollowedAndItsLossNoticed) {
    // A watcher of the test's own, on a thread: it lists one python item.
    EXPECT_EQ(wl::tq_sni_init_mirror(), -2) << "none runs yet";
    // No watcher owns the name yet, so this item can become known only through the list the test's
    // own watcher gives out later.
    int i = item(R"("name": "org.tanvo.Followed", "register": "", "props": {"Id": "followed"})");
    ASSERT_GE(i, 0);
    auto w = client();
    dbus::Message take = dbus::method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                           "RequestName",
                                           {Value(std::string("org.kde.StatusNotifierWatcher")), Value(std::uint32_t(4))});
    // A reply of 1 means that the connection now owns the name; other replies would leave it
    // without the name and make the rest of the test meaningless.
    ASSERT_EQ(dbus::call(*w, take, 5000).reply.body.at(0), Value(std::uint32_t(1)));
    std::string listed;
    std::mutex mu;
    // The handler captures nothing, so its state comes in through `on_method_data`: the mutex and
    // the string it guards, which the test's thread writes and the serving thread reads.
    w->on_method = [](dbus::Connection& c, const dbus::Message& call, void* user) {
        auto* l = static_cast<std::pair<std::mutex*, std::string*>*>(user);
        std::lock_guard lock(*l->first);
        std::string_view items[] = {*l->second};
        // Whichever property is asked for, the answer is the list, wrapped in a variant as a
        // property `Get` requires.
        if (call.member == "Get") {
            dbus::reply(c, call, {dbus::variant(dbus::string_array(items))});
        } else {
            dbus::reply(c, call, {});  // registrations
        }
        return true;
    };
    std::pair<std::mutex*, std::string*> user{&mu, &listed};
    w->on_method_data = &user;
    std::atomic<bool> stop = false;
    // From here until the join `w` belongs to this thread. The 20 ms poll bounds how long it takes
    // to notice `stop`.
    std::thread serve([&] {
        while (!stop) {
            pollfd p{w->fd, POLLIN, 0};
            ::poll(&p, 1, 20);
            (void)dbus::dispatch(*w);
        }
    });
    // Destroying a thread that is still joinable ends the process, so a failed assertion below
    // must still stop and join it. Being declared last, this goes first, while `w`, `mu` and
    // `listed` still exist. After the explicit join further down it finds nothing to join.
    struct Joined {
        std::atomic<bool>& stop;
        std::thread& t;
        ~Joined() {
            stop = true;
            if (t.joinable()) t.join();
        }
    } joined{stop, serve};
    {
        // The lock is confined to this block: the serving thread needs it to answer the queries
        // that following the watcher sets off.
        std::lock_guard lock(mu);
        listed = "org.tanvo.Followed";
    }
    ASSERT_EQ(wl::tq_sni_init_mirror(), 0);
    EXPECT_TRUE(serve_until([] { return wl::tq_sni_count() == 1 && wl::tq_sni_get(0)->id == "followed"; }));
    EXPECT_FALSE(wl::tq_sni_mirror_lost());
    // The serving thread is stopped and joined before the connection it uses is closed. Closing
    // gives up the bus name, and that loss is what the mirror has to notice.
    stop = true;
    serve.join();
    dbus::disconnect(w);
    EXPECT_TRUE(serve_until([] { return wl::tq_sni_mirror_lost(); }));
}

}  // namespace
