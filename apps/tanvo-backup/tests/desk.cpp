/*
 * Builds a throwaway desktop out of real and mocked services, and gives tests the means to run the
 * tool in it and read back what happened. The constructor starts two private buses and makes the
 * folders; env() then hands the same addresses and paths to the tool and the helpers, which is
 * what makes them meet. Services start on request, and several write logs in the desk's folder
 * that the reading methods parse later. The prompter has to be started before the keyring, because
 * the keyring learns of it through its environment.
 */
#include "apps/tanvo-backup/tests/desk.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "sys/spawn/spawn.hpp"
#include "testkit/keyring.hpp"
#include "testkit/services.hpp"

namespace backuptool::test {

namespace fs = std::filesystem;

// Failures are recorded with EXPECT because gtest's ASSERT returns from the function, which a
// constructor doesn't allow. A bus that didn't start leaves its member as it was, and the test
// goes on already marked failed.
Desk::Desk() {
    auto s = testkit::start_dbus_system();  // as the session bus: it activates nothing
    EXPECT_TRUE(s.has_value()) << (s ? "" : s.error());
    if (s) session = std::move(*s);
    auto y = testkit::start_dbus_system();
    EXPECT_TRUE(y.has_value()) << (y ? "" : y.error());
    if (y) system = std::move(*y);
    home = (dir.path / "home").string();
    // As root, a runtime folder of root's alone, which the tool takes as root's own.
    runtime = ::geteuid() == 0 ? std::string(std::getenv("HOME")) + "/" + dir.path.filename().string() + "-run"
                               : (dir.path / "run").string();
    data = (dir.path / "data").string();
    fs::create_directories(home);
    fs::create_directories(runtime);
    // Replaces the mode with 0700, as a runtime folder must belong to its user alone.
    fs::permissions(runtime, fs::perms::owner_all);
    fs::create_directories(data);
    // Settings and state live under the test process's own XDG folders, outside this desk's
    // folder, so files from an earlier test would still be there. Both variables must be set; a
    // file that doesn't exist is no error.
    fs::remove(std::string(std::getenv("XDG_CONFIG_HOME")) + "/tanvo/backup.conf");
    fs::remove(std::string(std::getenv("XDG_STATE_HOME")) + "/tanvo/backup.json");
}

std::vector<std::string> Desk::env() const {
    return {"DBUS_SESSION_BUS_ADDRESS=" + session.address, "DBUS_SYSTEM_BUS_ADDRESS=" + system.address, "HOME=" + home,
            "XDG_RUNTIME_DIR=" + runtime, "XDG_DATA_HOME=" + data};
}

// Additions go after the desk's own variables, as with the PATH that puts a scripted gio in front.
Ran Desk::tool(const std::vector<std::string>& args, const std::string& input,
               const std::vector<std::string>& more_env) const {
    auto e = env();
    e.insert(e.end(), more_env.begin(), more_env.end());
    return run_tool(args, input, e);
}

void Desk::start_keyring(bool unlock) {
    auto e = env();
    // A pid above zero means start_prompter() has already run; started later, the prompter would
    // be unknown to this keyring.
    if (prompter.pid > 0) e.push_back(std::string("GNOME_KEYRING_TEST_PROMPTER=") + test_prompter);
    auto p = testkit::start_keyring(session.address, dir.path, unlock, e);
    // A failed ASSERT leaves only this function, so the calling test carries on, marked as failed.
    // The other start methods behave the same.
    ASSERT_TRUE(p.has_value()) << p.error();
    keyring = std::move(*p);
}

std::expected<testkit::Process, std::string> start_prompter(const std::string& address, const std::string& typed,
                                                            const fs::path& log) {
    const std::string peer = (fixtures() / "prompter_peer.py").string();
    std::vector<std::string> argv = {"python3", "-u", peer, test_prompter};
    // Empty text selects cancelling, so this helper can't be used to type an empty password.
    if (typed.empty())
        argv.emplace_back("cancel");
    else
        argv.insert(argv.end(), {"type", typed});
    auto p = testkit::spawn(argv, {.env = {"DBUS_SESSION_BUS_ADDRESS=" + address}, .log = log});
    if (!p) return p;
    // A running process isn't enough: the keyring reaches the prompter by its bus name, so wait up
    // to 30 seconds for that and otherwise return the log as the reason.
    if (!testkit::wait_for([&] { return testkit::bus_name_owned(address, test_prompter); }, std::chrono::seconds(30)))
        return std::unexpected("the prompter took no name: " + p->log_text());
    return p;
}

void Desk::start_prompter(const std::string& typed) {
    // The full name is needed, since inside the class the member of the same name hides the free
    // function. prompts() reads the log named here.
    auto p = backuptool::test::start_prompter(session.address, typed, dir.path / "prompter.log");
    ASSERT_TRUE(p.has_value()) << p.error();
    prompter = std::move(*p);
}

std::vector<std::string> Desk::prompts() const {
    std::vector<std::string> out;
    std::istringstream in(read_text((dir.path / "prompter.log").string()));
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("prompt ")) out.push_back(line);
    return out;
}

void Desk::stop_keyring() {
    keyring.stop();
    // Waits up to 10 seconds for the name to leave the bus, so that what runs next doesn't still
    // see a keyring. The result isn't checked.
    testkit::wait_for([&] { return !testkit::bus_name_owned(session.address, "org.freedesktop.secrets"); },
                      std::chrono::seconds(10));
}

void Desk::start_notifier() {
    // Two files: notifier.out for the process's output and notify.log for the recorded calls,
    // which notices() parses.
    auto p = testkit::start_dbusmock({.address = session.address,
                                      .name = "org.freedesktop.Notifications",
                                      .tmpl = "notification_daemon",
                                      .log = dir.path / "notifier.out",
                                      .calls = dir.path / "notify.log",
                                      .env = env()});
    ASSERT_TRUE(p.has_value()) << p.error();
    notifier = std::move(*p);
}

void Desk::start_logind() {
    auto p = testkit::start_dbusmock({.address = system.address,
                                      .system = true,
                                      .name = "org.freedesktop.login1",
                                      .tmpl = "logind",
                                      .log = dir.path / "logind.out",
                                      .calls = dir.path / "logind.log",
                                      .env = env()});
    ASSERT_TRUE(p.has_value()) << p.error();
    logind = std::move(*p);
}

void Desk::start_nm(const std::string& params) {
    // Here the template is a script from the fixtures instead of a template name, and no call log
    // is requested.
    auto p = testkit::start_dbusmock({.address = system.address,
                                      .system = true,
                                      .name = "org.freedesktop.NetworkManager",
                                      .tmpl = (fixtures() / "nm_peer.py").string(),
                                      .parameters = params,
                                      .log = dir.path / "nm.log",
                                      .env = env()});
    ASSERT_TRUE(p.has_value()) << p.error();
    nm = std::move(*p);
}

namespace {

// The quoted words of a dbusmock log line: `... Notify "Backups" 0 "drive-harddisk" "sum" "body" ...`.
std::vector<std::string> quoted_words(const std::string& line) {
    std::vector<std::string> out;
    // The inner loop stops on the closing quote and the outer step moves past it, so it isn't
    // taken for the next opening one. `"a" 0 "b"` gives a and b; the unquoted 0 is dropped.
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '"') continue;
        std::string w;
        for (++i; i < line.size() && line[i] != '"'; ++i) {
            // A backslash is skipped and the character after it taken as it is, so \" stays inside
            // the word instead of ending it. This also turns \n into a plain n.
            if (line[i] == '\\' && i + 1 < line.size()) ++i;
            w += line[i];
        }
        out.push_back(w);
    }
    return out;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> Desk::notices() const {
    std::vector<std::pair<std::string, std::string>> out;
    std::istringstream in(read_text((dir.path / "notify.log").string()));
    for (std::string line; std::getline(in, line);) {
        // The spaces around the word keep out longer names that merely contain it.
        if (line.find(" Notify ") == std::string::npos) continue;
        auto w = quoted_words(line);
        // Words 0 and 1 are the application and the icon, then come summary and body; the number
        // between them has no quotes and doesn't count. A line with fewer than four words is
        // passed over.
        if (w.size() >= 4) out.emplace_back(w[2], w[3]);
    }
    return out;
}

std::string Desk::logind_log() const {
    return read_text((dir.path / "logind.log").string());
}

// Attributes are a flat list of name, value, name, value, as secret-tool takes them. A keyring
// must be running on the session bus.
bool Desk::store_secret(const std::string& value, const std::vector<std::string>& attributes,
                        const std::string& label) const {
    spawn::Options o;
    o.argv = {"secret-tool", "store", "--label=" + label};
    o.argv.insert(o.argv.end(), attributes.begin(), attributes.end());
    o.env = spawn::env_with(env());
    o.input = spawn::Input::Bytes;
    // secret-tool reads the secret from standard input; it is sent without a newline, which would
    // otherwise become part of it.
    o.input_bytes = value;
    o.out = spawn::Output::Capture;
    o.err = spawn::Output::Capture;
    auto r = spawn::run(o, std::chrono::seconds(30));
    // True only for a normal exit with code 0; failing to run, or ending in another way, gives
    // false.
    return r && r->exit.exited && r->exit.code == 0;
}

std::string Desk::secret_search(const std::vector<std::string>& attributes) const {
    // With --all the search lists every match, so a test can also notice duplicates. The exit
    // status isn't passed on.
    std::vector<std::string> argv = {"secret-tool", "search", "--all"};
    argv.insert(argv.end(), attributes.begin(), attributes.end());
    return testkit::run(argv, env()).output;
}

void Desk::settings(const std::string& text) const {
    write_text(std::string(std::getenv("XDG_CONFIG_HOME")) + "/tanvo/backup.conf", text);
}

void Desk::state(const std::string& json) const {
    write_text(std::string(std::getenv("XDG_STATE_HOME")) + "/tanvo/backup.json", json);
}

// Reads the same path that state() writes, so a test can plant a state, run the tool and compare.
std::string Desk::state_text() const {
    return read_text(std::string(std::getenv("XDG_STATE_HOME")) + "/tanvo/backup.json");
}

}  // namespace backuptool::test
