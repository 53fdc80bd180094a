// clips.conf: which values start the editor with them, and a key written twice.
#include <gtest/gtest.h>

#include "apps/veska_clips/core/prefs.hpp"
#include "e2e/tests/drive.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace veska_clips {
namespace {

namespace fs = std::filesystem;

// Each case rewrites the same clips.conf and reads it with the temp folder as home, so ~/out and
// ~/Films exist and ~/nowhere doesn't. Preset names are matched by case (720P leaves
// YouTube_1080), the later of two equal keys wins, and export_folder must exist to be taken, while
// sounds_folder is taken though ~/Music/fx was never made.
TEST(Clips_Prefs, ValuesThatAreTakenAndRefused) {
    testkit::Temp_Dir dir;
    fs::create_directories(dir.path / "Films");
    fs::create_directories(dir.path / "out");
    struct Case {
        const char* text;
        Export_As preset;
        const char* sounds;
        bool export_folder, project_folder;
    };
    const std::string home = dir.path.string();
    const std::vector<Case> cases = {
        {"export_preset = 720p\n", Export_As::HD_720, "", false, false},
        {"export_preset = 720P\n", Export_As::YouTube_1080, "", false, false},
        {"export_preset = gif\n", Export_As::YouTube_1080, "", false, false},
        {"export_preset = small\nexport_preset = shorts\n", Export_As::Shorts, "", false, false},
        {"sounds_folder = ~/Music/fx\n", Export_As::YouTube_1080, "/Music/fx", false, false},
        {"sounds_folder = ~\n", Export_As::YouTube_1080, "~", false, false},
        {"export_folder = ~/out\n", Export_As::YouTube_1080, "", true, false},
        {"export_folder = ~/nowhere\n", Export_As::YouTube_1080, "", false, false},
        {"project_folder = ~/Films\n", Export_As::YouTube_1080, "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        e2e::write_file(dir.path / "clips.conf", c.text);
        const Prefs p = prefs_read((dir.path / "clips.conf").string(), home);
        EXPECT_EQ(p.export_preset, c.preset);
        // Only an expected value that starts with '/' gets home put in front: "/Music/fx" becomes
        // home + "/Music/fx", while a bare "~" is expected back unchanged. For "" the index reads
        // the terminating null, so the expected folder stays empty.
        const std::string sounds = c.sounds[0] == '/' ? home + c.sounds : c.sounds;
        EXPECT_EQ(p.sounds_folder, sounds);
        EXPECT_EQ(p.export_folder, c.export_folder ? home + "/out" : "");
        EXPECT_EQ(p.project_folder, c.project_folder ? home + "/Films" : "") << "no ~ expansion for projects";
    }
    // The same existing folder written in full is taken, so the refusal in the last case came from
    // the ~ and not from the folder.
    e2e::write_file(dir.path / "clips.conf", "project_folder = " + home + "/Films\n");
    EXPECT_EQ(prefs_read((dir.path / "clips.conf").string(), home).project_folder, home + "/Films");
}

// Setting a key drops each line that held it and appends one new line, leaving the comment and the
// other keys in their order.
TEST(Clips_Prefs, AKeyWrittenTwiceLeavesOneLineAtTheEnd) {
    testkit::Temp_Dir dir;
    // pref_set takes no path, so the config folder is pointed at the temp folder; otherwise the
    // test would write to the user's own preferences.
    testkit::Env_Guard config("XDG_CONFIG_HOME", dir.path.string());
    fs::create_directories(dir.path / "tanvo");
    e2e::write_file(dir.path / "tanvo" / "clips.conf",
                    "# mine\nexport_folder = /a\nsounds_folder = /s\nexport_folder = /b\n");
    ASSERT_TRUE(pref_set("export_folder", "/c"));
    // The second call starts from a file whose only export_folder line is already last, so it
    // shows that line replaced and not added to.
    ASSERT_TRUE(pref_set("export_folder", "/d"));
    EXPECT_EQ(e2e::file_text(dir.path / "tanvo" / "clips.conf"), "# mine\nsounds_folder = /s\nexport_folder = /d\n");
    // A folder name with a line break would read back cut, or set a key of its own.
    EXPECT_FALSE(pref_set("export_folder", "/x\nproject_folder = /etc"));
    EXPECT_FALSE(pref_set("export_folder", "/x\r"));
    // The whole file is compared again, because a refused value must leave it exactly as the last
    // accepted call wrote it.
    EXPECT_EQ(e2e::file_text(dir.path / "tanvo" / "clips.conf"), "# mine\nsounds_folder = /s\nexport_folder = /d\n");
    State s;
    Cmd c = remember(s, "export_folder", "/y\n");
    EXPECT_FALSE(s.notice.empty()) << "the refusal is said";
}

// One key in the file sets both the current export choice and the remembered preference; the
// checks after those two cover starting values the file doesn't mention.
TEST(Clips_Prefs, StartUpTakesThePreferences) {
    testkit::Temp_Dir dir;
    testkit::Env_Guard config("XDG_CONFIG_HOME", dir.path.string());
    fs::create_directories(dir.path / "tanvo");
    e2e::write_file(dir.path / "tanvo" / "clips.conf", "export_preset = 4k\n");
    State s = init();
    EXPECT_EQ(s.export_as, Export_As::YouTube_4K);
    EXPECT_EQ(s.export_pref, Export_As::YouTube_4K);
    EXPECT_EQ(s.project.tracks->size(), 4u);
    EXPECT_TRUE(s.snap);
    EXPECT_EQ(s.px_per_sec, 40.f);
    EXPECT_EQ(s.help, -1);
}

}  // namespace
}  // namespace veska_clips
