// The tray thread on a private session bus: the real tanvo-shelld as the watcher (or a
// stand-in that can be restarted), hand-written items on python3-dbus that log every call
// they get, and the thread's posts read from its mailbox.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <thread>

#include "apps/tanvo_shell/core/state.hpp"
#include "apps/tanvo_shell/testing/session.hpp"
#include "apps/tanvo_shell/tray/tray.hpp"
#include "e2e/tests/drive.hpp"
#include "apps/tanvo_shell/testing/helpers.hpp"
#include "testkit/testkit.hpp"

using namespace tanvo_shell;
using namespace std::chrono_literals;

namespace {

// Runs the tray thread against live peers on a bus of its own and checks it from both ends. Desk
// starts the bus, then a watcher, then the thread; requests go in through `link`, and the thread's
// posts are gathered in `got`. What reached an item is read from that item's log, as text. Things
// that should happen are polled for with a long deadline. Things that should not happen need
// either a fixed wait or a later event that proves the thread is past the point.
std::filesystem::path peer(const char* name) {
    return testkit::source_dir() / "apps/tanvo_shell/testing/peers" / name;
}

// Moves on by one character after a hit, so overlapping hits count too: "aa" is in "aaa" twice.
// The tests use it to count the calls in an item's log.
std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

struct Desk {
    // Declared first, so destroyed last: the processes and the control connection below go before
    // the bus they use.
    std::expected<testkit::Dbus_Session, std::string> bus = testkit::start_dbus_session();
    testkit::Temp_Dir dir{"tray-bus"};
    std::optional<shelltest::Env> address;
    dbus::Connection_Ptr control;
    std::optional<testkit::Process> watcher;
    std::vector<testkit::Process> items;
    std::vector<std::string> fifos;
    std::shared_ptr<Tray_Link> link = channel_make<Tray_Request>(tray_capacity);
    std::optional<shelltest::Job_Run> tray;
    std::vector<Msg> got;

    std::string start(bool real_watcher, std::vector<std::string> listed = {}) {
        if (!bus) return bus.error();
        // Set before the watcher and the thread are started, which need to find this bus and not
        // the user's own.
        address.emplace("DBUS_SESSION_BUS_ADDRESS", bus->address.c_str());
        auto c = dbus::connect_address(bus->address);
        if (!c) return "no control connection";
        control = std::move(*c);
        if (auto e = start_watcher(real_watcher, std::move(listed)); !e.empty()) return e;
        tray.emplace(tray_work, tray_job_data(link));
        return "";
    }
    // Also called again by a test after `watcher.reset()`, to bring a new watcher up on the same
    // bus while the thread keeps running.
    std::string start_watcher(bool real, std::vector<std::string> listed) {
        if (real) {
            auto p = shelltest::start_shelld(bus->address, dir.path);
            if (!p) return p.error();
            watcher = std::move(*p);
            return "";
        }
        std::vector<std::string> argv = {"python3", peer("watcher.py").string()};
        argv.insert(argv.end(), listed.begin(), listed.end());
        auto p = testkit::spawn(argv, {.log = dir.path / "watcher.log"});
        if (!p) return p.error();
        watcher = std::move(*p);
        // spawn returns before the script has claimed its name, so ask the bus until somebody owns
        // it.
        if (!testkit::wait_for([&] { return shelltest::name_owned(*control, std::string(watcher_name)); }, 30s))
            return "no watcher: " + watcher->log_text();
        return "";
    }
    // A python item with this configuration (a JSON object's members); its index in `items`.
    int item(const std::string& members) {
        const std::string name = "item" + std::to_string(items.size());
        const std::string fifo = (dir.path / (name + ".cmd")).string();
        // The FIFO must exist before the item starts, as its path is in the item's configuration.
        // Each failure here gives -1, so a test has to check the index before it uses it with log
        // or say.
        if (::mkfifo(fifo.c_str(), 0600) != 0) return -1;
        fifos.push_back(fifo);
        // `members` is pasted in as it is, so it must be valid JSON without the outer braces. The
        // stream is a temporary: it is closed at the end of this statement, so the file is
        // complete before the item is spawned.
        std::ofstream(dir.path / (name + ".json")) << "{\"commands\": \"" << fifo << "\", " << members << "}";
        auto p = testkit::spawn({"python3", peer("sni_item.py").string(), (dir.path / (name + ".json")).string()},
                                {.log = dir.path / (name + ".log")});
        if (!p) return -1;
        items.push_back(std::move(*p));
        int i = int(items.size()) - 1;
        // The item writes "ready" to its log; returning earlier could let a test send a command
        // nobody reads yet.
        if (!testkit::wait_for([&] { return items[std::size_t(i)].log_text().find("ready") != std::string::npos; },
                               30s))
            return -1;
        return i;
    }
    std::string log(int i) { return items[std::size_t(i)].log_text(); }
    // One command line to item `i`, and its "done".
    bool say(int i, const std::string& line) {
        // The answer names the command's first word only: "emit NewIcon NewTitle" is answered by
        // "done emit".
        const std::string done = "done " + line.substr(0, line.find(' ')) + "\n";
        // Counted before the command is written, so the "done" of an earlier command with the same
        // first word isn't taken for this one's.
        const std::size_t before = occurrences(log(i), done);
        // With O_NONBLOCK, opening a FIFO that has no reader fails at once; without it the test
        // would hang here if the item had died.
        int fd = ::open(fifos[std::size_t(i)].c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return false;
        std::string text = line + "\n";
        bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
        ::close(fd);
        return ok && testkit::wait_for([&] { return occurrences(log(i), done) > before; }, 30s);
    }
    // Looks through the whole log, so a line from earlier in the test matches too. Where a new
    // call is needed, compare occurrences instead.
    bool logged(int i, const std::string& line) {
        return testkit::wait_for([&] { return log(i).find(line) != std::string::npos; }, 30s);
    }
    void send(Tray_Request r) { tray_send(link.get(), r); }
    // Messages are only ever added to `got`, so wait and count also see those from earlier steps
    // of the test.
    void pump() {
        for (Msg& m : tray->take()) got.push_back(std::move(m));
    }
    // The last message of this kind that `pred` takes, as a copy: `got` grows meanwhile.
    template <class M, class Pred>
    std::optional<M> wait(Pred pred, std::chrono::milliseconds deadline = 30s) {
        std::optional<M> found;
        testkit::wait_for(
            [&] {
                pump();
                // Goes on after a match so that the newest one wins: after two changes of an item,
                // the second is returned. At the deadline without a match, the result is empty.
                for (Msg& m : got)
                    if (auto* x = std::get_if<M>(&m); x && pred(*x)) found = *x;
                return found.has_value();
            },
            deadline);
        return found;
    }
    template <class M>
    int count() {
        // Takes what has been posted by now and doesn't wait, so a count of 0 means something only
        // once the thread is known to be past the step.
        pump();
        return int(std::ranges::count_if(got, [](const Msg& m) { return std::holds_alternative<M>(m); }));
    }
    // Stops the thread in the body, before any member is destroyed, so it never runs on without
    // its bus, watcher or items.
    ~Desk() {
        if (tray) tray->stop();
    }
};

}  // namespace

TEST(TrayBus, AnItemShowsWithItsPictureAndTakesRequestsAndSpoofsChangeNothing) {
    Desk d;
    ASSERT_EQ(d.start(true), "");
    int i = d.item(R"("name": "org.tanvo.Mail", "props": {"Id": "mail", "Title": "Mail", "Status": "Active",
        "IconPixmap": [[16, 16, "ff000080"], [22, 22, "00ff00ff"]]})");
    ASSERT_GE(i, 0);
    auto c = d.wait<Tray_Item_Changed>([](auto& m) { return m.item->title == "Mail"; });
    ASSERT_TRUE(c) << d.log(i);
    const std::int64_t id = c->item->id;
    EXPECT_EQ(c->item->app, "mail");
    ASSERT_EQ(c->item->icon.width, 22) << "the larger pixmap";
    // The pixels of the 22-pixel picture, "00ff00ff": red 0, green 255, blue 0, alpha 255. The
    // smaller one would start with 255.
    EXPECT_EQ((std::vector<std::uint8_t>(c->item->icon.pixels.begin(), c->item->icon.pixels.begin() + 4)),
              (std::vector<std::uint8_t>{0, 255, 0, 255}));

    d.send({.kind = std::uint8_t(Tray_Request_Kind::Activate), .item = id});
    // No axis is given, so the item must be told "vertical".
    d.send({.kind = std::uint8_t(Tray_Request_Kind::Scroll), .item = id, .delta = -120});
    EXPECT_TRUE(d.logged(i, "called org.kde.StatusNotifierItem.Activate 0 0")) << d.log(i);
    EXPECT_TRUE(d.logged(i, "called org.kde.StatusNotifierItem.Scroll -120 vertical")) << d.log(i);

    // Anyone can send a signal in the watcher's name; it must not take the item away.
    dbus::Message spoof =
        dbus::signal_message("/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                             "StatusNotifierItemUnregistered", {dbus::Value(std::string("org.tanvo.Mail"))});
    ASSERT_TRUE(dbus::send(*d.control, spoof));
    // That nothing comes can only be shown by waiting, so this costs the full 1.5 seconds when the
    // test passes.
    EXPECT_FALSE(d.wait<Tray_Item_Gone>([](auto&) { return true; }, 1500ms));

    // Three change signals at once: one read for the first, one more for the other two.
    ASSERT_EQ(occurrences(d.log(i), "GetAll"), 1u);
    ASSERT_TRUE(d.say(i, "emit NewIcon NewTitle NewIcon"));
    EXPECT_TRUE(testkit::wait_for([&] { return occurrences(d.log(i), "GetAll") >= 3; }, 30s)) << d.log(i);
    // Reaching 3 isn't enough: the pause gives a wrong fourth read, one per signal, time to show
    // up in the log.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(occurrences(d.log(i), "GetAll"), 3u) << d.log(i);

    d.items.clear();  // the item goes, and the watcher says so
    EXPECT_TRUE(d.wait<Tray_Item_Gone>([&](auto& m) { return m.id == id; }));
}

TEST(TrayBus, AnItemThatRefusesTheFirstInterfaceIsAskedWithTheSecondAndKeepsIt) {
    Desk d;
    ASSERT_EQ(d.start(true), "");
    int i = d.item(R"("name": "org.tanvo.Fdo", "fdo_only": true, "props": {"Id": "fdo", "Title": "Fdo"})");
    ASSERT_GE(i, 0);
    auto c = d.wait<Tray_Item_Changed>([](auto& m) { return m.item->title == "Fdo"; });
    ASSERT_TRUE(c) << d.log(i);
    const std::string log = d.log(i);
    // The KDE name must be tried first, and the freedesktop one only after the refusal.
    EXPECT_LT(log.find("called org.freedesktop.DBus.Properties.GetAll org.kde.StatusNotifierItem"),
              log.find("called org.freedesktop.DBus.Properties.GetAll org.freedesktop.StatusNotifierItem"));
    const std::int64_t id = c->item->id;
    d.send({.kind = std::uint8_t(Tray_Request_Kind::Activate), .item = id});
    EXPECT_TRUE(d.logged(i, "called org.freedesktop.StatusNotifierItem.Activate 0 0")) << d.log(i);
    // Still a single read with the second interface: the request above used the remembered choice
    // and caused no new reading.
    EXPECT_EQ(occurrences(d.log(i), "GetAll org.freedesktop.StatusNotifierItem"), 1u);
}

TEST(TrayBus, MenusLoadTwoLevelsDeepAndTheirEventsReachTheItem) {
    Desk d;
    ASSERT_EQ(d.start(true), "");
    // Four levels below the root: 1 → 2 → 3 → 4.
    int i = d.item(R"("name": "org.tanvo.Menu", "props": {"Id": "m", "Title": "M", "Menu": "/Menu"},
        "menu": {"id": 0, "children": [
          {"id": 1, "props": {"label": "_Deep"}, "children": [
            {"id": 2, "props": {"label": "Two"}, "children": [
              {"id": 3, "props": {"label": "Three"}, "children": [
                {"id": 4, "props": {"label": "Four"}}]}]}]},
          {"id": 5, "props": {"label": "Quit"}}]})");
    ASSERT_GE(i, 0);
    auto c = d.wait<Tray_Item_Changed>([](auto& m) { return m.item->title == "M"; });
    ASSERT_TRUE(c);
    const std::int64_t id = c->item->id;
    EXPECT_TRUE(c->item->has_menu);
    d.send({.kind = std::uint8_t(Tray_Request_Kind::Menu_Open), .item = id});
    // `parent` is the entry a level hangs under: 0 is the root level, 1 holds "Two" and 2 holds
    // "Three".
    for (std::int32_t parent : {0, 1, 2})
        EXPECT_TRUE(d.wait<Tray_Menu_Loaded>([&](auto& m) { return m.item == id && m.parent == parent; }))
            << "level " << parent;
    auto root = d.wait<Tray_Menu_Loaded>([&](auto& m) { return m.parent == 0; });
    ASSERT_TRUE(root);
    ASSERT_EQ(root->entries.size(), 2u);
    // The configured label is "_Deep"; the underscore, the format's mark for an access key, is
    // taken out.
    EXPECT_EQ(root->entries[0].label, "Deep");
    EXPECT_TRUE(root->entries[0].submenu);
    EXPECT_TRUE(d.logged(i, "called com.canonical.dbusmenu.Event 0 opened"));
    std::this_thread::sleep_for(1s);
    // The pause has already given the level under 3 its chance, so a short deadline is enough to
    // look through what came.
    EXPECT_FALSE(d.wait<Tray_Menu_Loaded>([&](auto& m) { return m.parent == 3; }, 10ms)) << "three below the root";
    // One for each level that was loaded: 0, 1 and 2.
    EXPECT_EQ(occurrences(d.log(i), "AboutToShow"), 3u);

    ASSERT_TRUE(d.say(i, "layout 1"));
    // Entry 1's level was fetched once on opening, so the second fetch can only come from the
    // layout signal.
    EXPECT_TRUE(testkit::wait_for([&] { return occurrences(d.log(i), "GetLayout 1 1") == 2; }, 30s)) << d.log(i);
    EXPECT_EQ(occurrences(d.log(i), "AboutToShow"), 3u) << "a refetch sends no AboutToShow";

    // Pick and close are sent back to back; the pick must still reach the item as a click although
    // the menu closes right behind it.
    d.send({.kind = std::uint8_t(Tray_Request_Kind::Menu_Pick), .item = id, .entry = 5});
    d.send({.kind = std::uint8_t(Tray_Request_Kind::Menu_Close), .item = id});
    EXPECT_TRUE(d.logged(i, "called com.canonical.dbusmenu.Event 5 clicked"));
    EXPECT_TRUE(d.logged(i, "called com.canonical.dbusmenu.Event 0 closed"));
}

TEST(TrayBus, ARootLevelThatFailsClosesTheMenuWithOneLine) {
    Desk d;
    ASSERT_EQ(d.start(true), "");
    // The menu's only entry has the id 7, while opening a menu asks for the level under 0.
    int i = d.item(R"("name": "org.tanvo.Broken", "props": {"Id": "b", "Title": "B", "Menu": "/Menu"},
        "menu": {"id": 7})");
    ASSERT_GE(i, 0);
    auto c = d.wait<Tray_Item_Changed>([](auto& m) { return m.item->title == "B"; });
    ASSERT_TRUE(c);
    const std::int64_t id = c->item->id;
    // Capturing starts before the request, so the line can't slip out earlier. The whole output is
    // compared, so a second line would fail the test as well.
    testing::internal::CaptureStderr();
    d.send({.kind = std::uint8_t(Tray_Request_Kind::Menu_Open), .item = id});
    EXPECT_TRUE(d.wait<Tray_Menu_Failed>([&](auto& m) { return m.item == id; }));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "tanvo-shell: a tray menu couldn't be read (Remote)\n");
}

TEST(TrayBus, AWatcherRestartReportsEveryItemGoneAndListsThemAgainWithNewIds) {
    Desk d;
    ASSERT_EQ(d.start(false, {"org.tanvo.Listed"}), "");
    int i = d.item(R"("name": "org.tanvo.Listed", "register": "", "props": {"Id": "l", "Title": "Listed"})");
    ASSERT_GE(i, 0);
    // The listing may have come before the item owned its name; a restart lists it again.
    d.watcher.reset();
    // Wait for the name to be free first: otherwise start_watcher could see the old owner and
    // return before the new watcher is up.
    ASSERT_TRUE(testkit::wait_for([&] { return !shelltest::name_owned(*d.control, std::string(watcher_name)); }, 30s));
    ASSERT_EQ(d.start_watcher(false, {"org.tanvo.Listed"}), "");
    auto c = d.wait<Tray_Item_Changed>([](auto& m) { return m.item->title == "Listed"; });
    ASSERT_TRUE(c);
    const std::int64_t first = c->item->id;
    d.watcher.reset();
    EXPECT_TRUE(d.wait<Tray_Item_Gone>([&](auto& m) { return m.id == first; }));
    ASSERT_EQ(d.start_watcher(false, {"org.tanvo.Listed"}), "");
    // The id has to be part of the condition: `got` still holds the first "Listed" message, which
    // would match by title alone.
    EXPECT_TRUE(d.wait<Tray_Item_Changed>([&](auto& m) { return m.item->title == "Listed" && m.item->id > first; }))
        << "the new watcher's items come with new ids";
}

TEST(TrayBus, AMenuLevelThatComesAfterTheMenuClosedIsDropped) {
    Desk d;
    ASSERT_EQ(d.start(true), "");
    // Half a second before each layout answer leaves room to close the menu while the request is
    // still under way.
    int i = d.item(R"("name": "org.tanvo.Late", "layout_delay_ms": 500,
        "props": {"Id": "late", "Title": "Late", "Menu": "/Menu"},
        "menu": {"id": 0, "children": [{"id": 1, "props": {"label": "One"}}]})");
    ASSERT_GE(i, 0);
    auto c = d.wait<Tray_Item_Changed>([](auto& m) { return m.item->title == "Late"; });
    ASSERT_TRUE(c);
    const std::int64_t id = c->item->id;
    d.send({.kind = std::uint8_t(Tray_Request_Kind::Menu_Open), .item = id});
    // The close must go out after the item was asked and before it answers; sent earlier, there
    // might be no late level to drop.
    ASSERT_TRUE(d.logged(i, "called com.canonical.dbusmenu.GetLayout 0"));
    d.send({.kind = std::uint8_t(Tray_Request_Kind::Menu_Close), .item = id});
    ASSERT_TRUE(d.logged(i, "called com.canonical.dbusmenu.Event 0 closed"));
    ASSERT_TRUE(d.logged(i, "answered GetLayout 0"));
    // A signal sent after the answer reaches the thread after it: once the item is asked
    // for its properties again, the thread has handled the late level.
    ASSERT_TRUE(d.say(i, "emit NewTitle"));
    // The first read was made when the item appeared, the second follows from the signal.
    EXPECT_TRUE(testkit::wait_for([&] { return occurrences(d.log(i), "GetAll") >= 2; }, 30s)) << d.log(i);
    // The late level must give neither a menu nor a failure, as the menu had already been closed
    // by request.
    EXPECT_EQ(d.count<Tray_Menu_Loaded>(), 0);
    EXPECT_EQ(d.count<Tray_Menu_Failed>(), 0);

    // Opened again, it loads.
    d.send({.kind = std::uint8_t(Tray_Request_Kind::Menu_Open), .item = id});
    EXPECT_TRUE(d.wait<Tray_Menu_Loaded>([&](auto& m) { return m.item == id && m.parent == 0; }));
}

TEST(TrayBus, UnsoundPropertiesAreLeftOutAndAFifoAsIconFileHoldsNothingUp) {
    Desk d;
    ASSERT_EQ(d.start(true), "");
    // A FIFO as the icon file: reading it would hold the thread until someone writes.
    const std::string fifo = (d.dir.path / "icon.png").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Each property is wrong in its own way: a number as Title, a FIFO as IconName, a pixmap that
    // is too large, and one with 100 bytes where 16 * 16 * 4 = 1024 are needed. Only the 8-pixel
    // one can be used.
    int i = d.item(R"("name": "org.tanvo.Odd", "props": {"Id": "odd", "Title": 7, "IconName": ")" + fifo +
                   R"(", "IconPixmap": [[600, 600, "ff0000ff"], [16, 16, 100], [8, 8, "0000ffff"]]})");
    ASSERT_GE(i, 0);
    // Found by `app`, which comes from the Id, because the title is what is being tested.
    auto c = d.wait<Tray_Item_Changed>([](auto& m) { return m.item->app == "odd"; });
    ASSERT_TRUE(c) << d.log(i);
    EXPECT_EQ(c->item->title, "odd") << "a Title that is no string counts as none";
    ASSERT_EQ(c->item->icon.width, 8) << "neither the 600-pixel pixmap nor the one of the wrong size";
    EXPECT_EQ((std::vector<std::uint8_t>(c->item->icon.pixels.begin(), c->item->icon.pixels.begin() + 4)),
              (std::vector<std::uint8_t>{0, 0, 255, 255}));
    // The thread still answers.
    d.send({.kind = std::uint8_t(Tray_Request_Kind::Activate), .item = c->item->id});
    EXPECT_TRUE(d.logged(i, "called org.kde.StatusNotifierItem.Activate 0 0")) << d.log(i);
}
