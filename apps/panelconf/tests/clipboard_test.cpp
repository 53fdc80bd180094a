// clipboard.conf read as the shell's history and the settings program read it.
#include <gtest/gtest.h>

#include "apps/panelconf/clipboard.hpp"

namespace {

TEST(ClipConf, KeysReadAsTheHistoryUsesThem) {
    struct Case {
        std::string_view text;
        bool enabled;
        int max, forget;
    } cases[] = {
        {"", true, 200, 0},
        {"enabled = No\n", false, 200, 0},  // the words are read in any case
        {"enabled = nope\n", true, 200, 0},
        {"enabled = no\nmax_entries = 50\nforget_after_days = 7\n", false, 50, 7},
        {"enabled = 0\n", false, 200, 0},
        {"enabled = false # off\n", false, 200, 0},
        {"max_entries = 0\n", true, 200, 0},
        {"max_entries = -5\n", true, 200, 0},
        {"max_entries = lots\nforget_after_days = many\n", true, 200, 0},
        {"forget_after_days = -3\n", true, 200, 0},
        {"forget_after_days = 0\n", true, 200, 0},
        {"max_entries = 500\nmax_entries = 100\n", true, 100, 0},
        {"forget_after_days = 99999999999\n", true, 200, 0},
        // Numbers as every settings file writes them; a bad digit anywhere leaves the default.
        {"max_entries = +50\nforget_after_days = 0x1e\n", true, 50, 30},
        {"max_entries = 1_000\n", true, 1000, 0},
        {"max_entries = 12ab\nforget_after_days = 3days\n", true, 200, 0},
        {"forget_after_days = 7_\n", true, 200, 0},
    };
    for (const Case& c : cases) {
        panelconf::Clip_Conf got = panelconf::clip_conf_parse(c.text);
        EXPECT_EQ(got.enabled, c.enabled) << c.text;
        EXPECT_EQ(got.max_entries, c.max) << c.text;
        EXPECT_EQ(got.forget_after_days, c.forget) << c.text;
    }
    EXPECT_EQ(panelconf::clip_conf_read("/nonexistent/clipboard.conf").max_entries, 200);
}

}  // namespace
