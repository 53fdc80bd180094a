// The desktop menu's text format.
#include "comp/ipc/menu_parse.hpp"

#include <gtest/gtest.h>

using namespace comp;

namespace {

// One line per item: depth, flags and fields, to compare whole trees at once.
void dump(const menu_list& l, int depth, std::string& out) {
    // Rows follow list order and a submenu comes right after its parent, so wrong nesting shows as
    // wrong indentation in one string comparison.
    for (const menu_item& it : l.items) {
        out += std::string(depth * 2, ' ');
        if (it.sep) out += "---";
        else out += "[" + it.label + "]";
        if (!it.cmd.empty()) out += " cmd=" + it.cmd;
        if (!it.hint.empty()) out += " hint=" + it.hint;
        if (!it.dyn.empty()) out += " dyn=" + it.dyn;
        // Zero means no marker and is not printed. The table below fixes the others: 1 an empty
        // box, 2 a ticked box, 3 a radio that is off, 4 a radio that is on.
        if (it.check) out += " check=" + std::to_string(it.check);
        if (it.disabled) out += " disabled";
        out += "\n";
        if (it.sub) dump(*it.sub, depth + 1, out);
    }
}

std::string tree(std::string_view text) {
    std::string out;
    dump(menu_parse(text), 0, out);
    return out;
}

}  // namespace

TEST(CompMenuParse, FormatTable) {
    struct Case {
        const char* what;
        const char* text;
        const char* want;
    };
    // The depth limit counts submenus below the top list: in the a to f row, f is indented by ten
    // spaces but joins e at depth 4 instead of opening a fifth level.
    const Case cases[] = {
        {"label = command", "Files = $files\n", "[Files] cmd=$files\n"},
        {"a label alone, trimmed, CRLF", "  \tSettings \r\n", "[Settings]\n"},
        {"comments and empty lines are skipped", "# hi\n\n   \nA\n", "[A]\n"},
        {"two spaces make a submenu", "Settings\n  Look = a\n  Keys = b\nLock = c\n",
         "[Settings]\n  [Look] cmd=a\n  [Keys] cmd=b\n[Lock] cmd=c\n"},
        {"four spaces are still one level deeper", "A\n    B\n", "[A]\n  [B]\n"},
        {"a tab counts two", "A\n\tB\n", "[A]\n  [B]\n"},
        {"under a separator the line stays at its level", "A\n---\n  B\n", "[A]\n---\n[B]\n"},
        {"deeper than the first item stays at the top", "  A\nB\n", "[A]\n[B]\n"},
        {"back out two levels", "A\n  B\n    C\nD\n", "[A]\n  [B]\n    [C]\n[D]\n"},
        {"at most four levels deep", "a\n  b\n    c\n      d\n        e\n          f\n",
         "[a]\n  [b]\n    [c]\n      [d]\n        [e]\n        [f]\n"},
        {"separators", "---\n-\n", "---\n---\n"},
        {"markers in any order", "~[x] Mute = :mute\n", "[Mute] cmd=:mute check=2 disabled\n"},
        {"radio and box markers", "(*) On\n( ) Off\n[ ] Box\n", "[On] check=4\n[Off] check=3\n[Box] check=1\n"},
        {"tab form with a hint and no command", "Open\t\tCtrl+O\n", "[Open] hint=Ctrl+O\n"},
        {"tab form", "Firefox\tfirefox --new-window\tWeb\n", "[Firefox] cmd=firefox --new-window hint=Web\n"},
        {"an empty command in the tab form", "Nothing\t \n", "[Nothing]\n"},
        {"a trailing = stays in the label", "Nothing = \n", "[Nothing =]\n"},
        {"equals without spaces is part of the label", "a=b\n", "[a=b]\n"},
        {"dynamic submenus", "Apps = @apps\nPlaces = @places\nRecent = @recent\n",
         "[Apps] dyn=apps\n[Places] dyn=places\n[Recent] dyn=recent\n"},
        {"the desktop placeholder", "@desktop\n", "[] cmd=@desktop\n"},
        {"no final newline", "A = b", "[A] cmd=b\n"},
    };
    // EXPECT lets the remaining rows run after a mismatch, and the row's first field names the
    // rule that failed.
    for (const Case& c : cases) EXPECT_EQ(tree(c.text), c.want) << c.what;
}

TEST(CompMenuParse, LongLinesAreCut) {
    const std::string text = std::string(2000, 'x') + " = cmd\nNext\n";
    menu_list l = menu_parse(text);
    ASSERT_EQ(l.items.size(), 2u);
    // The cut comes before the split at " = ", so the command beyond the limit is lost. The rest
    // of the long line is dropped too, or the list would hold more than two items.
    EXPECT_EQ(l.items[0].label.size(), menu_max_line);
    EXPECT_TRUE(l.items[0].cmd.empty());
    EXPECT_EQ(l.items[1].label, "Next");
}

TEST(CompMenuParse, ClientSectionsOnlyAnswer) {
    menu_list l = menu_parse("Open = :open\nRun = rm -rf ~\nMore\n  Deep = :deep\n  Shell = sh -c x\nApps = @apps\n");
    // Works on the whole tree in place. The colon commands stay, while "rm -rf ~" and "sh -c x"
    // are emptied but keep their rows; the dynamic submenu is untouched.
    menu_section_own(l);
    std::string out;
    dump(l, 0, out);
    EXPECT_EQ(out, "[Open] cmd=:open\n[Run]\n[More]\n  [Deep] cmd=:deep\n  [Shell]\n[Apps] dyn=apps\n");
}

TEST(CompMenuParse, TopSeparatorsTidied) {
    menu_list l = menu_parse("---\nA\n---\n---\nB\n  ---\n  ---\n---\n");
    // At the top level the first and last separators go and the pair between A and B becomes one.
    // The two indented under B form its submenu, which keeps both.
    menu_tidy_separators(l);
    std::string out;
    dump(l, 0, out);
    EXPECT_EQ(out, "[A]\n---\n[B]\n  ---\n  ---\n") << "submenus are left alone";
}

TEST(CompMenuParse, BuiltInMenuAndChords) {
    menu_list l = menu_parse(menu_default_text);
    // The size is asserted before the fixed indexes are used. A row added to or removed from the
    // default text shifts them, so these numbers have to move with it.
    ASSERT_EQ(l.items.size(), 17u);
    EXPECT_EQ(l.items[0].cmd, "$terminal");
    EXPECT_EQ(l.items[9].cmd, "@desktop");
    ASSERT_TRUE(l.items[11].sub);
    EXPECT_EQ(l.items[11].label, "Settings");
    EXPECT_EQ(l.items[11].sub->items.size(), 7u);
    EXPECT_EQ(l.items[11].sub->items[6].cmd, "@edit-menu");
    EXPECT_EQ(menu_parse(menu_help_text).items.size(), 0u) << "the help header is all comments";

    EXPECT_EQ(menu_chord({.super = true}, "Return"), "Super+Return");
    EXPECT_EQ(menu_chord({.super = true, .shift = true}, "comma"), "Super+Shift+,");
    EXPECT_EQ(menu_chord({.ctrl = true, .alt = true}, "t"), "Ctrl+Alt+T");
    EXPECT_EQ(menu_chord({.super = true, .ralt = true}, "Escape"), "Super+Right Alt+Esc");
    EXPECT_EQ(menu_chord({}, "Print"), "PrtSc");
    EXPECT_EQ(menu_chord({}, "grave"), "`");
}

TEST(CompMenuParse, StepsRowsAndSearchScores) {
    // Indexes: 0 is A, 1 a separator, 2 the disabled B, 3 is C, 4 a separator. Only 0 and 3 can be
    // selected.
    const menu_list l = menu_parse("A\n---\n~B\nC\n---\n");
    EXPECT_EQ(menu_step(l, -1, 1), 0);
    EXPECT_EQ(menu_step(l, -1, -1), 3) << "from nothing upwards: the last selectable";
    EXPECT_EQ(menu_step(l, 0, 1), 3) << "separators and disabled items are skipped";
    EXPECT_EQ(menu_step(l, 3, 1), 0) << "wraps";
    // With nothing selectable the search ends with -1 instead of circling for good.
    EXPECT_EQ(menu_step(menu_parse("---\n~X\n"), -1, 1), -1);
    // Item rows are 26 high here, separators 9, with a padding of 4 at both ends: C starts at 4 +
    // 26 + 9 + 26 = 65, and the whole content is 104 high.
    EXPECT_EQ(menu_row_top(l, 3, 26), 4 + 26 + 9 + 26);
    EXPECT_EQ(menu_content_h(l, 26), 8 + 3 * 26 + 2 * 9);
    EXPECT_EQ(menu_row_at(l, 4, 26), 0);
    // A covers 4 to 29, the separator 30 to 38 and B starts at 39. B is found by position although
    // it is disabled, unlike in menu_step.
    EXPECT_EQ(menu_row_at(l, 30, 26), -1) << "the separator";
    EXPECT_EQ(menu_row_at(l, 39, 26), 2);
    EXPECT_EQ(menu_row_at(l, 3, 26), -1);
    EXPECT_EQ(menu_row_at(l, 500, 26), -1);

    // A score is a tier less the label's length: 3000 for a match at the label's start, 2000 at a
    // later word's start, 1000 inside a word. "Terminal" has 8 letters, hence 2992; shorter labels
    // win within a tier.
    EXPECT_EQ(menu_score("Terminal", "ter"), 2992);
    EXPECT_EQ(menu_score("All settings", "set"), 2000 - 12);
    EXPECT_EQ(menu_score("Monster", "ter"), 1000 - 7) << "inside a word";
    EXPECT_EQ(menu_score("Files", "xyz"), 0);
    EXPECT_EQ(menu_score("Disk (sda)", "SDA"), 2000 - 10) << "after a parenthesis, any case";
    std::string t = "caf\xc3\xa9";
    utf8_pop(t);
    EXPECT_EQ(t, "caf") << "both bytes of the last character";
}
