// calculator.conf read and written, the window's size, and the text rules of ± and Back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "apps/veska_calculator/core/state.hpp"
#include "e2e/tests/drive.hpp"

namespace prefs_test {

using namespace veska_calculator;

namespace {

// Each text is read into a fresh State, so whatever it doesn't set shows the default.
State read(std::string_view text) {
    State s;
    prefs_read(s, text);
    return s;
}

// surfaces() takes a State it could change but just reads it, hence the const_cast. The title and
// height are checked on the way, and the width is returned for the caller to compare.
float window_width(const State& s) {
    State& w = const_cast<State&>(s);
    std::vector<veska::Surface_Desc> out;
    surfaces(w, out);
    EXPECT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].title, "Calculator");
    EXPECT_EQ(out[0].size[1], 560);
    return out[0].size[0];
}

}  // namespace

// The rows pair good values with refused ones. "Scientific" and "yes" don't match because modes
// and booleans are compared exactly, while the kind "TEMPERATURE" matches in any case. A convert
// line with a missing, non-numeric or out-of-range index leaves Length 7 3 whole. Widths add 260
// for the tape, so Basic becomes 620.
TEST(Prefs, ReadingCalculatorConf) {
    struct Case {
        const char* text;
        Mode mode;
        calccore::Angle angle;
        bool tape;
        calccore::Unit_Kind kind;
        std::int64_t from, to;
        float width;
    } cases[] = {
        {"", Mode::Basic, calccore::Angle::Degrees, false, calccore::Unit_Kind::Length, 7, 3, 360},
        {"mode = scientific\ntape = true\n", Mode::Scientific, calccore::Angle::Degrees, true,
         calccore::Unit_Kind::Length, 7, 3, 920},
        {"mode = Scientific\nangle = Radians\ntape = yes\n", Mode::Basic, calccore::Angle::Degrees, false,
         calccore::Unit_Kind::Length, 7, 3, 360},
        {"mode=convert\nangle=radians\n", Mode::Convert, calccore::Angle::Radians, false, calccore::Unit_Kind::Length,
         7, 3, 440},
        {"mode = convert\ntape = true\nmode = basic\n", Mode::Basic, calccore::Angle::Degrees, true,
         calccore::Unit_Kind::Length, 7, 3, 620},
        {"convert = TEMPERATURE 2 0\n", Mode::Basic, calccore::Angle::Degrees, false, calccore::Unit_Kind::Temperature,
         2, 0, 360},
        {"convert = data +12 -0\n", Mode::Basic, calccore::Angle::Degrees, false, calccore::Unit_Kind::Data, 12, 0,
         360},
        {"convert = temperature 0 3\n", Mode::Basic, calccore::Angle::Degrees, false, calccore::Unit_Kind::Length, 7, 3,
         360},
        {"convert = length 7\n", Mode::Basic, calccore::Angle::Degrees, false, calccore::Unit_Kind::Length, 7, 3, 360},
        {"convert = length  7 3\n", Mode::Basic, calccore::Angle::Degrees, false, calccore::Unit_Kind::Length, 7, 3,
         360},
        {"convert = volts 0 1\n", Mode::Basic, calccore::Angle::Degrees, false, calccore::Unit_Kind::Length, 7, 3, 360},
        {"convert = weight 1 x\n", Mode::Basic, calccore::Angle::Degrees, false, calccore::Unit_Kind::Length, 7, 3,
         360},
        {"convert = energy 5 -1\n", Mode::Basic, calccore::Angle::Degrees, false, calccore::Unit_Kind::Length, 7, 3,
         360},
    };
    for (const Case& c : cases) {
        // Names the failing row by its text, since all rows share the same checks.
        SCOPED_TRACE(c.text);
        State s = read(c.text);
        EXPECT_EQ(s.mode, c.mode);
        EXPECT_EQ(s.angle, c.angle);
        EXPECT_EQ(s.show_tape, c.tape);
        EXPECT_EQ(s.conv_kind, c.kind);
        EXPECT_EQ(s.conv_from, c.from);
        EXPECT_EQ(s.conv_to, c.to);
        EXPECT_EQ(window_width(s), c.width);
    }
}

// Takes one file through a read, a save after a mode change and a second read, then makes the save
// fail.
TEST(Prefs, InitReadsTheFileAndSavingKeepsOtherLines) {
    const std::filesystem::path home = std::getenv("HOME");
    const std::filesystem::path config = home / "calc-config";
    std::filesystem::create_directories(config / "tanvo");
    // Must be set before init(), which builds both paths from the configuration folder.
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    const std::filesystem::path file = config / "tanvo" / "calculator.conf";
    // Foreign lines stand between the known keys, to show that a save keeps them.
    e2e::write_file(file, "# mine\nmode = scientific\n\nother = 1\nangle = radians\nlater = 2\n");
    State s = init();
    EXPECT_EQ(s.conf_path, file.string());
    EXPECT_EQ(s.appearance_path, (config / "tanvo" / "appearance.conf").string());
    EXPECT_EQ(s.mode, Mode::Scientific);
    EXPECT_EQ(s.angle, calccore::Angle::Radians);
    EXPECT_TRUE(s.refocus);
    EXPECT_FALSE(s.theme_key.empty());
    // Set_Mode saves the file inside update(), so the text can be checked straight after.
    // refocus() returns no command in Convert mode.
    Cmd c = update(s, Msg{msg::Set_Mode{Mode::Convert}});
    EXPECT_EQ(c.core.kind, veska::Cmd_Kind::None) << "no refocus into the converter";
    // The comment and the foreign keys stay in order, the blank line goes, and the four saved keys
    // follow as one block. tape and convert appear although the file didn't have them, because a
    // save writes all four.
    EXPECT_EQ(e2e::file_text(file),
              "# mine\nother = 1\nlater = 2\nmode = convert\nangle = radians\ntape = false\nconvert = length 7 3\n");
    State again = init();
    EXPECT_EQ(again.mode, Mode::Convert);

    // A folder where the file goes: nothing is written and nothing breaks.
    std::filesystem::remove(file);
    // With a folder at the file's path the save can't succeed, yet the tape must still be toggled
    // in the state.
    std::filesystem::create_directories(file);
    (void)update(s, Msg{msg::Toggle_Tape{}});
    EXPECT_TRUE(std::filesystem::is_directory(file));
    EXPECT_TRUE(s.show_tape);
    std::filesystem::remove(file);
    // Keeps this folder from reaching later tests in the same process.
    unsetenv("XDG_CONFIG_HOME");
}

TEST(Sum_Edits, ChangeSignAndBackTextRules) {
    // "12-3" keeps its subtraction and gains a sign, while "12+-3.5" loses one. In "3−5" the minus
    // is the typographic one, which counts as an operator and not as a sign, so a "-" is put after
    // it.
    struct Sign {
        const char* sum;
        const char* after;
    } signs[] = {
        {"7", "-7"},       {"-7", "7"},     {"12+3.5", "12+-3.5"}, {"12+-3.5", "12+3.5"},
        {"12-3", "12--3"}, {"4×-2", "4×2"}, {"2+", "2+-"},         {"", "-"},
        {"3−5", "3−-5"},   {"(-2", "(2"},   {"2^ -3", "2^ 3"},     {"sin 30", "sin -30"},
    };
    for (const Sign& c : signs) EXPECT_EQ(negated(c.sum), c.after) << c.sum;

    struct Back {
        const char* sum;
        const char* left;
    } backs[] = {
        {"sin(", ""},  {"asin(", ""}, {"ln(", ""}, {"log2(", ""}, {"2sin(", "2"},
        {"e^(", "e^"}, {"10(", "10"}, {"5+", "5"}, {"3²", "3"},   {"2π", "2"},
        {"7", ""},     {"", ""},      {"(", ""},   {"2×(", "2×"}, {"cos(sin(", "cos("},
    };
    // The caret stands at the end, and what is left is the text before the returned offset.
    // "cos(sin(" loses just its last name, since the walk back stops at the first "(".
    for (const Back& c : backs) {
        std::string_view s = c.sum;
        EXPECT_EQ(s.substr(0, std::size_t(back_start(s, std::int64_t(s.size())))), c.left) << c.sum;
    }
    // A caret inside a character counts one byte.
    EXPECT_EQ(back_start("3²", 2), 1);
}

TEST(Sum_Edits, StartsNewSumAndClosedBrackets) {
    for (const char* t : {"7", "(", ".", "s", "Ans", "√", "∛", "π"}) EXPECT_TRUE(starts_new_sum(t)) << t;
    // These carry on from an answer, so after Equals they are added to it instead of replacing it.
    // The empty text counts as no start either.
    for (const char* t : {"", "+", "×", "−", "^", "²", "⁻¹", "!", "%", ")"}) EXPECT_FALSE(starts_new_sum(t)) << t;
    EXPECT_EQ(closed("(2+3"), "(2+3)");
    EXPECT_EQ(closed("((1"), "((1))");
    EXPECT_EQ(closed("2×(3+(4"), "2×(3+(4))");
    // The stray ")" must not cancel the "(" that comes after it, so one bracket is still added.
    EXPECT_EQ(closed("2)+(3"), "2)+(3)");
    EXPECT_EQ(closed("1+2"), "1+2");
}

}  // namespace prefs_test
