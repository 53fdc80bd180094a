// Fuzz drivers of the settings files the desktop reads (each of the compositor's files,
// the shared line and INI readers) and of the desktop menu's text.
#include <gtest/gtest.h>

#include "apps/conf/conf.hpp"
#include "sys/files/ini.hpp"
#include "comp/server/config.hpp"
#include "comp/ipc/menu_parse.hpp"
#include "testkit/fuzz.hpp"

using namespace comp;

namespace {

using Input = std::span<const std::uint8_t>;

// The first byte picks the file; the rest is its text.
void config(Input in) {
    // Without a first byte there is no selector, and in.size() - 1 below would wrap around.
    if (in.empty()) return;
    std::string_view text(reinterpret_cast<const char*>(in.data()) + 1, in.size() - 1);
    Config_State c;
    // Many byte values reach the same reader: 6, 16 and 26 all pick the panel file. A remainder of
    // 9 falls to the default.
    switch (in[0] % 10) {
        case 0:
            config_read_compositor(c, text);
            break;
        case 1:
            config_read_input(c, text);
            break;
        case 2:
            config_read_workspaces(c, text);
            break;
        case 3:
            config_read_rules(c, text);
            break;
        case 4:
            config_read_appearance(c, text);
            break;
        case 5:
            config_read_dock(c, text);
            break;
        case 6:
            config_read_panel(c, text);
            break;
        case 7:
            // Runs first so that the fuzzed text is read into a state the built-in binds have
            // already been applied to.
            config_builtin_binds(c);
            config_read_keybinds(c, text);
            break;
        case 8:
            (void)files::ini_parse(text);
            break;
        default:
            (void)conf::lines(text);
            (void)conf::lines(text, conf::compositor_files);
            break;
    }
    // Runs after every case, so any pattern left in the rules is also matched against a fixed id.
    for (const app_rule& r : c.s.rules) (void)rule_matches(r.app_id, "org.example.App");
}

void menu(Input in) {
    std::string_view text(reinterpret_cast<const char*>(in.data()), in.size());
    menu_list list = menu_parse(text);
    menu_tidy_separators(list);
    // Each menu_step may walk the whole list, so the cap of 64 keeps a long input from costing
    // quadratic time.
    for (int i = 0, n = static_cast<int>(list.items.size()); i < n && i < 64; ++i) {
        (void)menu_step(list, i, 1);
        (void)menu_step(list, i, -1);
        (void)menu_score(list.items[static_cast<std::size_t>(i)].label, "se");
    }
    (void)menu_row_at(list, 100.5, 24);
    (void)menu_content_h(list, 24);
    // The one call after parsing that enters submenus. Its recursion is bounded because menu_parse
    // nests at most menu_max_depth levels.
    menu_section_own(list);
}

// Mixes syntax with awkward values: "1e309" is beyond the range of a double, and "0x" is a prefix
// without digits.
constexpr std::string_view config_tokens[] = {" = ",        "\n",    "#",     "[",      "]",         "true",
                                              "-1",         "1e309", "nan",   "super+", "ctrl+alt+", "spawn ",
                                              "workspace ", "*",     "float", "0x",     ",",         "\r\n"};
// A tab counts as indentation at the start of a line and as a field separator further in. "\xFF"
// never occurs in valid UTF-8.
constexpr std::string_view menu_tokens[] = {"\n",   "  ", "---\n", " = ",    "@apps", "$terminal",  "[x] ", "( ) ",
                                            "(*) ", "# ", "\t",    "\u2026", "\xFF",  "@edit-menu", "=",    "\n\n"};

}  // namespace

TEST(Fuzz, Settings) {
    auto r = testkit::fuzz({.name = "config", .folder = "comp/fuzz", .run = config, .tokens = config_tokens});
    EXPECT_TRUE(r.ok) << r.failure;
}

TEST(Fuzz, Menu) {
    auto r = testkit::fuzz({.name = "menu", .folder = "comp/fuzz", .run = menu, .tokens = menu_tokens});
    EXPECT_TRUE(r.ok) << r.failure;
}
