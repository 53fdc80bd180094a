// The program from its command line, with grim, slurp, tanvo-msg, wl-copy and notify-send
// as stand-ins on PATH that note every argument they get (one a line) and answer as the
// real ones do.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>

#include <filesystem>

#include "apps/morrin_shot/paint/raster.hpp"
#include "e2e/tests/drive.hpp"
#include "testkit/testkit.hpp"

namespace {

using namespace morrin_shot;
namespace fs = std::filesystem;

struct Stand_Ins {
    testkit::Temp_Dir dir;
    fs::path log = dir.path / "calls";
    fs::path picture = dir.path / "screen.png";

    Stand_Ins() {
        Picture p{.width = 3, .height = 2};
        p.pixels = {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255, 13, 14, 15, 255, 16, 17, 18, 255};
        EXPECT_TRUE(write_png(p, picture.string()));
        // grim copies the screen to its last argument and notes the folder's mode there.
        add("grim",
            "for a; do out=$a; done\nstat -c 'folder %a' \"$(dirname \"$out\")\" >> \"$LOG\"\n"
            "[ -n \"$GRIM_FAILS\" ] && exit 1\ncp \"$SCREEN\" \"$out\"\n");
        add("slurp", "cat > \"$LOG.slurp-in\"\nprintf '%s\\n' \"$SLURP_ANSWER\"\n");
        add("wl-copy", "cat > \"$LOG.clip\"\n");
        add("notify-send", "");
        add("tanvo-msg",
            "case \"$1\" in\n"
            "  get-windows) printf '%s' '[{\"id\":3,\"rect\":{\"x\":10,\"y\":20,\"width\":30,\"height\":40}},"
            "{\"id\":4},{\"id\":5,\"rect\":{\"x\":-5,\"y\":0,\"width\":8,\"height\":9}}]' ;;\n"
            "  geom) printf '%s\\n' \"$GEOM\" ;;\n"
            "esac\n");
    }
    void add(const std::string& name, const std::string& body) {
        // Each stand-in notes its name and arguments first.
        e2e::write_file(dir.path / name,
                        "#!/bin/sh\n{ echo '== " + name + "'; printf '%s\\n' \"$@\"; } >> \"$LOG\"\n" + body);
        fs::permissions(dir.path / name, fs::perms::owner_all);
    }
    testkit::Run_Result run(const std::vector<std::string>& args, std::vector<std::string> env = {}) {
        std::vector<std::string> argv{(e2e::bin_dir() / "morrin-shot").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        env.push_back("PATH=" + dir.path.string() + ":" + std::getenv("PATH"));
        env.push_back("LOG=" + log.string());
        env.push_back("SCREEN=" + picture.string());
        return testkit::run(argv, env);
    }
    std::string calls() const { return e2e::file_text(log); }
};

TEST(Morrin_Shot_Program, AWindowIdAndPathWithQuotesReachTheStandInsUnchanged) {
    Stand_Ins s;
    const std::string id = "4'2", path = (s.dir.path / "a b'c.png").string();
    // The compositor's capture writes nothing: the frame's geometry goes to grim.
    auto r = s.run({"--window", id, "-o", path}, {"GEOM=10,20 30x40"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, path + "\n");
    const std::string calls = s.calls();
    EXPECT_NE(calls.find("== tanvo-msg\ncapture\nwindow\n" + id + "\n-o\n" + path + "\n"), std::string::npos) << calls;
    EXPECT_NE(calls.find("== tanvo-msg\ngeom\n" + id + "\n--frame\n"), std::string::npos) << calls;
    EXPECT_NE(calls.find("== grim\n-g\n10,20 30x40\n" + path + "\n"), std::string::npos) << calls;
    EXPECT_EQ(read_picture(path).width, 3);

    // No frame either: the failure is said and the status is 1.
    auto bad = s.run({"--window", "9", "-o", (s.dir.path / "none.png").string()}, {"GEOM="});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.output, "morrin-shot: window capture failed (no matching window / grim error)\n");

    // A file that can't be written where it is asked for is said so, not taken for a
    // window that isn't there; nothing is captured.
    const std::string before = s.calls();
    auto unwritable = s.run({"--window", id, "-o", "/proc/nope/y.png"}, {"GEOM=10,20 30x40"});
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_EQ(unwritable.output, "morrin-shot: /proc/nope/y.png can't be written: No such file or directory\n");
    EXPECT_EQ(s.calls(), before);
}

TEST(Morrin_Shot_Program, UsageIsPrintedAndNothingCaptured) {
    Stand_Ins s;
    auto r = s.run({"display", "--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, std::string(morrin_shot::usage) + "\n");
    EXPECT_EQ(s.calls(), "");
    // An option without its value: the usage on standard error, status 2, no overlay.
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"--window"}, {"-o"}, {"--window", "3", "-o"}}) {
        auto bad = s.run(words);
        EXPECT_EQ(bad.status, 2) << words.back();
        EXPECT_EQ(bad.output,
                  "morrin-shot: " + words.back() + " needs a value\n" + std::string(morrin_shot::usage) + "\n");
        EXPECT_EQ(s.calls(), "") << "nothing run";
    }
    // A word it does not know: the usage on standard error, status 2, no overlay.
    for (const std::vector<std::string>& words : {std::vector<std::string>{"--bogus"}, {"region", "--cpy"}}) {
        auto bad = s.run(words);
        EXPECT_EQ(bad.status, 2) << words.back();
        EXPECT_EQ(bad.output, "morrin-shot: no option called " + words.back() + "\n" + std::string(morrin_shot::usage) +
                                  "\n");
        EXPECT_EQ(s.calls(), "") << "nothing run";
    }
}

TEST(Morrin_Shot_Program, ARegionIsCopiedACancelEndsQuietlyAndAFailedGrimIsNotified) {
    Stand_Ins s;
    auto r = s.run({"region", "--copy"}, {"SLURP_ANSWER=1,2 3x4"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(s.calls().find("== grim\n-g\n1,2 3x4\n"), std::string::npos) << s.calls();
    EXPECT_EQ(read_picture(s.log.string() + ".clip").pixels, read_picture(s.picture.string()).pixels);
    // The private folder the shot went through: only this user's, and gone afterwards.
    EXPECT_NE(s.calls().find("folder 700\n"), std::string::npos) << s.calls();

    fs::remove(s.log);
    auto cancelled = s.run({"region", "--copy"}, {"SLURP_ANSWER="});
    EXPECT_EQ(cancelled.status, 1);
    EXPECT_EQ(cancelled.output, "");
    EXPECT_EQ(s.calls().find("== grim"), std::string::npos);

    fs::remove(s.log);
    auto failed = s.run({"display", "--copy"}, {"GRIM_FAILS=1"});
    EXPECT_EQ(failed.status, 1);
    const std::string calls = s.calls();
    EXPECT_EQ(calls.find("== grim\n-g"), std::string::npos) << "display takes every output";
    EXPECT_NE(calls.find("== notify-send\n-a\nScreenshot\nScreenshot failed\n"
                         "Could not capture the screen — please try again.\n"),
              std::string::npos)
        << calls;
    EXPECT_EQ(calls.find("== wl-copy"), std::string::npos);
}

TEST(Morrin_Shot_Program, WindowModeOffersTheWindowsRectanglesToSlurp) {
    Stand_Ins s;
    auto r = s.run({"region", "window", "--save"}, {"SLURP_ANSWER=10,20 30x40"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(e2e::file_text(s.log.string() + ".slurp-in"), "10,20 30x40\n-5,0 8x9\n");
    // Saved under a dated name in the screenshots folder, the path printed.
    const std::string dir = std::string(std::getenv("HOME")) + "/Pictures/Screenshots/Screenshot-";
    ASSERT_EQ(r.output.rfind(dir, 0), 0u) << r.output;
    ASSERT_TRUE(r.output.ends_with(".png\n")) << r.output;
    const std::string saved = r.output.substr(0, r.output.size() - 1);
    EXPECT_EQ(read_picture(saved).pixels, read_picture(s.picture.string()).pixels);
    fs::remove(saved);
}

TEST(Morrin_Shot_Program, LinksPlantedAtSharedNamesAreNeverFollowed) {
    Stand_Ins s;
    const fs::path victim = s.dir.path / "victim";
    e2e::write_file(victim, "keep");
    // The names a shared /tmp would offer another user; the program uses none of them.
    std::vector<fs::path> planted;
    for (const char* name :
         {"/tmp/tanvo-shot.png", "/tmp/tq_shot_cap", "/tmp/tanvo-shot-freeze-0.png", "/tmp/tanvo-shot-raise-3.png"}) {
        std::error_code ec;
        fs::create_symlink(victim, name, ec);
        if (!ec) planted.push_back(name);
    }
    auto r = s.run({"window", "--copy"}, {"SLURP_ANSWER=10,20 30x40", "XDG_RUNTIME_DIR="});
    EXPECT_EQ(r.status, 0) << r.output;
    auto d = s.run({"--window", "3"}, {"GEOM=1,1 2x2"});
    EXPECT_EQ(d.status, 0) << d.output;
    for (const fs::path& p : planted) {
        EXPECT_TRUE(fs::is_symlink(p)) << p;
        fs::remove(p);
    }
    EXPECT_EQ(e2e::file_text(victim), "keep");
    // The default path of a window capture is in a folder of this user's alone.
    ASSERT_TRUE(d.output.ends_with("/shot.png\n")) << d.output;
    const fs::path shot = d.output.substr(0, d.output.size() - 1);
    struct stat st {};
    ASSERT_EQ(::lstat(shot.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(shot.parent_path().parent_path(), fs::path(std::getenv("XDG_RUNTIME_DIR")));
    EXPECT_EQ(read_picture(shot.string()).width, 3);
    fs::remove_all(shot.parent_path());
}

TEST(Morrin_Shot_Program, WithoutALayerShellTheRecordOverlayFallsBackToARegionRecording) {
    Stand_Ins s;
    testkit::Temp_Dir home;
    // It records until it is ended: its pid (the one the pid file names) is all of it.
    s.add("wf-recorder", "exec sleep 30\n");
    auto r = s.run({"--overlay", "--record"}, {"SLURP_ANSWER=5,6 70x80", "WAYLAND_DISPLAY=morrin-shot-no-such-display",
                                               "HOME=" + home.path.string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "morrin-shot: no wlr-layer-shell / no outputs — falling back to region select\n");
    // The detached recording: slurp's region to wf-recorder, its pid and file in the pid file.
    const fs::path pid_file = home.path / ".cache/tanvo/recording.pid";
    std::string lines;
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            lines = e2e::file_text(pid_file);
            return std::count(lines.begin(), lines.end(), '\n') == 2;
        },
        std::chrono::seconds(20)))
        << lines << s.calls();
    const std::string pid = lines.substr(0, lines.find('\n'));
    const std::string out = lines.substr(pid.size() + 1, lines.size() - pid.size() - 2);
    EXPECT_TRUE(out.starts_with((home.path / "Videos/Recording-").string())) << out;
    EXPECT_TRUE(out.ends_with(".mp4")) << out;
    EXPECT_TRUE(fs::is_directory(home.path / "Videos"));
    ASSERT_TRUE(testkit::wait_for([&] { return s.calls().find("== wf-recorder") != std::string::npos; }));
    EXPECT_NE(s.calls().find("== wf-recorder\n-g\n5,6 70x80\n-f\n" + out + "\n"), std::string::npos) << s.calls();
    ::kill(std::stoi(pid), SIGKILL);
}

}  // namespace
