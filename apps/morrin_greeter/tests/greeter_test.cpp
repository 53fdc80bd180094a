// The greeter's start-up and update step on files of the test's own (TANVO_GREETER_ROOT):
// which accounts and sessions are offered, the default session, the per-account accent and
// wallpaper, the password buffer, the login through the greetd stand-in and the power
// actions through a systemctl stand-in.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "apps/morrin_greeter/greetd/greetd.hpp"
#include "apps/morrin_greeter/sessions/sessions.hpp"
#include "apps/morrin_greeter/theme/theme.hpp"
#include "apps/morrin_greeter/update/update.hpp"
#include "apps/tanvotheme/login.hpp"
#include "apps/veska_greeter/testing/greetd_peer.hpp"
#include "sys/files/small_file.hpp"
#include "sys/prefix/prefix.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace {

namespace fs = std::filesystem;
using namespace morrin_greeter;

// Creates the folders on the way and replaces a file already there. The stream is a temporary,
// closed at the end of its statement, so the text is on disk before the code under test reads it.
void put(const fs::path& p, std::string_view text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

// Each line tries one rule of users_of, with ids on both sides of the limits.
TEST(Morrin_Greeter, AccountsFromThePasswordFile) {
    // root and sys lie below 1000 and far is one past 60000, while edge sits on the limit and
    // stays. svc and off fall to their shells, short has four fields instead of seven, and 10a0 is
    // no whole number. 0x3EA is 1002, so three accounts remain, in file order.
    std::vector<User> users = users_of(
        "root:x:0:0:root:/root:/bin/bash\n"
        "sys:x:999:999:System:/:/bin/sh\n"
        "ada:x:1000:1000:Ada Lovelace,Room 1,,:/home/ada:/bin/bash\n"
        "far:x:60001:60001:Far:/:/bin/sh\n"
        "edge:x:60000:60000: , ,:/home/edge:\n"
        "svc:x:1001:1001:Service:/:/usr/sbin/nologin\n"
        "off:x:1002:1002:Off:/:/bin/false\n"
        "short:x:1003:1003\n"
        "hex:x:0x3EA:1:Hex:/:/bin/sh\n"
        "bad:x:10a0:1:Bad:/:/bin/sh\n");
    // Fatal, since the checks below index three entries.
    ASSERT_EQ(users.size(), 3u);
    EXPECT_EQ(users[0].name, "ada");
    EXPECT_EQ(users[0].real_name, "Ada Lovelace");
    EXPECT_EQ(users[1].name, "edge");
    EXPECT_EQ(users[1].real_name, "edge") << "GECOS of commas and spaces gives the name";
    EXPECT_EQ(users[2].name, "hex") << "1002 with a base prefix";
    // root alone does not qualify, which leaves the one fallback entry with its empty name.
    std::vector<User> none = users_of("root:x:0:0:root:/root:/bin/bash\n");
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0].name, "");
    EXPECT_EQ(none[0].real_name, "User");
}

// A folder that stands in for the file system root while the object lives. `env` is declared after
// `dir` and so destroyed before it: the variable is let go before the folder it points to.
struct Root {
    testkit::Temp_Dir dir{"greeter-root"};
    testkit::Env_Guard env;
    Root() { env.set("TANVO_GREETER_ROOT", dir.path.string()); }
    // The leading slash has to go: joining a path with an absolute one drops the left side, and
    // "/etc/passwd" would then mean the machine's own file.
    fs::path at(std::string_view p) const { return dir.path / fs::path(p).relative_path(); }
};

// Covers what becomes an entry, what is passed over, the default's position and the fallback.
TEST(Morrin_Greeter, SessionsAndTheDefault) {
    Root root;
    put(root.at("/usr/share/wayland-sessions/a-sway.desktop"), "[Desktop Entry]\nName=Sway\nExec=sway\n");
    // The translated name stands first and must not be taken; the plain Name= after it counts.
    put(root.at("/usr/share/wayland-sessions/tanvo.desktop"),
        "[Desktop Entry]\nName[de]=Tanvo DE\nName=Tanvo\nExec=foo --bar %U\n");
    put(root.at("/usr/share/wayland-sessions/noexec.desktop"), "[Desktop Entry]\nName=Nothing\n");
    // No Name and no group heading: the entry is named after its file, and the quoted path with a
    // space stays one word of the command.
    put(root.at("/usr/share/wayland-sessions/quoted.desktop"), "Exec=\"/opt/my wm/run\" --flag\n");
    put(root.at("/usr/share/wayland-sessions/README"), "Exec=not-a-session\n");
    put(root.at("/usr/share/xsessions/xfce.desktop"), "Name=Xfce\nExec=startxfce4\n");
    std::vector<Session> s = load_sessions();
    // Looked up by name because the order within a folder is readdir's and differs between file
    // systems.
    std::map<std::string, std::vector<std::string>> by_name;
    for (const Session& x : s) by_name[x.name] = x.cmd;
    // Checked before the lookups below, as operator[] on a map adds an empty entry for a missing
    // name and would change the count.
    EXPECT_EQ(by_name.size(), 4u) << "no entry without Exec, nothing but .desktop files";
    EXPECT_EQ(by_name["Tanvo (Wayland)"], (std::vector<std::string>{"foo", "--bar"})) << "field codes dropped";
    EXPECT_EQ(by_name["quoted (Wayland)"], (std::vector<std::string>{"/opt/my wm/run", "--flag"}))
        << "named by its file; quoting kept whole";
    EXPECT_EQ(by_name["Xfce (X11)"], (std::vector<std::string>{"startxfce4"}));
    EXPECT_EQ(s[std::size_t(default_session(s))].name, "Tanvo (Wayland)") << "wherever it stands";
    // Holds whatever order readdir gives, since the X11 folder is scanned second and has just one
    // entry.
    EXPECT_EQ(s.back().name, "Xfce (X11)") << "Wayland first";

    // "Wayland" and "Tanvo" both occur, but in different names; one name must hold both, so the
    // result is the plain 0.
    EXPECT_EQ(default_session({{"Sway (Wayland)", {}}, {"Tanvo (X11)", {}}}), 0);
    // Takes both session folders away, so neither can be opened and load_sessions falls back to
    // its built-in entry.
    fs::remove_all(root.at("/usr/share"));
    std::vector<Session> fallback = load_sessions();
    ASSERT_EQ(fallback.size(), 1u);
    EXPECT_EQ(fallback[0].name, "Tanvo");
    EXPECT_EQ(fallback[0].cmd, std::vector<std::string>{"tanvo-session"});
}

// First the parsing of the accent text alone, then the same through files, then which wallpaper
// wins and which text colour goes with an accent.
TEST(Morrin_Greeter, AccentAndWallpaperPerAccount) {
    struct Case {
        const char* text;
        std::uint32_t accent;
    } cases[] = {
        {"", 0x4CBF73},
        {"accent = #3b82f6\n", 0x3B82F6},
        {"accent=#12345\naccent=#ff0000\n", 0xFF0000},  // five digits are passed over
        {"accent=zzzzzz\n", 0x4CBF73},
        {" accent =FF00AA \n", 0xFF00AA},
    };
    // A value that is not six hex digits is skipped and a later line may still count; with none
    // left the default 0x4CBF73 stands. The '#' is optional, digits may be of either case, and
    // spaces around key and value are ignored.
    for (const Case& c : cases) EXPECT_EQ(accent_of(c.text), c.accent) << c.text;

    Root root;
    // No file for ada exists yet, so this is the default; the next lines write one and ask again.
    EXPECT_EQ(accent_for_user("ada"), 0x4CBF73u);
    put(root.at("/var/lib/tanvo/greeter/ada.conf"), "accent=#3B82F6\n");
    EXPECT_EQ(accent_for_user("ada"), 0x3B82F6u);
    EXPECT_EQ(accent_for_user(""), 0x4CBF73u);

    // The files are added from the weakest place to the strongest, and each step expects the
    // newcomer to win: /etc/tanvo, then the data folder, then the account's own. Adding them the
    // other way round would prove nothing about the order.
    EXPECT_EQ(greeter_wallpaper("ada"), "");
    put(root.at("/etc/tanvo/greeter-wallpaper.png"), "p");
    EXPECT_EQ(greeter_wallpaper("ada"), root.at("/etc/tanvo/greeter-wallpaper.png").string());
    put(root.at(prefix::data("greeter/wallpaper.png")), "p");
    // Asked with the empty name, which has no picture of its own, so the data folder's file is
    // compared with the one in /etc/tanvo.
    EXPECT_EQ(greeter_wallpaper(""), root.at(prefix::data("greeter/wallpaper.png")).string());
    put(root.at("/var/lib/tanvo/greeter/ada-wallpaper.webp"), "p");
    put(root.at("/var/lib/tanvo/greeter/ada-wallpaper.jpg"), "p");
    // Both endings exist for ada and the .jpg is chosen, although the .webp was written first.
    EXPECT_EQ(greeter_wallpaper("ada"), root.at("/var/lib/tanvo/greeter/ada-wallpaper.jpg").string());

    // Text on a light accent is dark, on a dark one white.
    EXPECT_EQ(tanvo_theme(0xFFFFFF).on_accent, tanvotheme::srgb(0x06101F));
    EXPECT_EQ(tanvo_theme(0x4CBF73).on_accent, tanvotheme::srgb(0xFFFFFF));
    // The fourth component is about 0.349; it is a float, hence the comparison with a tolerance.
    EXPECT_NEAR(tanvo_theme(0x3B82F6).accent_soft[3], 89 / 255.0f, 1e-6);
}

// Taking Msg by value lets a caller pass a bare alternative such as Pick_User{1}, and gives update
// a named object to work on.
morrin::Command apply(State& s, Msg m) {
    return update(s, m);
}

// One State goes through the whole test, and each step builds on what the last one left in it and
// in the global buffer, so the order matters.
TEST(Morrin_Greeter, UpdateStep) {
    Root root;
    put(root.at("/etc/passwd"), "ada:x:1000:1000:Ada Lovelace:/home/ada:/bin/bash\nbo:x:1001:1001::/home/bo:/bin/sh\n");
    put(root.at("/var/lib/tanvo/greeter/bo.conf"), "accent=#FF0000\n");
    // The buffer belongs to the process and not to State, so another test may have left bytes in
    // it.
    pw_clear();
    // Called after the files are written, as the accounts and sessions are read here. There is no
    // session folder, which is why one session, the fallback, is expected.
    State s = init();
    ASSERT_EQ(s.users.size(), 2u);
    EXPECT_EQ(s.sessions.size(), 1u);
    EXPECT_EQ(s.selected_user, 0);
    EXPECT_FALSE(s.power);

    apply(s, Password_Changed{morrin::Secret_Text(std::string(300, 'p'))});
    EXPECT_EQ(pw_str().size(), 256u) << "cut to the buffer";
    // Index 5 is outside the list of two. Nothing may change, the typed password included.
    morrin::Command c = apply(s, Pick_User{5});
    EXPECT_EQ(c.kind, morrin::Command_Kind::None);
    EXPECT_EQ(s.selected_user, 0);
    EXPECT_EQ(pw_str().size(), 256u) << "an index outside the list changes nothing";
    // The account change comes back as a theme command, with the accent from bo's own file.
    c = apply(s, Pick_User{1});
    ASSERT_EQ(c.kind, morrin::Command_Kind::Set_Theme);
    EXPECT_EQ(c.theme->accent, tanvotheme::srgb(0xFF0000));
    EXPECT_EQ(s.selected_user, 1);
    EXPECT_EQ(pw_str(), "") << "a change of account empties the buffer";
    // Goes over the whole array, because pw_str() is empty as soon as the length is 0, even if old
    // bytes were still there.
    for (char b : g_pw_buf) ASSERT_EQ(b, 0);

    // The buffer was just emptied, so the answer is a prompt to type something and not a result
    // from greetd.
    apply(s, Authenticate{});
    EXPECT_EQ(s.message, "Enter your password to continue");
    apply(s, Toggle_Reveal{});
    EXPECT_TRUE(s.reveal);
    // A name that no session has leaves the selection as it was.
    apply(s, Pick_Session{"Nope"});
    EXPECT_EQ(s.selected_session, 0);

    // A login of 300 typed bytes reaches greetd as its first 256.
    auto g = veska_greeter::testing::start_greetd(
        {"recv", R"(send {"type":"auth_message","auth_message_type":"secret","auth_message":"Password:"})", "recv",
         R"(send {"type":"error","error_type":"auth_error","description":"x"})"});
    ASSERT_TRUE(g);
    root.env.set("GREETD_SOCK", g->socket.string());
    apply(s, Password_Changed{morrin::Secret_Text(std::string(300, 'q'))});
    // The login runs to its end inside this call, so message and buffer can be checked right after
    // it.
    c = apply(s, Authenticate{});
    EXPECT_EQ(c.kind, morrin::Command_Kind::None);
    EXPECT_EQ(s.message, "Authentication failed");
    EXPECT_EQ(pw_str(), "");
    for (char b : g_pw_buf) ASSERT_EQ(b, 0) << "zeroed after the attempt";
    std::vector<std::string> sent;
    for (int i = 0; i < 500 && (sent = g->texts()).size() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // At least two and not exactly two, since a cancel request follows an authentication error and
    // may or may not be in the log.
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[0], R"({"type":"create_session","username":"bo"})");
    EXPECT_EQ(sent[1], R"({"type":"post_auth_message_response","response":")" + std::string(256, 'q') + "\"}");

    // The account without a name cannot log in.
    State lone;
    // Built by hand as the fallback entry of users_of: a name to show, but none to log in with.
    lone.users = {{"", "User"}};
    lone.sessions = {{"Tanvo", {"tanvo-session"}}};
    // A password is typed first, so that the missing name and not an empty field is what stops the
    // login.
    apply(lone, Password_Changed{morrin::Secret_Text("pw")});
    apply(lone, Authenticate{});
    EXPECT_EQ(lone.message, "No account selected");
}

// The actions run a program found through PATH, so a script of that name records the calls and the
// machine itself is left alone.
TEST(Morrin_Greeter, PowerActionsAndWaking) {
    testkit::Temp_Dir bin("greeter-bin");
    const fs::path log = bin.path / "calls";
    // Appends its arguments as one line per call. It ends with status 3, so the test also shows
    // that the power screen stays set when the command fails.
    put(bin.path / "systemctl", "#!/bin/sh\necho \"$@\" >> '" + log.string() + "'\nexit 3\n");
    fs::permissions(bin.path / "systemctl", fs::perms::owner_all);
    testkit::Env_Guard env;
    // The script's folder comes first and hides the real systemctl. The old PATH is read while the
    // argument is built, before it is replaced.
    env.set("PATH", bin.path.string() + ":" + std::getenv("PATH"));
    State s;
    s.users = {{"ada", "Ada"}};
    s.sessions = {{"Tanvo", {"tanvo-session"}}};
    for (Power_Kind k : {Power_Kind::Suspend, Power_Kind::Restart, Power_Kind::Shutdown}) {
        apply(s, Power_Action{k});
        // An empty optional equals no value, so this checks both that the screen is set and which
        // action it shows.
        EXPECT_EQ(s.power, k);
    }
    // Read at once, without polling: had an action not been waited for, its line could be missing
    // or out of order. Restart and Shutdown go out as "reboot" and "poweroff".
    EXPECT_EQ(files::read_small_file(log.string(), 4096), "suspend\nreboot\npoweroff\n") << "each waited for";
    // Password and message are filled in, and `power` still holds Shutdown from the loop, so each
    // check below shows something that waking really cleared.
    apply(s, Password_Changed{morrin::Secret_Text("pw")});
    s.message = "x";
    apply(s, Wake{});
    EXPECT_FALSE(s.power);
    EXPECT_EQ(s.message, "");
    EXPECT_EQ(pw_str(), "");
}

}  // namespace
