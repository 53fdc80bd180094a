// A finished export's credits and chapters files beside it, the desktop notified (a
// python3-dbusmock notification daemon) and "Show in Files" reaching the file manager with a
// percent-encoded URI; and a failed or stopped export told apart.
#include "apps/veska_clips/export/tests/export_bench.hpp"

#include "testkit/services.hpp"

namespace veska_clips {
namespace {

using namespace testing;

// Each case puts its markers into an empty project and compares the whole text made for one span,
// so a wrong line, order or line end shows up.
TEST(Clips_Export_Finish, ChaptersOfTheMarkersInTheSpan) {
    struct Case {
        const char* what;
        std::vector<videocore::Marker> markers;
        // The span starts at from and lasts length. Marker times lie on the project's timeline,
        // whereas the text counts from the start of the span.
        Time from, length;
        std::string want;
    };
    // Time counts microseconds here: 60'000'000 is one minute, and the 15'000'000 marker prints as
    // 0:15.
    const Time min = 60'000'000;
    // In the fourth case the span runs from 2 s to 30 s. The marker at 1 s lies before it, the one
    // at 30 s sits exactly on its end and is left out too, and the one at 20 s prints as 20 - 2 =
    // 0:18. Hours appear only when needed: 62 min 3 s gives 1:02:03, but 59:59 has no hour part.
    const Case cases[] = {
        {"one early marker opens the list", {{4'000'000, "Intro"}}, 0, 2 * min, "0:00 Intro\n"},
        {"a later first marker gets a start line", {{15'000'000, "Talk"}}, 0, 2 * min, "0:00 Start\n0:15 Talk\n"},
        {"hours", {{0, "A"}, {62 * min + 3'000'000, "B"}, {59 * min + 59'000'000, "C"}}, 0, 90 * min,
         "0:00 A\n1:02:03 B\n59:59 C\n"},
        {"outside the span or unnamed", {{1'000'000, "before"}, {5'000'000, ""}, {20'000'000, "in"}, {30'000'000, "end"}},
         2'000'000, 28'000'000, "0:00 Start\n0:18 in\n"},
        {"none", {{5'000'000, ""}}, 0, min, ""},
    };
    for (const Case& c : cases) {
        videocore::Project p = videocore::project_new();
        p.markers.edit() = c.markers;
        EXPECT_EQ(chapters_text(p, c.from, c.length), c.want) << c.what;
    }
}

// Five credits go in and one comes out: CC0 and PDM items are left out although they carry text,
// and an empty credit adds no blank line.
TEST(Clips_Export_Finish, CreditsOnceEachAndNotForFreeSounds) {
    videocore::Project p = videocore::project_new();
    auto media = [&](videocore::Licence l, std::string credit) {
        videocore::Media m;
        m.licence = l;
        m.credit = std::move(credit);
        const std::uint32_t id = videocore::media_add(p, m);
        // A clip refers to each item, so the credits tested belong to media the project really
        // uses.
        videocore::Clip c;
        c.id = videocore::take_id(p);
        c.media = id;
        p.clips.edit().push_back(c);
        return id;
    };
    media(videocore::Licence::BY, "\"Rain\" by Ann (CC BY 4.0)");
    media(videocore::Licence::CC0, "\"Wind\" by Bo (CC0)");
    // The same text on another item with another licence: it is expected once, so repeats are told
    // by the credit's text.
    media(videocore::Licence::BY_SA, "\"Rain\" by Ann (CC BY 4.0)");
    media(videocore::Licence::PDM, "old");
    media(videocore::Licence::BY, "");
    EXPECT_EQ(credits_text(p), "Sounds used in this video:\n\n\"Rain\" by Ann (CC BY 4.0)\n\nSounds found with Openverse "
                               "(https://openverse.org).\n");
    // Without a credit there is no heading either, just an empty text.
    EXPECT_EQ(credits_text(videocore::project_new()), "");
}

// A session bus with a notification daemon that writes down its calls and a file manager
// that answers ShowItems.
struct Desktop {
    // Members are destroyed in reverse order: the two mocks first, then their bus, and last the
    // directory that holds their logs.
    testkit::Temp_Dir dir;
    // Empty when no bus could be started. A test must check it before using the address or calling
    // press_show, which reads it unchecked.
    std::optional<testkit::Dbus_Session> bus;
    testkit::Process notices, files;
    Desktop() {
        auto b = testkit::start_dbus_session();
        if (!b) {
            // ADD_FAILURE and a plain return, because GoogleTest's ASSERT macros cannot be used in
            // a constructor.
            ADD_FAILURE() << b.error();
            return;
        }
        bus = std::move(*b);
        // The template supplies the daemon's methods. "actions" among the capabilities tells a
        // client that this daemon can show buttons.
        auto n = testkit::start_dbusmock({.address = bus->address,
                                          .name = "org.freedesktop.Notifications",
                                          .tmpl = "notification_daemon",
                                          .parameters = R"({"capabilities": "body actions"})",
                                          .log = dir.path / "notices.out",
                                          .calls = dir.path / "notices.log"});
        if (!n) ADD_FAILURE() << n.error();
        else notices = std::move(*n);
        // No template here, so the object has no ShowItems until the AddMethod call below gives it
        // one.
        auto f = testkit::start_dbusmock({.address = bus->address,
                                          .name = "org.freedesktop.FileManager1",
                                          .object = "/org/freedesktop/FileManager1",
                                          .interface = "org.freedesktop.FileManager1",
                                          .log = dir.path / "files.out",
                                          .calls = dir.path / "files.log"});
        if (!f) ADD_FAILURE() << f.error();
        else files = std::move(*f);
        // The empty interface means the object's main one. "ass" is the input signature, an array
        // of strings and one string; the last two arguments leave the method without a return
        // value and without code, so it is merely logged.
        const auto r = testkit::run({"gdbus", "call", "--address", bus->address, "--dest", "org.freedesktop.FileManager1",
                                     "--object-path", "/org/freedesktop/FileManager1", "--method",
                                     "org.freedesktop.DBus.Mock.AddMethod", "", "ShowItems", "ass", "", ""});
        EXPECT_EQ(r.status, 0) << r.output;
    }
    std::string notice_calls() const { return file_text(dir.path / "notices.log"); }
    std::string file_calls() const { return file_text(dir.path / "files.log"); }
    // The user presses the notification's "Show in Files".
    void press_show(int id) const {
        // EmitSignal takes its arguments as variants, and their types must match the signature
        // "us": the notice's id as uint32, then the key of the pressed button.
        const auto r = testkit::run({"gdbus", "call", "--address", bus->address, "--dest", "org.freedesktop.Notifications",
                                     "--object-path", "/org/freedesktop/Notifications", "--method",
                                     "org.freedesktop.DBus.Mock.EmitSignal", "org.freedesktop.Notifications",
                                     "ActionInvoked", "us", std::format("[<uint32 {}>, <'show'>]", id)});
        EXPECT_EQ(r.status, 0) << r.output;
    }
};

TEST(Clips_Export_Finish, AFinishedExportWritesItsFilesNotifiesAndShowsTheFile) {
    // Declared before the bench, so the bus is still there while the bench is torn down.
    Desktop d;
    ASSERT_TRUE(d.bus);
    Export_Bench b;
    // Set before the export starts, so that the notice goes to the mock daemon and not to a real
    // desktop.
    b.env.set("DBUS_SESSION_BUS_ADDRESS", d.bus->address);
    b.s.project.markers.edit() = {{0, "Opening"}, {800'000, "Bars"}};
    b.s.project.media.edit().back().licence = videocore::Licence::BY;
    b.s.project.media.edit().back().credit = "\"Tone\" by Test (CC BY 4.0)";
    // A name with a blank, "%", "#" and "'".
    b.s.export_dest = b.home.at("Out put/50% #1 'take'.mp4");
    b.s.export_as = Export_As::Sound_Only;
    b.rt.send(msg::Export_Start{});
    // Both conditions are awaited, since last_export is set by messages handled in drain while the
    // Notify line is written by another process.
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            b.rt.drain();
            return !b.s.last_export.empty() && d.notice_calls().find("Notify") != std::string::npos;
        },
        std::chrono::seconds(120)))
        << d.notice_calls();
    // A sound-only export replaces the .mp4 that was asked for with .m4a; the text files beside it
    // take the name without its extension.
    const std::string out = b.home.at("Out put/50% #1 'take'.m4a");
    EXPECT_EQ(b.s.last_export, out);
    EXPECT_EQ(file_text(b.home.at("Out put/50% #1 'take' credits.txt")),
              "Sounds used in this video:\n\n\"Tone\" by Test (CC BY 4.0)\n\nSounds found with Openverse "
              "(https://openverse.org).\n");
    // 800'000 is 0.8 s and is cut to whole seconds, not rounded, so both chapters read 0:00.
    EXPECT_EQ(file_text(b.home.at("Out put/50% #1 'take' chapters.txt")), "0:00 Opening\n0:00 Bars\n");
    EXPECT_EQ(b.s.notice, "Its chapters are beside it, in 50% #1 'take' chapters.txt: paste them into YouTube's "
                          "description.");
    const std::string calls = d.notice_calls();
    EXPECT_NE(calls.find("Clips"), std::string::npos) << calls;
    EXPECT_NE(calls.find("Exported"), std::string::npos) << calls;
    EXPECT_NE(calls.find("50% #1 'take'.m4a"), std::string::npos) << calls;
    EXPECT_NE(calls.find("Show in Files"), std::string::npos) << calls;

    d.press_show(1);
    // Nothing is drained while waiting: the notice's job has to pass the click on to the file
    // manager by itself.
    ASSERT_TRUE(testkit::wait_for([&] { return d.file_calls().find("ShowItems") != std::string::npos; },
                                  std::chrono::seconds(30)))
        << d.file_calls();
    // The blank becomes %20, "%" becomes %25 and "#" becomes %23, while "'" stays, so "50% #1"
    // reads 50%25%20%231.
    EXPECT_NE(d.file_calls().find("file://" + b.home.at("Out%20put/50%25%20%231%20'take'.m4a")), std::string::npos)
        << d.file_calls();
    EXPECT_TRUE(b.rt.settle(std::chrono::seconds(30))) << "the notice's job ends with the answer";
}

TEST(Clips_Export_Finish, TheRecordGoesOnlyAfterBothJobsAndAStaleEndIsIgnored) {
    Export_Bench b;
    // Both jobs are held back, so the test alone decides which messages arrive and in what order.
    b.rt.hold = {export_work, export_write};
    b.s.export_as = Export_As::Sound_Only;
    b.rt.send(msg::Export_Start{});
    ASSERT_TRUE(b.s.export_job);
    // Copied now, because the record that holds the paths is gone by the end of the test.
    const std::string sound = b.s.export_job->sound_path, log = b.s.export_job->log_path;
    // The held jobs write nothing, so the files are made by hand to see which of them the clean-up
    // removes.
    write_file(sound, "x");
    write_file(log, "x");
    // Id 99 is not the running export, so even an end marked as successful must change nothing.
    b.rt.send(msg::Export_Ended{99, true, Trouble::Unknown, false, {}});
    EXPECT_TRUE(b.s.last_export.empty()) << "another export's end";
    b.rt.send(msg::Export_Cancel{});
    // The end is not ok, but it follows a cancel: the user gets a short notice and no failure
    // report.
    b.rt.send(msg::Export_Ended{1, false, Trouble::Unknown, false, {}});
    EXPECT_EQ(b.s.notice, "The export was stopped.");
    EXPECT_FALSE(b.s.report_open);
    // Each of the two jobs reports once. Dropping the record at the first report would take it
    // from the job still running.
    b.rt.send(msg::Export_Job_Done{1});
    EXPECT_TRUE(b.s.export_job) << "one job still runs";
    b.rt.send(msg::Export_Job_Done{1});
    EXPECT_FALSE(b.s.export_job);
    EXPECT_FALSE(fs::exists(sound));
    EXPECT_TRUE(fs::exists(log)) << "a stopped export keeps its log";
}

}  // namespace
}  // namespace veska_clips
