// The shortcut sheet end to end: holding Super on a keyboard of the compositor opens the
// sheet's full-screen layer on the shell, and letting go closes it.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include "apps/tanvo_shell/testing/session.hpp"
#include "testkit/testkit.hpp"

namespace {

using namespace shelltest;
using namespace std::chrono_literals;

bool sheet_mapped(const Session& s, const Screen_Seen& sc) {
    for (const Layer_Seen& l : s.layers())
        if (l.ns == "tanvo-shell" && l.mapped && l.output == sc.name && l.box.w == sc.rect.w && l.box.h == sc.rect.h)
            return true;
    return false;
}

TEST(ShellShortcutSheet, HoldingSuperShowsTheSheetAndLettingGoClosesIt) {
    auto s = start(1, {{"panels.conf", "version = 3\norder = top\n"},
                       {"panels/top.conf", "edge = top\nsize = 48\noutputs = all\nstart = clock\n"}});
    ASSERT_TRUE(s);
    ASSERT_TRUE(run_shell(*s));
    const Screen_Seen sc = s->screens().at(0);
    auto client = comptest::connect(*s->comp);
    ASSERT_TRUE(client);
    auto keys = comptest::virtual_keyboard(*client);
    ASSERT_TRUE(keys);
    // The bar is drawn once the shell runs, its compositor events subscribed before.
    ASSERT_TRUE(eventually([&] {
        for (const Layer_Seen& l : s->layers())
            if (l.ns == "tanvo-shell" && l.mapped && l.box.h == 48) return true;
        return false;
    })) << s->shell_log();

    // Held for 1.5 s, Super asks for the sheet.
    keys->key(KEY_LEFTMETA, true);
    EXPECT_TRUE(eventually([&] { return sheet_mapped(*s, sc); }, 60s)) << s->shell_log() << s->comp->log();
    keys->key(KEY_LEFTMETA, false);
    EXPECT_TRUE(eventually([&] { return !sheet_mapped(*s, sc); }, 30s)) << s->shell_log();
}

}  // namespace
