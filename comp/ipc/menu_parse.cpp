/*
 * Turns the menu's text into a tree of items and answers what a view of it asks: which row is
 * next, where rows lie, how well a label matches. menu_parse cuts the text into lines, picks each
 * line's list from its indentation and hands the trimmed line to parse_item. The list functions
 * work on one level at a time, except menu_section_own, which walks submenus too. The geometry
 * functions must agree on one layout: 4 above the first row, menu_sep_h for a separator, row_h for
 * any other item.
 */
#include "comp/ipc/menu_parse.hpp"

#include <algorithm>
#include <cctype>

namespace comp {

const char menu_default_text[] =
    "Terminal = $terminal\n"
    "Web browser = $browser\n"
    "Files = $files\n"
    "Text editor = $editor\n"
    "---\n"
    "Applications = @apps\n"
    "Places = @places\n"
    "Recent files = @recent\n"
    "---\n"
    "@desktop\n"
    "---\n"
    "Settings\n"
    "  Appearance = tanvo-settings --page=appearance\n"
    "  Displays = tanvo-settings --page=display\n"
    "  Panels & Dock = tanvo-settings --page=panels\n"
    "  Keyboard shortcuts = tanvo-settings --page=shortcuts\n"
    "  ---\n"
    "  All settings = tanvo-settings\n"
    "  Edit this menu\u2026 = @edit-menu\n"
    "---\n"
    "Lock = loginctl lock-session\n"
    "Log out\u2026 = @logout\n"
    "Restart\u2026 = @restart\n"
    "Shut down\u2026 = @shutdown\n";

// Each line is blank or starts with "#", so menu_parse gets no items from it.
const char menu_help_text[] =
    "# Tanvo's menu \u2014 a right-click on the desktop, or its key. One item a line:\n"
    "#   Label = what it does    a command, or $terminal $browser $files $editor (your default apps),\n"
    "#                           @launcher @logout @restart @shutdown @edit-menu, or @apps @places @recent\n"
    "#                           (submenus filled as they open)\n"
    "#   Label                   with lines under it two spaces deeper: a submenu\n"
    "#   ---                     a line between items\n"
    "#   @desktop                where the desktop's own items go, when desktop icons are on\n"
    "# A key bound to the same command is shown beside it. Type with the menu open to search it (apps, places, files,\n"
    "# the items here). Delete this file to have the built-in menu back.\n"
    "\n";

namespace {

bool starts(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Fills one item from a trimmed line.
void parse_item(menu_item& it, std::string_view line) {
    // Tested before any prefix is stripped, so "~---" is not a separator but a disabled item
    // labelled "---".
    if (line == "---" || line == "-") {
        it.sep = true;
        return;
    }
    if (line == "@desktop") {
        it.cmd = "@desktop";
        return;
    }
    // Repeats until a pass strips nothing, so "~[x] Dock" and "[x] ~Dock" give the same item. With
    // several check marks the last one read wins.
    for (bool more = true; more;) {
        more = false;
        static const struct {
            std::string_view mark;
            int check;
        } marks[] = {{"[x] ", 2}, {"[ ] ", 1}, {"(*) ", 4}, {"( ) ", 3}};
        if (starts(line, "~")) {
            it.disabled = true;
            line.remove_prefix(1);
            more = true;
        }
        for (const auto& m : marks) {
            if (starts(line, m.mark)) {
                it.check = m.check;
                line.remove_prefix(m.mark.size());
                more = true;
            }
        }
    }
    std::string_view label = line, cmd;
    // A tab takes precedence over " = ", which leaves " = " usable inside a label or command.
    // Without a tab the first " = " splits: "A = b = c" has the label "A" and the command "b = c".
    if (std::size_t tab = line.find('\t'); tab != std::string_view::npos) {
        label = line.substr(0, tab);
        std::string_view rest = line.substr(tab + 1);
        cmd = rest;
        if (std::size_t t2 = rest.find('\t'); t2 != std::string_view::npos) {
            cmd = rest.substr(0, t2);
            it.hint = menu_trim(rest.substr(t2 + 1));
        }
    } else if (std::size_t eq = line.find(" = "); eq != std::string_view::npos) {
        label = line.substr(0, eq);
        cmd = line.substr(eq + 3);
    }
    it.label = menu_trim(label);
    cmd = menu_trim(cmd);
    if (cmd == "@apps") it.dyn = "apps";
    else if (cmd == "@places") it.dyn = "places";
    else if (cmd == "@recent") it.dyn = "recent";
    else it.cmd = cmd;
}

}  // namespace

std::string_view menu_trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

menu_list menu_parse(std::string_view text) {
    menu_list root;
    menu_list* at[menu_max_depth + 1] = {&root};
    int level = 0;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        // The last line may lack a newline. Then nl + 1 would wrap to 0 and the same text would be
        // read forever, so the rest is emptied instead.
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        if (line.size() > menu_max_line) line = line.substr(0, menu_max_line);
        int indent = 0;
        for (char ch : line) {
            if (ch == '\t') indent += 2;
            else if (ch == ' ') indent += 1;
            else break;
        }
        line = menu_trim(line);
        // Skipped before the level is touched, so a blank or comment line never closes a submenu.
        if (line.empty() || line.front() == '#') continue;
        int want = std::min(indent / 2, menu_max_depth);
        if (want > level) {
            // A deeper line opens one level only, however far it is indented: six spaces right
            // under a top-level item ask for level 3 but get level 1.
            want = level + 1;
            if (want > menu_max_depth) {
                want = level;
            } else {
                std::vector<menu_item>& prev = at[level]->items;
                // A submenu needs an item to hang from. An indented first line, or one after a
                // separator, joins the current level instead.
                if (prev.empty() || prev.back().sep) {
                    want = level;
                } else {
                    if (!prev.back().sub) prev.back().sub = std::make_unique<menu_list>();
                    // Points at the heap-allocated list, not at the item, so it stays valid when
                    // the parent's vector grows and moves its items.
                    at[want] = prev.back().sub.get();
                }
            }
        }
        level = want;
        menu_item& it = at[level]->items.emplace_back();
        parse_item(it, line);
    }
    return root;
}

// Only the command goes; the item and its label stay in the list.
void menu_section_own(menu_list& list) {
    for (menu_item& it : list.items) {
        if (!it.cmd.empty() && it.cmd.front() != ':') it.cmd.clear();
        if (it.sub) menu_section_own(*it.sub);
    }
}

void menu_tidy_separators(menu_list& list) {
    std::vector<menu_item> kept;
    for (menu_item& it : list.items) {
        // Dropping repeats here means at most one separator is left to pop at the end: "---, A,
        // ---, ---, B, ---" becomes "A, ---, B".
        if (it.sep && (kept.empty() || kept.back().sep)) continue;
        kept.push_back(std::move(it));
    }
    while (!kept.empty() && kept.back().sep) kept.pop_back();
    list.items = std::move(kept);
}

int menu_step(const menu_list& l, int from, int dir) {
    const int n = static_cast<int>(l.items.size());
    if (n == 0) return -1;
    auto ok = [&](int i) { return !l.items[i].sep && !l.items[i].disabled; };
    int i = from;
    if (from < 0 || from >= n) {
        i = dir > 0 ? 0 : n - 1;
        if (ok(i)) return i;
    }
    // The n-th step lands back on the start, so a sole selectable item returns itself. Adding n
    // before the second % keeps the index positive: from 0 backwards in a list of 5, -1 becomes 4.
    for (int k = 0; k < n; ++k) {
        i = ((i + (dir > 0 ? 1 : -1)) % n + n) % n;
        if (ok(i)) return i;
    }
    return -1;
}

// With row_h 24, an item, a separator and an item start at 4, 28 and 37. An i past the end gives
// the bottom of the last row, which menu_content_h relies on.
int menu_row_top(const menu_list& l, int i, int row_h) {
    int y = 4;
    for (int k = 0; k < i && k < static_cast<int>(l.items.size()); ++k) y += l.items[k].sep ? menu_sep_h : row_h;
    return y;
}

int menu_content_h(const menu_list& l, int row_h) {
    return 4 + menu_row_top(l, static_cast<int>(l.items.size()), row_h);
}

int menu_row_at(const menu_list& l, double y, int row_h) {
    int top = 4;
    for (std::size_t k = 0; k < l.items.size(); ++k) {
        const int h = l.items[k].sep ? menu_sep_h : row_h;
        // The bottom edge belongs to the next row, so no y falls into two rows.
        if (y >= top && y < top + h) return l.items[k].sep ? -1 : static_cast<int>(k);
        top += h;
    }
    return -1;
}

namespace {

bool ieq_at(std::string_view s, std::size_t at, std::string_view q) {
    if (at + q.size() > s.size()) return false;
    // Compares byte by byte. The casts matter because std::tolower is undefined for negative char
    // values, which UTF-8 bytes can be.
    for (std::size_t i = 0; i < q.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[at + i])) != std::tolower(static_cast<unsigned char>(q[i])))
            return false;
    return true;
}

}  // namespace

int menu_score(std::string_view label, std::string_view q) {
    if (q.empty()) return 0;
    const int n = static_cast<int>(label.size());
    int score = 0;
    if (ieq_at(label, 0, q)) {
        score = 3000 - n;
    } else {
        bool word = false, any = false;
        // Goes on after a hit, since a later one may start a word: "se" in "Browser settings" is
        // found inside "Browser" first, then after the space, giving 2000 - 16 = 1984.
        for (std::size_t i = 0; i + q.size() <= label.size(); ++i) {
            if (!ieq_at(label, i, q)) continue;
            any = true;
            if (i > 0 && std::string_view(" -_.(").find(label[i - 1]) != std::string_view::npos) word = true;
        }
        score = word ? 2000 - n : any ? 1000 - n : 0;
    }
    // Labels longer than their tier's base would go negative and count as no hit.
    return score > 0 ? score : 0;
}

// Drops continuation bytes (10xxxxxx), then the lead byte: "é" is C3 A9, so A9 goes first, then
// C3. A letter with a separate combining accent takes two calls.
void utf8_pop(std::string& s) {
    while (!s.empty() && (static_cast<unsigned char>(s.back()) & 0xC0) == 0x80) s.pop_back();
    if (!s.empty()) s.pop_back();
}

std::string menu_chord(Chord_Mods m, std::string_view key) {
    std::string out;
    if (m.super) out += "Super+";
    if (m.ralt) out += "Right Alt+";
    if (m.ctrl) out += "Ctrl+";
    if (m.alt) out += "Alt+";
    if (m.shift) out += "Shift+";
    static const struct {
        std::string_view from, to;
    } names[] = {{"comma", ","}, {"period", "."}, {"grave", "`"}, {"space", "Space"},
                 {"Escape", "Esc"}, {"Print", "PrtSc"}};
    // Matches are exact and case-sensitive. Longer names not listed, such as "F5", pass unchanged;
    // Super and Shift with "q" give "Super+Shift+Q".
    for (const auto& n : names)
        if (key == n.from) return out += n.to;
    if (key.size() == 1) return out += static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
    return out += key;
}

}  // namespace comp
