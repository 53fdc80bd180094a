// tanvo-files end to end on the project's compositor: Ctrl+L and a typed path show the
// folders it completes to under the field, Enter opens the one it names, and a second
// start of the program hands its folder to the running one, which opens a second window.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>
#include <fstream>

#include <yyjson.h>

#include "comp/ipc/ipc.hpp"
#include "dbus/connection.hpp"
#include "e2e/tests/drive.hpp"
#include "sys/spawn/spawn.hpp"

using namespace e2e;
namespace fs = std::filesystem;

namespace veska_files::pathbar_e2e_test {
namespace {

std::string list_view_prefs(const fs::path& config) {
    fs::create_directories(config / "tanvo-files");
    std::ofstream(config / "tanvo-files" / "prefs.conf") << "defview\t0\n";
    fs::create_directories(config / "gtk-3.0");
    std::ofstream(config / "gtk-3.0" / "settings.ini") << "[Settings]\ngtk-icon-theme-name=Adwaita\n";
    return "XDG_CONFIG_HOME=" + config.string();
}

// The titles of the compositor's windows of tanvo-files.
std::vector<std::string> titles(Session& s) {
    std::string text = compipc::request(s.ipc, comp::ZVO_MSG_GET_WINDOWS).value_or("");
    std::vector<std::string> out;
    yyjson_doc* doc = yyjson_read(text.data(), text.size(), 0);
    if (!doc) return out;
    std::size_t i, n;
    yyjson_val* w;
    yyjson_arr_foreach(yyjson_doc_get_root(doc), i, n, w) {
        const char* app = yyjson_get_str(yyjson_obj_get(w, "app_id"));
        const char* t = yyjson_get_str(yyjson_obj_get(w, "title"));
        if (app && t && std::string_view(app) == "tanvo-files") out.push_back(t);
    }
    yyjson_doc_free(doc);
    return out;
}
bool has_title(Session& s, std::string_view t) {
    for (const std::string& x : titles(s))
        if (x == t) return true;
    return false;
}

bool name_owned(const std::string& address, const std::string& name) {
    auto c = dbus::connect_address(address, 2000);
    if (!c) return false;
    dbus::Message m = dbus::method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                        "NameHasOwner", {dbus::Value(name)});
    dbus::Call_Result r = dbus::call(**c, m, 2000);
    const bool* has = r.error == dbus::Error::None && !r.reply.body.empty() ? dbus::as<bool>(r.reply.body[0]) : nullptr;
    const bool owned = has && *has;
    dbus::disconnect(*c);
    return owned;
}

TEST(Files_End_To_End, TheTypedPathCompletesOpensAndASecondStartHandsOver) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    auto bus = testkit::start_dbus_session();
    ASSERT_TRUE(bus) << bus.error();
    const fs::path dir = s->dir.path / "Home";
    for (const char* d : {"Mountains", "Music", "Other", "Mountains/Peak"}) fs::create_directories(dir / d);
    std::ofstream(dir / "Other" / "note.txt") << "x";
    const std::vector<std::string> env = {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(),
                                          list_view_prefs(s->comp->config),
                                          "DBUS_SESSION_BUS_ADDRESS=" + bus->address};
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-files").string(), dir.string()}, env, error)) << error;
    auto win = wait_window(*s, "tanvo-files");
    ASSERT_TRUE(win) << s->log();
    ASSERT_TRUE(testkit::wait_for([&] { return has_title(*s, "Home \u2014 Files"); }, std::chrono::seconds(20)));
    ASSERT_TRUE(settle(*s, win->id));
    auto before = capture_window(*s, win->id);
    ASSERT_TRUE(before);

    // Ctrl+L, the field's text replaced by the folder and two letters in the other case.
    ASSERT_TRUE(compipc::command(s->ipc, "focus id:" + std::to_string(win->id)).has_value());
    bool typed = false;
    std::optional<compipc::Picture> listed;
    for (int tries = 0; tries < 3 && !typed; ++tries) {
        ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused ctrl+l").has_value());
        // The field replaces the crumbs before its keys are sent: a Ctrl+A that comes first
        // selects every row instead, which also changes the listing.
        if (!capture_until(
                *s, win->id,
                [&](const compipc::Picture& p) { return count_changed(*before, p, 330, 6, 400, 38) > 500; },
                std::chrono::seconds(10)))
            continue;
        ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused ctrl+a").has_value());
        ASSERT_TRUE(seat_type(*s, (dir / "mO").string()));
        // The list under the field: a popover of one row over the listing's header, a dozen
        // levels lighter than it (rows selected instead would leave the header as it was).
        listed = capture_until(
            *s, win->id,
            [&](const compipc::Picture& p) { return count_changed(*before, p, 236, 58, 400, 24, 8) > 400 * 24 / 2; },
            std::chrono::seconds(10));
        typed = listed.has_value();
    }
    ASSERT_TRUE(typed) << keep(*capture_window(*s, win->id), "files-pathbar-none.png") << s->log();
    ASSERT_TRUE(settle(*s, win->id));
    listed = capture_window(*s, win->id);
    const std::string shot = keep(*listed, "files-pathbar-completion.png");

    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused Return").has_value());
    EXPECT_TRUE(testkit::wait_for([&] { return has_title(*s, "Mountains \u2014 Files"); }, std::chrono::seconds(15)))
        << shot << " " << ::testing::PrintToString(titles(*s));

    // A second start on another folder hands over: it ends with 0, and the running program
    // opens a second window there.
    ASSERT_TRUE(testkit::wait_for([&] { return name_owned(bus->address, "org.tanvo.Files"); }, std::chrono::seconds(20)));
    spawn::Options o;
    o.argv = {(bin_dir() / "tanvo-files").string(), (dir / "Other").string()};
    o.env = spawn::env_with(
        std::vector<std::string>{"DBUS_SESSION_BUS_ADDRESS=" + bus->address, "WAYLAND_DISPLAY=none-here"});
    o.out = spawn::Output::Null;
    auto second = spawn::run(o, std::chrono::seconds(30));
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->exit.exited && second->exit.code == 0) << spawn::shell_code(second->exit);
    EXPECT_TRUE(testkit::wait_for([&] { return has_title(*s, "Other \u2014 Files"); }, std::chrono::seconds(20)))
        << ::testing::PrintToString(titles(*s));
    EXPECT_TRUE(has_title(*s, "Mountains \u2014 Files"));
    EXPECT_EQ(titles(*s).size(), 2u);
}

}  // namespace
}  // namespace veska_files::pathbar_e2e_test
