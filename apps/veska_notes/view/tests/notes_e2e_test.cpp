// The notes program end to end on the project's compositor: a new note typed into through
// the seat shows the text on its paper and is saved a second after the last key; a later
// start hands over to the running program, which opens its board.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include "e2e/tests/drive.hpp"

using namespace e2e;
namespace fs = std::filesystem;

namespace {

// The Yellow paper, sRGB 1.00, 0.98, 0.56.
constexpr Rgba yellow = {255, 250, 143, 255};

}  // namespace

TEST(Notes_End_To_End, ANewNoteIsTypedSavedAndALaterStartHandsOver) {
    comptest::Comp_Options o;
    o.config_files = {{"appearance.conf", "theme = light\n"}};
    std::string error;
    auto s = start_session(error, o);
    ASSERT_TRUE(s) << error;
    const fs::path data = s->dir.path / "data", notes = data / "tanvo/notes";
    fs::create_directories(notes);
    // The entry is keyed by the name the program will give its first new note, and it has to be on
    // disk before the program starts.
    write_file(notes / "meta.conf", "New note.tint = 1\n");  // the new note comes up Yellow
    // The order matters: the second start below picks these four entries by index.
    const std::vector<std::string> env = {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(),
                                          "XDG_CONFIG_HOME=" + s->comp->config.string(),
                                          "XDG_DATA_HOME=" + data.string(), "HOME=" + s->dir.path.string()};
    const std::string program = (bin_dir() / "tanvo-notes").string();
    ASSERT_TRUE(run_app(*s, {program, "--new"}, env, error)) << error;
    auto win = wait_window_titled(*s, "tanvo-notes", "New note");
    ASSERT_TRUE(win) << s->log() << "\ncompositor:\n" << s->comp->log();
    // Keys from the seat go to the focused window, so without this the typing below could land
    // elsewhere.
    ASSERT_TRUE(compipc::command(s->ipc, "focus id:" + std::to_string(win->id)));
    // The capture that follows is the baseline for the typed text, so the window has to be at rest
    // first; anything still changing would count as typing later.
    ASSERT_TRUE(settle(*s, win->id));
    auto blank = capture_window(*s, win->id);
    ASSERT_TRUE(blank);
    // Looks at the lower half less its last 12 rows and asks for an eighth of the whole window. At
    // 300 by 330 that is more than 12375 Yellow pixels out of 300 x 153 = 45900.
    EXPECT_GT(count_like(*blank, 0, win->h / 2, blank->w, blank->h / 2 - 12, yellow, 12), blank->w * blank->h / 8)
        << "the note is on Yellow paper" << keep(*blank, "notes-blank.png");

    ASSERT_TRUE(seat_type(*s, "Buy milk"));
    // This check depends on time: it has to run before the second's delay after the last key is
    // over, so nothing slow may go between it and the typing.
    EXPECT_EQ(file_text(notes / "New note.md"), "") << "nothing is written while the keys come";
    // Rows 0 to 39 are left out, so a change at the top of the window can't pass for text on the
    // paper.
    auto typed = capture_until(*s, win->id, [&](const compipc::Picture& p) {
        return count_changed(*blank, p, 0, 40, p.w, p.h - 40, 40) > 150;
    });
    ASSERT_TRUE(typed) << s->log() << keep(*capture_window(*s, win->id), "notes-typed.png");
    // The picture that met the condition may show just part of the words, as 150 changed pixels
    // are enough for it. The one used for the ink check is taken again once the window rests.
    ASSERT_TRUE(settle(*s, win->id));
    typed = capture_window(*s, win->id);
    ASSERT_TRUE(typed);
    const fs::path png = artifact_dir() / "notes-typed.png";
    ASSERT_TRUE(write_png(*typed, png));
    std::printf("capture of the typed note: %s\n", png.c_str());
    // The ink of the text sits on the paper: dark pixels inside the Yellow area.
    EXPECT_GT(count_like(*typed, 0, 40, typed->w, 80, {30, 28, 10, 255}, 90), 40) << "ink on the paper";
    // The text must match exactly, so a newline added at the end would fail. The ten seconds leave
    // a slow machine far more time than the save delay needs.
    EXPECT_TRUE(
        testkit::wait_for([&] { return file_text(notes / "New note.md") == "Buy milk"; }, std::chrono::seconds(10)))
        << "saved after the last key: \"" << file_text(notes / "New note.md") << "\"\n"
        << s->log();

    // A later start hands over and ends; the running program shows its board.
    const std::vector<std::string> second_env = {"WAYLAND_DISPLAY=" + s->comp->display,
                                                 "XDG_RUNTIME_DIR=" + s->comp->runtime.string(),
                                                 "DISPLAY=",
                                                 env[0],
                                                 env[1],
                                                 env[2],
                                                 env[3]};
    // Run to its end, with the display named in its own environment. A start that failed to hand
    // over would stay up as a program and use up the 20 seconds.
    auto second = testkit::run({program}, second_env, std::chrono::seconds(20));
    EXPECT_EQ(second.status, 0) << second.output;
    auto board = wait_window_titled(*s, "tanvo-notes", "Notes");
    ASSERT_TRUE(board) << s->log();
    ASSERT_TRUE(settle(*s, board->id));
    auto shot = capture_window(*s, board->id);
    ASSERT_TRUE(shot);
    keep(*shot, "notes-board.png");
    // 170 x 100 is 17000 pixels, about a card's worth of paper, so a few stray Yellow pixels can't
    // pass for the card. Rows above 60 are not counted.
    EXPECT_GT(count_like(*shot, 0, 60, shot->w, shot->h - 60, yellow, 12), 170 * 100)
        << "the note's card" << keep(*shot, "notes-board.png");
    // Here -1 stands for no exit within the 100 ms, which shows that the board belongs to the
    // program started first.
    EXPECT_EQ(wait_exit(*s, std::chrono::milliseconds(100)), -1) << "the first program goes on";
}

TEST(Notes_End_To_End, ANoteStuckToTheDesktopComesBackAtItsPlace) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    const fs::path data = s->dir.path / "data", notes = data / "tanvo/notes";
    fs::create_directories(notes);
    write_file(notes / "Pinned.md", "stuck here");
    // The place and size put the note at x 200 to 500 and y 150 to 390 of the output. The areas
    // sampled below are worked out from these numbers, so they have to change together.
    write_file(
        notes / "meta.conf",
        "Pinned.tint = 5\nPinned.open = 1\nPinned.stick = desktop\nPinned.at = 200,150\nPinned.size = 300,240\n");
    const std::vector<std::string> env = {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(),
                                          "XDG_CONFIG_HOME=" + s->comp->config.string(),
                                          "XDG_DATA_HOME=" + data.string(), "HOME=" + s->dir.path.string()};
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-notes").string(), "--restore"}, env, error)) << error;
    constexpr Rgba green = {189, 255, 184, 255};  // sRGB 0.74, 1.00, 0.72
    // Kept outside the wait so that the last picture can still be saved and reported when the note
    // never shows.
    std::optional<compipc::Picture> shot;
    const bool shown = testkit::wait_for(
        [&] {
            // The whole output is captured because a note stuck to the desktop can't be asked for
            // by a window id. Its coordinates are then those of the output, as in meta.conf.
            auto p = compipc::capture(s->ipc, "output HEADLESS-1");
            if (!p) return false;
            shot = std::move(*p);
            // The area covers y 180 to 380, inside the note on both ends. 45000 of its 60000
            // pixels must be Green, which leaves a quarter for the ink and whatever else is drawn
            // over the paper.
            return count_like(*shot, 200, 180, 300, 200, green, 12) > 300 * 200 * 3 / 4;
        },
        std::chrono::seconds(30));
    ASSERT_TRUE(shot) << s->log();
    const std::string kept = keep(*shot, "notes-stuck.png");
    ASSERT_TRUE(shown) << "the Green note at 200,150 on the desktop" << kept << "\n" << s->log();
    // This strip ends at x 190, ten pixels short of the note's left edge, so a note placed too far
    // left would fill part of it. Up to 99 stray pixels of its 18000 are let through.
    EXPECT_LT(count_like(*shot, 100, 180, 90, 200, green, 12), 100) << "nothing left of it" << kept;
    // The dark theme's light text would hardly show on the paper: the note's own dark ink does.
    EXPECT_GT(count_like(*shot, 200, 185, 300, 40, {15, 38, 13, 255}, 110), 40) << "ink on the paper" << kept;
    // The note's bottom edge is at 150 + 240 = 390 and this strip starts at 400, so a note drawn
    // taller than its stored size is caught.
    EXPECT_LT(count_like(*shot, 200, 400, 300, 40, green, 12), 100) << "nothing below it" << kept;
    // A check that something does not come: when it passes, it takes the whole half second.
    EXPECT_FALSE(wait_window(*s, "tanvo-notes", 1, std::chrono::milliseconds(500)))
        << "a restore opens no board, and a stuck note is no window";
    EXPECT_TRUE(fs::exists(s->comp->config / "autostart/tanvo-notes.desktop")) << "kept while a note is open";
}

TEST(Notes_End_To_End, TwoStartsAtOnceShowOneBoard) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    const fs::path data = s->dir.path / "data";
    const std::vector<std::string> env = {"WAYLAND_DISPLAY=" + s->comp->display,
                                          "XDG_RUNTIME_DIR=" + s->comp->runtime.string(),
                                          "DISPLAY=",
                                          "TANVOSOCK=" + comptest::ipc_path(*s->comp).string(),
                                          "XDG_CONFIG_HOME=" + s->comp->config.string(),
                                          "XDG_DATA_HOME=" + data.string(),
                                          "HOME=" + s->dir.path.string()};
    const std::string program = (bin_dir() / "tanvo-notes").string();
    std::vector<testkit::Process> starts;
    for (int i = 0; i < 2; ++i) {
        // Both are spawned before either is waited for, so they compete to be the running program.
        // Which one wins isn't fixed, and the rest of the test goes by the index in ended.
        // Separate logs keep their output apart.
        auto p = testkit::spawn({program}, {.env = env, .log = s->dir.path / ("start" + std::to_string(i) + ".log")});
        ASSERT_TRUE(p) << p.error();
        starts.push_back(std::move(*p));
    }
    // One hands over and ends well; the other is the program, with its board.
    int ended = -1, status = -1;
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            // WNOHANG makes waitpid return at once while a child still runs, so one round asks
            // both without blocking on the one that stays up.
            for (int i = 0; i < 2; ++i)
                if (::waitpid(starts[std::size_t(i)].pid, &status, WNOHANG) == starts[std::size_t(i)].pid) {
                    // The child has been reaped, so its number may be given to another process; -1
                    // keeps it from being waited for again.
                    starts[std::size_t(i)].pid = -1;
                    ended = i;
                    return true;
                }
            return false;
        },
        std::chrono::seconds(30)))
        << "neither start handed over";
    // Reached only when a start has ended, so ended is 0 or 1 here and status holds that child's
    // result.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << starts[std::size_t(ended)].log_text();
    auto board = wait_window_titled(*s, "tanvo-notes", "Notes");
    // With two starts, 1 - ended is the index of the other: 0 gives 1, and 1 gives 0.
    ASSERT_TRUE(board) << starts[std::size_t(1 - ended)].log_text();
    testkit::Process& running = starts[std::size_t(1 - ended)];
    EXPECT_TRUE(running.running()) << "the program goes on";

    // Closing the board, with no note open, ends it: the socket goes, the lock file stays.
    std::optional<fs::path> sock;
    // The socket is found by the start and end of its name. This has to happen while the program
    // still runs, as the path is needed afterwards to see that it has gone. The lock file doesn't
    // match, since its name ends in .lock.
    for (const auto& e : fs::directory_iterator(s->comp->runtime))
        if (e.path().filename().string().starts_with("tanvo-notes-") && e.path().extension() == ".sock")
            sock = e.path();
    ASSERT_TRUE(sock) << "no socket in the runtime folder";
    ASSERT_TRUE(compipc::command(s->ipc, "close id:" + std::to_string(board->id)));
    int end = -1;
    EXPECT_TRUE(testkit::wait_for([&] { return ::waitpid(running.pid, &end, WNOHANG) == running.pid; },
                                  std::chrono::seconds(20)))
        << running.log_text();
    // Reaped by the wait above, like the first one.
    running.pid = -1;
    EXPECT_TRUE(WIFEXITED(end) && WEXITSTATUS(end) == 0) << running.log_text();
    EXPECT_FALSE(fs::exists(*sock));
    EXPECT_TRUE(fs::exists(sock->string() + ".lock"));
}

TEST(Notes_End_To_End, AMisspeltWordIsMarkedAndCorrected) {
    comptest::Comp_Options o;
    o.config_files = {{"appearance.conf", "theme = light\n"}};
    std::string error;
    auto s = start_session(error, o);
    ASSERT_TRUE(s) << error;
    const fs::path data = s->dir.path / "data", notes = data / "tanvo/notes";
    fs::create_directories(notes);
    write_file(notes / "Typo.md", "teh cat");
    // The program's whole dictionary for this test, one word to a line: "cat" is known, "teh" is
    // not, and "the" is there to be offered.
    write_file(s->dir.path / "words", "the\ncat\n");
    const std::vector<std::string> env = {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(),
                                          "XDG_CONFIG_HOME=" + s->comp->config.string(),
                                          "XDG_DATA_HOME=" + data.string(), "HOME=" + s->dir.path.string(),
                                          "TANVO_SPELL_DICT=" + (s->dir.path / "words").string()};
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-notes").string(), "--note", "Typo"}, env, error)) << error;
    auto win = wait_window_titled(*s, "tanvo-notes", "Typo");
    ASSERT_TRUE(win) << s->log();
    // The mark under "teh": reddish pixels below the first word, none under "cat".
    auto reddish = [](const compipc::Picture& p, int x, int w) {
        // Counts pixels whose red is above 150 and more than 50 above both green and blue. A pixel
        // of 200, 60, 60 counts; black ink and white paper don't, as their three parts are equal.
        // The limits on p.h and p.w keep the reads inside a small picture.
        int n = 0;
        for (int y = 60; y < 84 && y < p.h; ++y)
            for (int xx = x; xx < x + w && xx < p.w; ++xx) {
                Rgba c = p.at(xx, y);
                n += c[0] > 150 && c[0] - c[1] > 50 && c[0] - c[2] > 50;
            }
        return n;
    };
    // The first word is sampled at columns 16 to 45 and the second, below, at 52 to 81. The
    // columns between them belong to neither, so a mark running slightly past "teh" isn't taken
    // for one under "cat".
    auto marked = capture_until(*s, win->id, [&](const compipc::Picture& p) { return reddish(p, 16, 30) > 8; });
    ASSERT_TRUE(marked) << "no mark under the misspelt word"
                        << keep(*capture_window(*s, win->id), "notes-spelling.png");
    const std::string shot = keep(*marked, "notes-spelling.png");
    ASSERT_GT(reddish(*marked, 16, 30), 8) << "no mark under the misspelt word" << shot;
    EXPECT_LT(reddish(*marked, 52, 30), 3) << "a known word is not marked" << shot;

    // Its menu, at the pointer, offers "the"; choosing it corrects the note, which is saved.
    auto before = compipc::capture(s->ipc, "output HEADLESS-1");
    ASSERT_TRUE(before);
    // The window's place is added because both the seat and the output capture count from the
    // corner of the output. 26 falls within the columns sampled for "teh", so the click lands on
    // the marked word.
    const int x = win->x + 26, y = win->y + 62;
    ASSERT_TRUE(compipc::command(s->ipc, "seat click right " + std::to_string(x) + " " + std::to_string(y)));
    std::optional<compipc::Picture> menu;
    // The result is not used: the same count is asserted below, once the last picture has been
    // saved for the report.
    testkit::wait_for(
        [&] {
            auto p = compipc::capture(s->ipc, "output HEADLESS-1");
            if (!p) return false;
            menu = std::move(*p);
            // Compares a box of 220 by 200 to the right of and below the pointer, where the menu
            // opens. 2000 of its 44000 pixels must differ from the picture taken before the click.
            return count_changed(*before, *menu, x, y, 220, 200, 30) > 2000;
        },
        std::chrono::seconds(15));
    ASSERT_TRUE(menu);
    const std::string kept = keep(*menu, "notes-spelling-menu.png");
    ASSERT_GT(count_changed(*before, *menu, x, y, 220, 200, 30), 2000) << "no menu" << kept;
    // The first row, "the", just below the pointer.
    ASSERT_TRUE(seat_click(*s, x + 55, y + 24));
    EXPECT_TRUE(testkit::wait_for([&] { return file_text(notes / "Typo.md") == "the cat"; }, std::chrono::seconds(10)))
        << "\"" << file_text(notes / "Typo.md") << "\"" << kept;
}

TEST(Notes_End_To_End, ANoteWrittenByAnotherProgramShowsOnTheBoard) {
    comptest::Comp_Options o;
    o.config_files = {{"appearance.conf", "theme = light\n"}};
    std::string error;
    auto s = start_session(error, o);
    ASSERT_TRUE(s) << error;
    // The notes folder is named but not made, as the program has to start without one.
    const fs::path data = s->dir.path / "data", notes = data / "tanvo/notes";
    const std::vector<std::string> env = {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(),
                                          "XDG_CONFIG_HOME=" + s->comp->config.string(),
                                          "XDG_DATA_HOME=" + data.string(), "HOME=" + s->dir.path.string()};
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-notes").string()}, env, error)) << error;
    auto board = wait_window_titled(*s, "tanvo-notes", "Notes");
    ASSERT_TRUE(board) << s->log();
    constexpr Rgba blue = {168, 207, 255, 255};  // sRGB 0.66, 0.81, 1.00
    auto cards = [&](const compipc::Picture& p) { return count_like(p, 0, 60, p.w, p.h - 60, blue, 12); };
    // The condition accepts any picture, so this takes the board as it first comes.
    auto empty = capture_until(*s, board->id, [&](const compipc::Picture&) { return true; });
    ASSERT_TRUE(empty);
    // Shows that the board has no Blue of its own, so that the same count further down can stand
    // for the new card.
    EXPECT_LT(cards(*empty), 100);
    // No notes folder yet: a later start's new note makes it.
    ASSERT_FALSE(fs::exists(notes));
    const std::vector<std::string> second_env = {"WAYLAND_DISPLAY=" + s->comp->display,
                                                 "XDG_RUNTIME_DIR=" + s->comp->runtime.string(),
                                                 "DISPLAY=",
                                                 env[0],
                                                 env[1],
                                                 env[2],
                                                 env[3]};
    EXPECT_EQ(testkit::run({(bin_dir() / "tanvo-notes").string(), "--new"}, second_env).status, 0);
    auto note = wait_window_titled(*s, "tanvo-notes", "New note");
    ASSERT_TRUE(note) << s->log();
    ASSERT_TRUE(settle(*s, board->id));
    // The line is added to what the file already holds, so entries written by the program stay. It
    // goes in before the note itself, so the colour is there by the time Outside.md appears.
    write_file(notes / "meta.conf", file_text(notes / "meta.conf") + "Outside.tint = 3\n");  // Blue
    write_file(notes / "Outside.md", "written elsewhere");
    auto shown = capture_until(*s, board->id, [&](const compipc::Picture& p) { return cards(p) > 170 * 100; });
    ASSERT_TRUE(shown);
    const std::string kept = keep(*shown, "notes-outside.png");
    EXPECT_GT(cards(*shown), 170 * 100) << "the new note's card" << kept;
}
