// The Control Centre's prompts on the compositor beside the stand-in daemon: a Wi-Fi
// password typed through the seat reaches ProvideSecrets and shows only as bullets, and a
// pairing confirmation is answered yes and then no from the keyboard.
#include <gtest/gtest.h>

#include "apps/tanvo_shell/cc/tests/cc_desk.hpp"

namespace {

using namespace shelltest;
using namespace std::chrono_literals;

std::string hex(std::string_view s) {
    static const char d[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) out += {d[c >> 4], d[c & 15]};
    return out;
}

// The box around the pixels that differ between two captures, below the bar.
Box changed_box(const compipc::Picture& a, const compipc::Picture& b) {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    for (int y = bar_size; y < a.h; ++y)
        for (int x = 0; x < a.w; ++x)
            if (e2e::distance(a.at(x, y), b.at(x, y)) > 30) {
                x0 = std::min(x0, x), y0 = std::min(y0, y);
                x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
    return x1 < 0 ? Box{} : Box{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// Keys to the surface that holds the keyboard; the popover may not have it the moment it
// is drawn, so a refusal is tried again.
bool keys(Cc_Desk& d, const std::string& command) {
    return eventually([&] { return bool(d.s->command(command)); }, 20s);
}

TEST(ShellCcPrompts, AWifiPasswordTypedReachesTheDaemonAndShowsOnlyAsBullets) {
    Cc_Desk d;
    ASSERT_TRUE(d.start_peer()) << d.why;
    d.set("Network", "WifiPresent", dbus::Value(true));
    d.set("Network", "WifiEnabled", dbus::Value(true));
    ASSERT_TRUE(d.start_shell()) << d.why;
    ASSERT_TRUE(eventually([&] { return d.peer_log().find("Network.WatchSecrets") != std::string::npos; }, 30s))
        << d.peer_log();
    ASSERT_TRUE(d.open()) << d.why;
    auto main_page = d.settled();
    ASSERT_TRUE(main_page);
    ASSERT_TRUE(d.control_call(
        "Secrets", {dbus::Value(std::uint32_t(7)), dbus::Value(std::string("wifi")), dbus::Value(std::string("Cafe")),
                    dbus::Value(dbus::Array{.sig = "s", .items = {dbus::Value(std::string("password"))}})}));
    // The popover turns to the Wi-Fi page with the prompt, its field focused.
    ASSERT_TRUE(eventually(
        [&] {
            auto now = d.s->capture(d.screen_name);
            return now && e2e::count_changed(*main_page, *now, d.popover.x, d.popover.y, d.popover.w, 120, 40) > 2000;
        },
        30s))
        << d.s->shell_log();
    auto empty = d.settled();
    ASSERT_TRUE(empty);

    const std::string first = "hunter2-secret", second = "QWERTYUIOPASDF";
    ASSERT_EQ(first.size(), second.size());
    ASSERT_TRUE(keys(d, "seat type-in focused " + hex(first))) << d.s->shell_log();
    std::optional<compipc::Picture> typed;
    ASSERT_TRUE(eventually(
        [&] {
            typed = d.s->capture(d.screen_name);
            return typed && changed_box(*empty, *typed).w > 40;
        },
        20s));
    typed = d.settled();
    ASSERT_TRUE(typed);
    const Box field = changed_box(*empty, *typed);
    EXPECT_GE(field.w, 40) << "something shows for what was typed";

    // Other letters of the same count look the same: bullets, not the text.
    for (std::size_t i = 0; i < first.size(); ++i) ASSERT_TRUE(keys(d, "seat key-in focused BackSpace"));
    ASSERT_TRUE(keys(d, "seat type-in focused " + hex(second)));
    // Judged once all of it has arrived: as wide a patch as the first text made (keys typed
    // in come one by one, so a capture can catch the field half typed).
    std::optional<compipc::Picture> retyped;
    ASSERT_TRUE(eventually(
        [&] {
            retyped = d.settled();
            return retyped && changed_box(*empty, *retyped).w >= field.w - 4;
        },
        20s))
        << e2e::keep(*typed, "shell-cc-secret-1.png") << " " << e2e::keep(*retyped, "shell-cc-secret-2.png");
    EXPECT_LT(e2e::count_changed(*typed, *retyped, field.x, field.y, field.w, field.h, 30), 40)
        << e2e::keep(*typed, "shell-cc-secret-1.png") << " " << e2e::keep(*retyped, "shell-cc-secret-2.png");
    e2e::write_png(*retyped, e2e::artifact_dir() / "shell-cc-secret.png");

    ASSERT_TRUE(keys(d, "seat key-in focused Return"));
    ASSERT_TRUE(eventually([&] { return d.peer_log().find("Network.ProvideSecrets") != std::string::npos; }, 20s))
        << d.peer_log() << d.s->shell_log();
    EXPECT_NE(d.peer_log().find("called Network.ProvideSecrets 7 {password=" + second + "}"), std::string::npos)
        << d.peer_log();
    EXPECT_EQ(d.s->shell_log().find(second), std::string::npos) << "never in the shell's log";
}

TEST(ShellCcPrompts, APairingConfirmationIsAnsweredYesThenNo) {
    Cc_Desk d;
    ASSERT_TRUE(d.start_peer()) << d.why;
    ASSERT_TRUE(d.start_shell()) << d.why;
    ASSERT_TRUE(eventually([&] { return d.peer_log().find("Bluetooth.WatchPairing") != std::string::npos; }, 30s))
        << d.peer_log();
    ASSERT_TRUE(d.open()) << d.why;
    auto main_page = d.settled();
    ASSERT_TRUE(main_page);
    struct Answer {
        std::uint32_t id;
        std::string keys_before;
        std::string want;
    };
    for (const Answer& a : {Answer{11, "", "called Bluetooth.AnswerPairing 11 1 "},
                            Answer{12, "shift+Tab", "called Bluetooth.AnswerPairing 12 0 "}}) {
        SCOPED_TRACE(a.id);
        auto before = d.settled();
        ASSERT_TRUE(before);
        ASSERT_TRUE(d.control_call("Pairing", {dbus::Value(std::string("00:11:22:33:44:55")), dbus::Value(a.id)}));
        // The Bluetooth page shows the code with Pair focused.
        ASSERT_TRUE(eventually(
            [&] {
                auto now = d.s->capture(d.screen_name);
                return now &&
                       e2e::count_changed(*before, *now, d.popover.x, d.popover.y, d.popover.w, d.popover.h, 40) > 2000;
            },
            30s))
            << d.s->shell_log();
        auto shown = d.settled();
        ASSERT_TRUE(shown);
        if (!a.keys_before.empty()) {
            ASSERT_TRUE(keys(d, "seat key-in focused " + a.keys_before));
        }
        ASSERT_TRUE(keys(d, "seat key-in focused Return"));
        ASSERT_TRUE(eventually([&] { return d.peer_log().find(a.want) != std::string::npos; }, 20s))
            << d.peer_log() << d.s->shell_log();
        // The shell answers before it draws the page without the prompt: the next round's
        // picture before its prompt is taken once this prompt has gone from the screen.
        ASSERT_TRUE(eventually(
            [&] {
                auto now = d.s->capture(d.screen_name);
                return now &&
                       e2e::count_changed(*shown, *now, d.popover.x, d.popover.y, d.popover.w, d.popover.h, 40) > 2000;
            },
            30s))
            << d.s->shell_log();
    }
}

}  // namespace
