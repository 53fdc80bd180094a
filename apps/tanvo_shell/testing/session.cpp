/*
 * Starts the compositor, the shell and the daemon for tests, and turns their answers into plain
 * values. There are two ways in: start followed by run_shell, where the test launches the shell
 * itself, and start_desktop, where the compositor launches it. Session's queries go over the
 * compositor's IPC socket on a new connection per call, and mostly report failure as an empty
 * result, so they can be polled with eventually. Shelld_Desk builds on the first way, adding
 * private buses, the daemon and a D-Bus connection for its notification calls.
 */
#include "apps/tanvo_shell/testing/session.hpp"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <fstream>
#include <sstream>
#include <thread>

#include "sys/procfs/procfs.hpp"

namespace shelltest {

namespace fs = std::filesystem;
using comptest::Json;

namespace {

Box box_of(yyjson_val* o) {
    return {int(comptest::num(o, "x")), int(comptest::num(o, "y")), int(comptest::num(o, "width")),
            int(comptest::num(o, "height"))};
}

// When no connection can be made the caller gets a default one and learns of the failure from its
// request. The deadline keeps a stuck compositor from hanging the test.
compipc::Connection dial(const Session& s) {
    auto c = compipc::connect(comptest::ipc_path(*s.comp).string());
    if (!c) return {};
    c->deadline = std::chrono::seconds(10);
    return std::move(*c);
}

}  // namespace

// Writes a neighbour such as panels/top.conf.new and renames it over the target, so a program
// watching the settings does not read a half-written file. The stream is a temporary, closed at
// the end of its statement and so before the rename.
void Session::write(const std::string& name, const std::string& text) const {
    fs::path p = config() / name;
    fs::create_directories(p.parent_path());
    fs::path tmp = p;
    tmp += ".new";
    std::ofstream(tmp) << text;
    fs::rename(tmp, p);
}

// An empty list means either no outputs or a reply that could not be read.
std::vector<Screen_Seen> Session::screens() const {
    std::vector<Screen_Seen> out;
    auto c = dial(*this);
    Json j(compipc::request(c, comp::ZVO_MSG_GET_OUTPUTS).value_or(""));
    if (!j.doc) return out;
    std::size_t i, n;
    yyjson_val* o;
    yyjson_arr_foreach(j.root(), i, n, o) {
        out.push_back({comptest::str(o, "name"), yyjson_get_bool(yyjson_obj_get(o, "primary")),
                       box_of(yyjson_obj_get(o, "rect")), box_of(yyjson_obj_get(o, "usable"))});
    }
    return out;
}

// A window with id 7 gives "id:7".
std::string Session::first_window() const {
    auto c = dial(*this);
    Json j(compipc::request(c, comp::ZVO_MSG_GET_WINDOWS).value_or(""));
    yyjson_val* w = j.doc ? yyjson_arr_get_first(j.root()) : nullptr;
    return w ? "id:" + std::to_string(std::uint64_t(comptest::num(w, "id"))) : std::string();
}

// The compositor answers dump-layers by way of a file in its runtime folder, not in the reply. The
// file is read after the command has succeeded, so an older dump is not taken for the present
// state.
std::vector<Layer_Seen> Session::layers() const {
    std::vector<Layer_Seen> out;
    auto c = dial(*this);
    if (!compipc::command(c, "dump-layers")) return out;
    std::ifstream in(comp->runtime / "tanvo-layers.json");
    std::stringstream text;
    text << in.rdbuf();
    Json j(text.str());
    if (!j.doc) return out;
    std::size_t i, n;
    yyjson_val* o;
    yyjson_arr_foreach(j.root(), i, n, o) {
        Layer_Seen l{comptest::str(o, "ns"),
                     comptest::str(o, "output"),
                     {int(comptest::num(o, "x")), int(comptest::num(o, "y")), int(comptest::num(o, "w")),
                      int(comptest::num(o, "h"))},
                     yyjson_get_bool(yyjson_obj_get(o, "mapped")),
                     std::uint64_t(comptest::num(o, "commits"))};
        // The inner loop needs its own counters: yyjson_arr_foreach keeps its position in them,
        // and sharing i and n would upset the outer loop.
        std::size_t k, m;
        yyjson_val* t;
        yyjson_arr_foreach(yyjson_obj_get(o, "commit_ms"), k, m, t) l.commit_ms.push_back(yyjson_get_sint(t));
        out.push_back(std::move(l));
    }
    return out;
}

// The reason for a failed capture is dropped; callers see just an empty optional.
std::optional<compipc::Picture> Session::capture(const std::string& screen) const {
    auto c = dial(*this);
    auto p = compipc::capture(c, "output " + screen);
    return p ? std::optional<compipc::Picture>(std::move(*p)) : std::nullopt;
}

std::expected<void, std::string> Session::command(const std::string& text) const {
    return compipc::command(dial(*this), text);
}

// Reads the whole file afresh on each call, so it can be polled while the shell is still writing.
// Before a log path is set the result is empty.
std::string Session::shell_log() const {
    std::ifstream in(log);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The files are written once the compositor is up, which is early enough here because the shell
// does not run until run_shell. Null when the compositor did not start.
std::unique_ptr<Session> start(int outputs, const std::map<std::string, std::string>& files) {
    auto s = std::make_unique<Session>();
    s->comp = comptest::start_comp({.outputs = outputs});
    if (!s->comp) return nullptr;
    for (auto& [name, text] : files) s->write(name, text);
    return s;
}

// True means the process was spawned, not that it has drawn anything; callers wait for that
// themselves. The log path is set before the spawn, so shell_log works even after a failure.
bool run_shell(Session& s, const std::vector<std::string>& env, const fs::path& program) {
    s.log = s.comp->dir.path / "shell.log";
    s.program = program.empty() ? e2e::bin_dir() / "tanvo-shell" : program;
    std::vector<std::string> all = {"WAYLAND_DISPLAY=" + s.comp->display, "XDG_RUNTIME_DIR=" + s.comp->runtime.string(),
                                    "XDG_CONFIG_HOME=" + s.comp->config.string(),
                                    "TANVOSOCK=" + comptest::ipc_path(*s.comp).string(), "DISPLAY="};
    // The caller's entries follow the session's own, as they are meant to win.
    all.insert(all.end(), env.begin(), env.end());
    auto p = testkit::spawn({s.program.string()}, {.env = all, .log = s.log});
    if (!p) return false;
    s.shell = std::move(*p);
    return true;
}

// Here the compositor launches the shell, so the settings go in through its options and exist
// before it starts; writing them afterwards, as start does, could be too late. Session::shell
// stays unset, and the log is the compositor's, which its children write to.
std::unique_ptr<Session> start_desktop(int outputs, const std::map<std::string, std::string>& files,
                                       const std::string& bus_address, bool daemon,
                                       const std::vector<std::string>& env) {
    auto s = std::make_unique<Session>();
    comptest::Comp_Options o{.outputs = outputs, .config_files = files};
    // Only the programs of the session are on the compositor's PATH: the daemon is absent
    // unless asked for.
    auto run_built = [](const char* name) { return "exec '" + (e2e::bin_dir() / name).string() + "' \"$@\""; };
    o.programs["tanvo-shell"] = run_built("tanvo-shell");
    if (daemon) o.programs["tanvo-shelld"] = run_built("tanvo-shelld");
    o.env = {"TANVO_SHELL=1", "TANVO_STARTUP=tanvo-shell", "DBUS_SESSION_BUS_ADDRESS=" + bus_address,
             "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/system_bus_socket", "SHELLD_RFKILL_DEVICE=/nonexistent",
             "SHELLD_BACKLIGHT_DIR=/nonexistent", "XDG_SESSION_ID="};
    o.env.insert(o.env.end(), env.begin(), env.end());
    s->comp = comptest::start_comp(o);
    if (!s->comp) return nullptr;
    s->log = s->comp->dir.path / "comp.log";
    s->program = e2e::bin_dir() / "tanvo-shell";
    return s;
}

// A match must be a direct child of the compositor, be running and have the built file as its
// executable. The wanted path is made canonical because the /proc exe link names the resolved
// file. A process that vanishes during the scan fails to read and is passed over.
pid_t comp_child(const Session& s, const std::string& program) {
    std::error_code ec;
    const fs::path want = fs::weakly_canonical(e2e::bin_dir() / program, ec);
    for (int pid : procfs::list_pids()) {
        auto st = procfs::read_process_stat(procfs::pid_entry(pid));
        if (!st || st->ppid != s.comp->proc.pid || !procfs::process_running(*st)) continue;
        if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec) == want) return pid_t(pid);
    }
    return -1;
}

// The namespace alone does not pick out the toasts, so the width decides: a mapped tanvo-shell
// layer exactly toast_w wide is taken, and the first one wins.
std::optional<Layer_Seen> toast_layer(const Session& s) {
    for (const Layer_Seen& l : s.layers())
        if (l.ns == "tanvo-shell" && l.mapped && l.box.w == toast_w) return l;
    return std::nullopt;
}

// A failed call also counts as not owned, so this can be polled while the daemon is starting.
bool name_owned(dbus::Connection& c, const std::string& name) {
    dbus::Message m = dbus::method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                        "NameHasOwner", {dbus::Value(name)});
    dbus::Call_Result r = dbus::call(c, m, 5000);
    auto* b = r.error == dbus::Error::None && !r.reply.body.empty() ? dbus::as<bool>(r.reply.body[0]) : nullptr;
    return b && *b;
}

// Owning the name is the sign that the daemon is ready, since a spawned process may not have
// reached the bus yet. After 30 seconds without it, the error carries the daemon's log.
std::expected<testkit::Process, std::string> start_shelld(const std::string& bus_address, const fs::path& dir,
                                                          const std::string& name) {
    auto d = testkit::spawn(
        {(e2e::bin_dir() / "tanvo-shelld").string()},
        {.env = {"DBUS_SESSION_BUS_ADDRESS=" + bus_address,
                 "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + (dir / "nosys").string(),
                 "XDG_STATE_HOME=" + (dir / "state").string(), "SHELLD_RFKILL_DEVICE=" + (dir / "no").string(),
                 "SHELLD_BACKLIGHT_DIR=" + (dir / "no").string(), "XDG_SESSION_ID="},
         .log = dir / "shelld.log"});
    if (!d) return std::unexpected(d.error());
    auto c = dbus::connect_address(bus_address);
    if (!c) return std::unexpected("no connection to the session bus");
    if (!eventually([&] { return name_owned(**c, name); }, std::chrono::seconds(30)))
        return std::unexpected("tanvo-shelld did not take " + name + ": " + d->log_text());
    return std::move(*d);
}

// The order matters: the daemon owns its name before the shell starts, and the wallpaper is
// captured before the shell can draw over it. A failure returns at once and leaves the earlier
// parts running in the members.
std::expected<void, std::string> Shelld_Desk::start(const std::string& notifications_conf) {
    using namespace std::chrono_literals;
    // If the session bus came up, the fault lies with the system bus, so its error is the one
    // shown.
    if (!bus || !sys) return std::unexpected("no private buses: " + (bus ? sys.error() : bus.error()));
    s = shelltest::start(
        1, {{"panels.conf", "version = 3\norder = top\n"},
            {"panels/top.conf", "edge = top\nsize = 32\noutputs = all\nbackground = dark\nend = notifications\n"},
            {"notifications.conf", notifications_conf}});
    if (!s) return std::unexpected("the compositor did not start");
    compipc::Picture solid{.w = 48, .h = 48};
    // Four bytes a pixel, red, green, blue and full alpha: 48 by 48 makes 9216 bytes.
    for (int i = 0; i < 48 * 48; ++i)
        solid.px.insert(solid.px.end(), {std::uint8_t(fixture_colour[0]), std::uint8_t(fixture_colour[1]),
                                         std::uint8_t(fixture_colour[2]), 255});
    if (!e2e::write_png(solid, fixture)) return std::unexpected("the fixture was not written");
    env = {"DBUS_SESSION_BUS_ADDRESS=" + bus->address,
           "DBUS_SYSTEM_BUS_ADDRESS=" + sys->address,
           "XDG_CONFIG_HOME=" + s->comp->config.string(),
           "XDG_STATE_HOME=" + (dir.path / "state").string(),
           "SHELLD_RFKILL_DEVICE=" + (dir.path / "no-rfkill").string(),
           "SHELLD_BACKLIGHT_DIR=" + (dir.path / "no-backlight").string(),
           "XDG_SESSION_ID="};
    auto d = testkit::spawn({(e2e::bin_dir() / "tanvo-shelld").string()}, {.env = env, .log = dir.path / "shelld.log"});
    if (!d) return std::unexpected(d.error());
    daemon = std::move(*d);
    auto c = dbus::connect_address(bus->address);
    if (!c) return std::unexpected("no connection to the session bus");
    control = std::move(*c);
    if (!eventually([&] { return name_owned(*control, "org.freedesktop.Notifications"); }, 20s))
        return std::unexpected("tanvo-shelld did not take its names: " + daemon->log_text());

    auto screens = s->screens();
    if (screens.size() != 1) return std::unexpected("not one screen");
    // Set before the capture below, which takes the screen's name from it.
    screen = screens[0];
    wallpaper = capture();
    if (!wallpaper) return std::unexpected("no capture");
    if (!run_shell(*s, {"DBUS_SESSION_BUS_ADDRESS=" + bus->address})) return std::unexpected("the shell did not start");
    std::optional<compipc::Picture> now;
    // The bar counts as drawn when more than nine tenths of the top 32 rows, the size in top.conf,
    // differ from the wallpaper. On a screen 1280 wide that is over 36864 of 40960 pixels; the
    // rest leaves room for parts that happen to match.
    if (!eventually([&] {
            now = capture();
            return now &&
                   e2e::count_changed(*wallpaper, *now, 0, 0, screen.rect.w, 32, 2) > screen.rect.w * 32 * 9 / 10;
        }))
        return std::unexpected("the bar was not drawn: " + s->shell_log());
    // The bar drawn and the shell following the daemon.
    std::this_thread::sleep_for(1s);
    return {};
}

// Needs s and screen, so it is for use after start has succeeded.
std::optional<compipc::Picture> Shelld_Desk::capture() const {
    return s->capture(screen.name);
}

// Pass 0 as replaces for a new notification, or an earlier id to replace that one. The arguments
// must keep the order and types of the Notify signature, including the empty actions and hints. No
// real notification has id 0, which frees it to mean failure.
std::uint32_t Shelld_Desk::notify_call(std::uint32_t replaces, std::int32_t expire_ms,
                                       const std::string& summary) const {
    dbus::Message m = dbus::method_call(
        "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "Notify",
        {dbus::Value(std::string("test")), dbus::Value(replaces), dbus::Value(fixture.string()), dbus::Value(summary),
         dbus::Value(std::string("from the test")), dbus::Value(dbus::Array{"s", {}}),
         dbus::Value(dbus::Dict{"s", "v", {}}), dbus::Value(expire_ms)});
    dbus::Call_Result r = dbus::call(*control, m, 5000);
    auto* id =
        r.error == dbus::Error::None && !r.reply.body.empty() ? dbus::as<std::uint32_t>(r.reply.body[0]) : nullptr;
    return id ? *id : 0;
}

// The value is wrapped in a variant because Properties.Set takes one. True says the daemon
// accepted the call.
bool Shelld_Desk::set_dnd(bool on) const {
    dbus::Message m =
        dbus::method_call("org.tanvo.Shell1", "/org/tanvo/Shell1", "org.freedesktop.DBus.Properties", "Set",
                          {dbus::Value(std::string("org.tanvo.Shell1.Notifications")),
                           dbus::Value(std::string("DoNotDisturb")), dbus::variant(dbus::Value(on))});
    return dbus::call(*control, m, 5000).error == dbus::Error::None;
}

// Zero is a real count, so failure needs a value of its own.
std::uint32_t Shelld_Desk::count() const {
    dbus::Message m = dbus::method_call(
        "org.tanvo.Shell1", "/org/tanvo/Shell1", "org.freedesktop.DBus.Properties", "Get",
        {dbus::Value(std::string("org.tanvo.Shell1.Notifications")), dbus::Value(std::string("Count"))});
    dbus::Call_Result r = dbus::call(*control, m, 5000);
    if (r.error != dbus::Error::None || r.reply.body.empty()) return ~0u;
    auto* n = dbus::as<std::uint32_t>(r.reply.body[0]);
    return n ? *n : ~0u;
}

// 12 s and 345678901 ns give 12345; the part below a millisecond is cut off.
std::int64_t mono_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

// The mode's refresh is in millihertz, so 1e6 over it gives milliseconds: 59940 gives about 16.68.
// A failed query or a rate of zero falls back to 60 Hz.
double refresh_interval_ms(const Session& s) {
    auto c = compipc::connect(comptest::ipc_path(*s.comp).string());
    if (!c) return 1000.0 / 60;
    Json j(compipc::request(*c, comp::ZVO_MSG_GET_OUTPUTS).value_or(""));
    if (!j.doc || yyjson_arr_size(j.root()) == 0) return 1000.0 / 60;
    double mhz = comptest::num(yyjson_obj_get(yyjson_arr_get_first(j.root()), "current_mode"), "refresh");
    return mhz > 0 ? 1e6 / mhz : 1000.0 / 60;
}

// The times are in clock ticks: 250 ticks at 100 a second are 2500 ms. A process that cannot be
// read gives 0, so a difference taken across its end can be negative.
double cpu_ms(pid_t pid) {
    auto st = procfs::read_process_stat(procfs::pid_entry(pid));
    if (!st) return 0;
    return double(st->utime + st->stime) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// Takes a copy, so the caller's order is kept. For four values, q = 0.5 picks index 2, the third
// smallest; q = 1 would be index 4 and is held to 3. q must not be negative.
double percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(q * double(v.size())))];
}

}  // namespace shelltest
