// The calculator end to end on the project's compositor: a sum typed through the seat
// shows its live result, Enter puts it on the tape, a keypad click keeps the field's
// focus, and the mode chosen with Ctrl+3 is there again after a restart.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include "e2e/tests/drive.hpp"

using namespace e2e;
namespace fs = std::filesystem;

namespace veska_calculator::calculator_e2e_test {
namespace {

// The result row of the display: below the sum field, above the keypad, left of the tape.
constexpr std::array<int, 4> result_row = {12, 108, 330, 44};

int changed(const compipc::Picture& a, const compipc::Picture& b, const std::array<int, 4>& box) {
    return count_changed(a, b, box[0], box[1], box[2], box[3], 30);
}

struct Calculator {
    Session& s;
    std::uint32_t id = 0;
    Window win;
    bool start(std::string& error) {
        if (!run_app(
                s, {(bin_dir() / "tanvo-calculator").string()},
                {"TANVOSOCK=" + comptest::ipc_path(*s.comp).string(), "XDG_CONFIG_HOME=" + s.comp->config.string()},
                error))
            return false;
        auto win = wait_window(s, "tanvo-calculator");
        if (!win) {
            error = "no window\n" + s.log();
            return false;
        }
        this->win = *win;
        id = win->id;
        return compipc::command(s.ipc, "focus id:" + std::to_string(id)).has_value();
    }
    bool keys(const std::string& words) { return compipc::command(s.ipc, "seat " + words).has_value(); }
    bool type(std::string_view text) { return seat_type(s, text); }
    // The first capture for which `ok` holds, within 15 seconds.
    template <class Ok>
    std::optional<compipc::Picture> until(Ok ok) {
        std::optional<compipc::Picture> got;
        capture_until(
            s, id,
            [&](const compipc::Picture& p) {
                if (!ok(p)) return false;
                got = p;
                return true;
            },
            std::chrono::seconds(15));
        return got;
    }
    // Two captures in a row alike but for the sum field's line, where the caret blinks.
    std::optional<compipc::Picture> settled() {
        std::optional<compipc::Picture> last;
        return until([&](const compipc::Picture& p) {
            bool same = last && last->w == p.w && last->h == p.h && count_changed(*last, p, 0, 0, p.w, 60, 8) == 0 &&
                        count_changed(*last, p, 0, 108, p.w, p.h - 108, 8) == 0;
            last = p;
            return same;
        });
    }
};

TEST(Calculator_End_To_End, TypingEqualsTheTapeAndTheModeKept) {
    comptest::Comp_Options o;
    o.config_files = {{"appearance.conf", "theme = light\n"}, {"calculator.conf", "tape = true\n"}};
    std::string error;
    auto s = start_session(error, o);
    ASSERT_TRUE(s) << error;
    Calculator c{*s};
    ASSERT_TRUE(c.start(error)) << error;
    auto empty = c.settled();
    ASSERT_TRUE(empty) << s->log();
    EXPECT_EQ(empty->w, 620) << "basic mode with the tape";

    // The live result of what is typed, compared with the same window showing 14 typed and
    // 15 typed: the row matches the first and not the second.
    ASSERT_TRUE(c.type("2+3*4"));
    auto typed = c.until([&](const compipc::Picture& p) { return changed(*empty, p, result_row) > 30; });
    ASSERT_TRUE(typed) << s->log();
    typed = c.settled();
    ASSERT_TRUE(typed);
    const std::string kept = keep(*typed, "calculator-typed.png");
    ASSERT_TRUE(c.keys("key-in focused Escape"));
    ASSERT_TRUE(c.type("14"));
    auto fourteen = c.until([&](const compipc::Picture& p) { return changed(*typed, p, result_row) == 0; });
    ASSERT_TRUE(fourteen) << "the result row of 2+3*4 reads as that of 14: " << kept << " "
                          << keep(*c.settled(), "calculator-fourteen.png");
    keep(*fourteen, "calculator-fourteen.png");
    ASSERT_TRUE(c.type("+1"));
    auto fifteen = c.until([&](const compipc::Picture& p) { return changed(*typed, p, result_row) > 30; });
    ASSERT_TRUE(fifteen) << keep(*c.settled(), "calculator-fifteen.png");

    // Enter: the tape gets its first row and the answer settles.
    // Cleared and typed again should a key go astray on a loaded machine.
    std::optional<compipc::Picture> retyped;
    for (int attempt = 0; attempt < 3 && !retyped; ++attempt) {
        ASSERT_TRUE(c.keys("key-in focused Escape"));
        ASSERT_TRUE(c.type("2+3*4"));
        retyped = c.until([&](const compipc::Picture& p) { return changed(*typed, p, result_row) == 0; });
    }
    ASSERT_TRUE(retyped) << keep(*c.settled(), "calculator-retyped.png");
    ASSERT_TRUE(c.keys("key-in focused Return"));
    const std::array<int, 4> tape_rows = {372, 56, 236, 80};
    auto answered = c.until([&](const compipc::Picture& p) {
        return changed(*typed, p, tape_rows) > 60 && changed(*typed, p, result_row) > 30;
    });
    ASSERT_TRUE(answered) << keep(*c.settled(), "calculator-answered.png");
    answered = c.settled();
    ASSERT_TRUE(answered);
    keep(*answered, "calculator-answered.png");

    // A click on the key 7 types into the field and leaves it the keyboard: 7 clicked and
    // +7 typed shows the same result row as 2+3*4 did.
    ASSERT_TRUE(click_centre(*s, c.win, {12, 247, 80, 70}));
    // The click is seen before more is typed (on a busy machine the keys could overtake it).
    ASSERT_TRUE(c.until([&](const compipc::Picture& p) { return changed(*answered, p, result_row) > 30; }))
        << keep(*c.settled(), "calculator-clicked.png");
    ASSERT_TRUE(c.type("+7"));
    ASSERT_TRUE(c.until([&](const compipc::Picture& p) { return changed(*typed, p, result_row) == 0; }))
        << keep(*c.settled(), "calculator-clicked.png");

    // The tape row's menu at the pointer, closed again with Escape.
    auto before_menu = c.settled();
    ASSERT_TRUE(before_menu);
    const int row_x = c.win.x + 490, row_y = c.win.y + 70;
    ASSERT_TRUE(c.keys("click right " + std::to_string(row_x) + " " + std::to_string(row_y)));
    auto menu =
        c.until([&](const compipc::Picture& p) { return count_changed(*before_menu, p, 380, 70, 230, 200, 30) > 400; });
    ASSERT_TRUE(menu) << keep(*c.settled(), "calculator-menu.png");
    keep(*menu, "calculator-menu.png");
    ASSERT_TRUE(c.keys("key-in focused Escape"));
    ASSERT_TRUE(c.until([&](const compipc::Picture& p) {
        return count_changed(*before_menu, p, 380, 100, 230, 170, 30) == 0;
    })) << keep(*c.settled(), "calculator-menu-closed.png");

    // Ctrl+2: the scientific pad beside the basic one, and the window wider.
    ASSERT_TRUE(c.keys("key-in focused ctrl+2"));
    auto science = c.until([](const compipc::Picture& p) { return p.w == 920; });
    ASSERT_TRUE(science);
    science = c.settled();
    ASSERT_TRUE(science);
    keep(*science, "calculator-scientific.png");

    // Ctrl+3 is the converter; it is kept in calculator.conf for the next start.
    ASSERT_TRUE(c.keys("key-in focused ctrl+3"));
    const fs::path conf = s->comp->config / "tanvo" / "calculator.conf";
    ASSERT_TRUE(testkit::wait_for([&] { return file_text(conf).find("mode = convert") != std::string::npos; }))
        << file_text(conf);
    EXPECT_NE(file_text(conf).find("tape = true"), std::string::npos);
    ASSERT_TRUE(c.keys("key-in focused ctrl+q"));
    const int status = wait_exit(*s, std::chrono::seconds(20));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << s->log();
    // The next start's window, once the compositor has let the old one go (on a loaded
    // machine it can still list it for a moment after the program ended).
    const std::string old_id = "\"id\":" + std::to_string(c.id);
    ASSERT_TRUE(testkit::wait_for([&] {
        const std::string listed = compipc::request(s->ipc, comp::ZVO_MSG_GET_WINDOWS).value_or("");
        return listed.find(old_id + ",") == std::string::npos && listed.find(old_id + "}") == std::string::npos;
    }));
    Calculator again{*s};
    ASSERT_TRUE(again.start(error)) << error;
    ASSERT_NE(again.id, c.id);
    // The converter with the tape, at its width once it has settled there.
    auto convert = again.until([](const compipc::Picture& p) { return p.w == 700; });
    ASSERT_TRUE(convert) << "the converter with the tape: " << keep(*again.settled(), "calculator-convert.png");
    keep(*convert, "calculator-convert.png");
}

// Without a display to open a window on: the program's one line names the toolkit's error,
// and the status says it failed.
TEST(Calculator_Start, NoDisplayIsOneLineAndStatusOne) {
    testkit::Run_Result r = testkit::run({"env", "-u", "WAYLAND_DISPLAY", "-u", "DISPLAY",
                                          "XDG_RUNTIME_DIR=" + std::string(std::getenv("HOME")),
                                          (bin_dir() / "tanvo-calculator").string()});
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_TRUE(r.output.ends_with("\ntanvo-calculator: Platform\n")) << r.output;  // after the toolkit's own line
    EXPECT_EQ(r.output.find("tanvo-calculator:"), r.output.rfind("tanvo-calculator:")) << r.output;
}

}  // namespace
}  // namespace veska_calculator
