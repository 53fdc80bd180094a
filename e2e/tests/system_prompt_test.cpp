// The keyring's password prompt end to end: the real gnome-keyring daemon on a bus of the
// test's own, asked for a secret of its locked login keyring while another window has the
// keyboard, shows gcr's real prompter on the compositor. The prompt comes on top and takes the
// keys; a window that opens after it (Settings, as at a login) and an activation with a token
// made before it leave it there; the password typed through the compositor's seat unlocks
// the keyring and the lookup gets its secret.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comp/ipc/ipc.hpp"
#include "e2e/tests/drive.hpp"
#include "testkit/keyring.hpp"
#include "xdg-activation-v1-client-protocol.h"

namespace system_prompt_e2e_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Listed {
    e2e::Window win;
    bool focused = false, urgent = false;
};

// The compositor's window list entry of the application; none when it has no window.
std::optional<Listed> listed(const e2e::Session& s, std::string_view app_id) {
    comptest::Conn ipc = comptest::dial(*s.comp);
    comptest::Json j(comptest::query(ipc.fd, comp::ZVO_MSG_GET_WINDOWS));
    if (!j.doc) return std::nullopt;
    std::size_t i, n;
    yyjson_val* w;
    yyjson_arr_foreach(j.root(), i, n, w) {
        if (comptest::str(w, "app_id") != app_id) continue;
        yyjson_val* r = yyjson_obj_get(w, "rect");
        return Listed{{std::uint32_t(comptest::num(w, "id")), int(comptest::num(r, "x")), int(comptest::num(r, "y")),
                       int(comptest::num(r, "width")), int(comptest::num(r, "height"))},
                      comptest::boolean(w, "focused"),
                      comptest::boolean(w, "urgent")};
    }
    return std::nullopt;
}

// The pixels of the window's rectangle on screen that differ from the window alone there
// (everything over it hidden): only a caret's blink or a rounded corner's when nothing covers it.
int covered_pixels(e2e::Session& s, const e2e::Window& w) {
    const std::string id = std::to_string(w.id);
    auto screen = compipc::capture(s.ipc, "reg " + std::to_string(w.x) + " " + std::to_string(w.y) + " " +
                                              std::to_string(w.w) + " " + std::to_string(w.h));
    auto alone = compipc::capture(s.ipc, "wopq " + id);
    if (!screen || !alone || screen->w != alone->w || screen->h != alone->h) return w.w * w.h;
    return e2e::count_changed(*screen, *alone, 0, 0, screen->w, screen->h);
}

TEST(System_Prompt_End_To_End, TheKeyringsPromptComesOnTopAndTakesTheTypedPassword) {
    auto bus = testkit::start_dbus_session();
    ASSERT_TRUE(bus) << bus.error();
    const std::vector<std::string> on_bus = {"DBUS_SESSION_BUS_ADDRESS=" + bus->address};
    testkit::Temp_Dir dir{"prompt"};
    for (const char* run : {"first", "second"}) fs::create_directories(dir.path / run);

    // A login keyring of password "pw" holding one secret, then the daemon again with it locked.
    {
        auto keyring = testkit::start_keyring(bus->address, dir.path / "first");
        ASSERT_TRUE(keyring) << keyring.error();
        auto stored =
            testkit::run({"sh", "-c", "printf s3cret | secret-tool store --label=Mail app e2e-prompt"}, on_bus);
        ASSERT_EQ(stored.status, 0) << stored.output;
        keyring->stop();
    }
    auto keyring = testkit::start_keyring(bus->address, dir.path / "second", false);
    ASSERT_TRUE(keyring) << keyring.error();

    std::string error;
    auto s = e2e::start_session(error);
    ASSERT_TRUE(s) << error;
    // The prompter is started by the bus, on this compositor.
    auto told = testkit::run({"dbus-update-activation-environment", "WAYLAND_DISPLAY=" + s->comp->display,
                              "XDG_RUNTIME_DIR=" + s->comp->runtime.string(), "GDK_BACKEND=wayland",
                              "DISPLAY=", "NO_AT_BRIDGE=1", "GSETTINGS_BACKEND=memory"},
                             on_bus);
    ASSERT_EQ(told.status, 0) << told.output;

    // Another program's window has the keyboard, and a token it made then.
    auto other = comptest::connect(*s->comp);
    ASSERT_TRUE(other && other->activation);
    auto before = comptest::open_window(*other, "org.tanvo.test.Before");
    ASSERT_TRUE(other->until([&] { return other->kb_focus == before->surface; })) << s->comp->log();
    const std::string token = other->activation_token(before->surface);
    ASSERT_FALSE(token.empty());

    auto lookup = testkit::spawn({"sh", "-c", "secret-tool lookup app e2e-prompt; echo \" status $?\""},
                                 {.env = on_bus, .log = dir.path / "lookup.log"});
    ASSERT_TRUE(lookup) << lookup.error();
    auto shown = e2e::wait_window(*s, "gcr-prompter", 1, 90s);
    ASSERT_TRUE(shown) << "no prompt\n" << keyring->log_text() << bus->daemon.log_text();
    std::optional<Listed> prompt;
    EXPECT_TRUE(testkit::wait_for([&] { return (prompt = listed(*s, "gcr-prompter")) && prompt->focused; }, 30s))
        << "the prompt did not take the keys\n"
        << compipc::request(s->ipc, comp::ZVO_MSG_GET_WINDOWS).value_or("");
    ASSERT_TRUE(prompt);
    ASSERT_TRUE(e2e::settle(*s, prompt->win.id));
    const int area = prompt->win.w * prompt->win.h;
    EXPECT_LT(covered_pixels(*s, prompt->win), area / 100) << "the prompt is not on top";

    // Settings opens after it, over the middle of the screen where the prompt is.
    ASSERT_TRUE(e2e::run_app(*s, {(e2e::bin_dir() / "tanvo-settings").string()},
                             {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string()}, error))
        << error;
    auto settings = e2e::wait_window(*s, "tanvo-settings", 2);
    ASSERT_TRUE(settings) << s->log();
    ASSERT_TRUE(e2e::settle(*s, settings->id));
    // The token made before the prompt came asks for the first window.
    xdg_activation_v1_activate(other->activation, token.c_str(), before->surface);
    other->roundtrip();
    EXPECT_TRUE(testkit::wait_for([&] {
        auto b = listed(*s, "org.tanvo.test.Before");
        return b && b->urgent;
    })) << "the activation was not turned into an urgent mark";
    prompt = listed(*s, "gcr-prompter");
    ASSERT_TRUE(prompt);
    EXPECT_TRUE(prompt->focused) << compipc::request(s->ipc, comp::ZVO_MSG_GET_WINDOWS).value_or("");
    auto screen = compipc::capture(s->ipc, "all");
    ASSERT_TRUE(screen);
    e2e::write_png(*screen, e2e::artifact_dir() / "keyring-prompt-over-settings.png");
    EXPECT_LT(covered_pixels(*s, prompt->win), area / 100)
        << "Settings covers the prompt: " << e2e::keep(*screen, "keyring-prompt-covered.png");

    // The password typed through the seat reaches the prompt and unlocks the keyring.
    ASSERT_TRUE(e2e::seat_type(*s, "pw"));
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused Return"));
    EXPECT_TRUE(testkit::wait_for([&] { return lookup->log_text() == "s3cret status 0\n"; }, 60s))
        << lookup->log_text() << keyring->log_text()
        << (compipc::capture(s->ipc, "all") ? e2e::keep(*compipc::capture(s->ipc, "all"), "keyring-after-return.png")
                                            : "");
    EXPECT_TRUE(testkit::wait_for([&] { return !listed(*s, "gcr-prompter"); }, 30s))
        << "the prompt stayed\n"
        << compipc::request(s->ipc, comp::ZVO_MSG_GET_WINDOWS).value_or("");
}

}  // namespace system_prompt_e2e_test
