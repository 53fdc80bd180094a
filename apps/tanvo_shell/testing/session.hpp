// The shell run in the software compositor with two screens, private settings and a log,
// and what a test asks of the compositor about it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "comp/testing/harness.hpp"
#include "comp/testing/ipc_client.hpp"
#include "dbus/connection.hpp"
#include "e2e/tests/drive.hpp"

namespace shelltest {

struct Box {
    int x = 0, y = 0, w = 0, h = 0;
    friend bool operator==(const Box&, const Box&) = default;
};
struct Screen_Seen {
    std::string name;
    bool primary = false;
    Box rect, usable;
};
struct Layer_Seen {
    std::string ns, output;
    Box box;
    bool mapped = false;
    std::uint64_t commits = 0;
    std::vector<std::int64_t> commit_ms;  // CLOCK_MONOTONIC times of the last (up to) eight, oldest first
};

struct Session {
    std::unique_ptr<comptest::Comp> comp;
    testkit::Process shell;
    std::filesystem::path log, program;

    std::filesystem::path config() const { return comp->config / "tanvo"; }
    void write(const std::string& name, const std::string& text) const;
    std::vector<Screen_Seen> screens() const;
    std::vector<Layer_Seen> layers() const;
    std::optional<compipc::Picture> capture(const std::string& screen) const;
    // A text command to the compositor (such as "seat click 10 20"); its refusal, if any.
    std::expected<void, std::string> command(const std::string& text) const;
    std::string shell_log() const;
    // "id:N" of the compositor's first window, the word its commands name it by; empty
    // while it has none.
    std::string first_window() const;
};

// The compositor with `outputs` screens and the files under the shell's settings folder.
std::unique_ptr<Session> start(int outputs, const std::map<std::string, std::string>& files);
// Runs the shell (the built one, or `program`) in it with `env` over the test's own.
bool run_shell(Session& s, const std::vector<std::string>& env = {}, const std::filesystem::path& program = {});

template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds deadline = std::chrono::seconds(60)) {
    return testkit::wait_for(pred, deadline);
}

// ---- the whole desktop ----

// The session as a login starts it: the compositor in shell mode, on the session bus at
// `bus_address`, starts the shell (and, with `daemon`, tanvo-shelld --replace) itself and
// restarts them when they end. `files` are in the shell's settings folder before anything
// starts; `env` goes to every program of the session. The daemon runs without a system
// bus, rfkill or backlight; the shell's output is in the compositor's log (shell_log).
std::unique_ptr<Session> start_desktop(int outputs, const std::map<std::string, std::string>& files,
                                       const std::string& bus_address, bool daemon,
                                       const std::vector<std::string>& env = {});
// The compositor's child process running the built `program`; -1 when there is none.
pid_t comp_child(const Session& s, const std::string& program);

// ---- timing, for the benchmarks ----

// CLOCK_MONOTONIC in milliseconds, the clock of the compositor's commit times.
std::int64_t mono_ms();
// The first output's refresh interval in milliseconds (60 Hz when it does not say).
double refresh_interval_ms(const Session& s);
// The process's user and system time in milliseconds.
double cpu_ms(pid_t pid);
// The value at fraction `q` of the sorted values; 0 for none.
double percentile(std::vector<double> v, double q);

// ---- the shell daemon ----

// Whether `name` has an owner on the bus of `c`.
bool name_owned(dbus::Connection& c, const std::string& name);
// tanvo-shelld on the session bus at `bus_address`, without a system bus, rfkill or
// backlight, its state and log (shelld.log) under `dir`, once it owns `name`.
std::expected<testkit::Process, std::string> start_shelld(const std::string& bus_address,
                                                          const std::filesystem::path& dir,
                                                          const std::string& name = "org.kde.StatusNotifierWatcher");

// ---- notifications ----

inline constexpr e2e::Rgba fixture_colour{230, 20, 200, 255};
inline constexpr int toast_w = 418;  // the toast column's width

// The shell's toast column, when it is mapped.
std::optional<Layer_Seen> toast_layer(const Session& s);

// The buses, the compositor with a top bar that holds the bell, the real tanvo-shelld and
// the shell with its bar drawn; `fixture`, a 48-pixel picture of fixture_colour to send as
// an icon.
struct Shelld_Desk {
    std::expected<testkit::Dbus_Session, std::string> bus = testkit::start_dbus_session();
    std::expected<testkit::Dbus_Session, std::string> sys = testkit::start_dbus_system();
    std::unique_ptr<Session> s;
    testkit::Temp_Dir dir{"shell-notify"};
    std::filesystem::path fixture = dir.path / "fixture.png";
    std::vector<std::string> env;  // for tanvo-shelld and notify-send
    std::optional<testkit::Process> daemon;
    dbus::Connection_Ptr control;  // the test's own connection to the session bus
    Screen_Seen screen;
    std::optional<compipc::Picture> wallpaper;  // before the shell ran

    // Starts it all with this notifications.conf; why it could not, if so.
    std::expected<void, std::string> start(const std::string& notifications_conf);
    std::optional<compipc::Picture> capture() const;
    // Notify from `control` with the fixture as its icon (a replacement must come from the
    // sender of the original): the id, 0 on failure.
    std::uint32_t notify_call(std::uint32_t replaces, std::int32_t expire_ms, const std::string& summary) const;
    bool set_dnd(bool on) const;
    // The daemon's count of notifications; ~0u when it could not be read.
    std::uint32_t count() const;
};

}  // namespace shelltest
