/*
 * Runs the real daemon on two private buses and lets a test watch it through its log file, its
 * answers on the bus and the traffic there. make_world starts the buses, World::start spawns the
 * daemon with an environment that points at them, and the call and property functions query it
 * over a Bus connection. Signals fills its list only while its connection is processed, so a test
 * has to pump or wait before it reads what was seen. Log checks reread the whole file and poll
 * until a text appears. Most helpers record a test failure where it happens and still return a
 * zero, empty or null value, so callers check pointers before going on.
 */
#include "apps/tanvo-shelld/tests/harness.hpp"

#include "sys/spawn/spawn.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstring>
#include <fstream>
#include <sstream>

namespace shelldtest {

namespace fs = std::filesystem;

// Starting from the test program's own path makes the result independent of the working directory:
// /b/tests/x leads to /b/bin/tanvo-shelld.
fs::path daemon_binary() {
    // The test program lives in <build>/tests, the daemon in <build>/bin.
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin" / "tanvo-shelld";
}

fs::path peer_path(const std::string& name) {
    return testkit::source_dir() / "apps" / "tanvo-shelld" / "tests" / "peers" / name;
}

namespace {

// A file that doesn't exist reads as empty text, so a poll may begin before the process has
// written its log.
std::string read_text(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

Bus::Bus(const std::string& address) {
    sd_bus_new(&bus);
    sd_bus_set_address(bus, address.c_str());
    // Makes the connection introduce itself to the bus daemon on start; without that it would get
    // no unique name and couldn't reach other clients by name.
    sd_bus_set_bus_client(bus, 1);
    int r = sd_bus_start(bus);
    if (r < 0) ADD_FAILURE() << "can't connect to " << address << ": " << std::strerror(-r);
}

// Sends what is still queued before closing, so a message sent last isn't dropped with the
// connection.
Bus::~Bus() {
    sd_bus_flush_close_unref(bus);
}

std::string Bus::unique_name() const {
    const char* name = nullptr;
    sd_bus_get_unique_name(bus, &name);
    return name ? name : "";
}

// The bus answers with an error when nobody owns the name, so an unowned name and a failed call
// both come out as an empty string.
std::string Bus::owner_of(const std::string& name) const {
    Reply r = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner", "s",
                   name.c_str());
    const char* owner = nullptr;
    if (!r.ok() || sd_bus_message_read(r.m, "s", &owner) < 0) return "";
    // `owner` points into the reply message; the returned string copies it before `r` is
    // destroyed.
    return owner;
}

bool Bus::has_owner(const std::string& name) const {
    return !owner_of(name).empty();
}

// The error is copied with its pointers, so the source has to be emptied: otherwise both
// destructors would release the same message and error strings.
Reply::Reply(Reply&& o) noexcept : m(o.m), error(o.error) {
    o.m = nullptr;
    o.error = SD_BUS_ERROR_NULL;
}

Reply::~Reply() {
    sd_bus_message_unref(m);
    sd_bus_error_free(&error);
}

// Blocks until the answer comes or 20 seconds pass; the timeout is in microseconds. `types` is an
// sd-bus signature and the arguments after it must match it in number and C type, since the
// compiler doesn't check them. Null or "" sends no arguments.
Reply call(sd_bus* bus, const char* destination, const char* path, const char* interface, const char* member,
           const char* types, ...) {
    Reply reply;
    sd_bus_message* msg = nullptr;
    int r = sd_bus_message_new_method_call(bus, &msg, destination, path, interface, member);
    if (r >= 0 && types && types[0]) {
        va_list args;
        va_start(args, types);
        r = sd_bus_message_appendv(msg, types, args);
        va_end(args);
    }
    if (r >= 0) r = sd_bus_call(bus, msg, 20'000'000, &reply.error, &reply.m);
    // A failure on this side, such as a bad path or signature, leaves no D-Bus error behind.
    // Turning the errno into one gives a caller of error_name something to read whenever ok() is
    // false.
    if (r < 0 && !sd_bus_error_is_set(&reply.error)) sd_bus_error_set_errno(&reply.error, r);
    sd_bus_message_unref(msg);
    return reply;
}

namespace {

// sd-bus writes the value straight into `value`, so T must have the size it uses for `type`. A
// failed read is recorded as a test failure and gives zero.
template <class T>
T get_basic(sd_bus* bus, const char* interface, const char* property, char type) {
    T value{};
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int r = sd_bus_get_property_trivial(bus, "org.tanvo.Shell1", "/org/tanvo/Shell1", interface, property, &error, type,
                                        &value);
    if (r < 0) ADD_FAILURE() << property << ": " << (error.message ? error.message : std::strerror(-r));
    sd_bus_error_free(&error);
    return value;
}

}  // namespace

bool get_bool(sd_bus* bus, const char* interface, const char* property) {
    // sd-bus stores a D-Bus boolean as an int; a C++ bool would be too small for what it writes.
    return get_basic<int>(bus, interface, property, 'b') != 0;
}
std::uint32_t get_u32(sd_bus* bus, const char* interface, const char* property) {
    return get_basic<std::uint32_t>(bus, interface, property, 'u');
}
double get_double(sd_bus* bus, const char* interface, const char* property) {
    return get_basic<double>(bus, interface, property, 'd');
}
std::int64_t get_i64(sd_bus* bus, const char* interface, const char* property) {
    return get_basic<std::int64_t>(bus, interface, property, 'x');
}

// Strings need their own function because sd-bus allocates the result; it is copied, then freed
// here. A failed read leaves the pointer null and gives an empty string.
std::string get_string(sd_bus* bus, const char* interface, const char* property) {
    char* value = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int r =
        sd_bus_get_property_string(bus, "org.tanvo.Shell1", "/org/tanvo/Shell1", interface, property, &error, &value);
    if (r < 0) ADD_FAILURE() << property << ": " << (error.message ? error.message : std::strerror(-r));
    sd_bus_error_free(&error);
    std::string out = value ? value : "";
    std::free(value);
    return out;
}

// Takes the destination and path, unlike the getters above, so it can also read an object other
// than the daemon's.
std::vector<std::string> get_strv(sd_bus* bus, const char* destination, const char* path, const char* interface,
                                  const char* property) {
    char** value = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int r = sd_bus_get_property_strv(bus, destination, path, interface, property, &error, &value);
    if (r < 0) ADD_FAILURE() << property << ": " << (error.message ? error.message : std::strerror(-r));
    sd_bus_error_free(&error);
    std::vector<std::string> out;
    for (char** v = value; v && *v; ++v) {
        out.emplace_back(*v);
        std::free(*v);
    }
    std::free(value);
    return out;
}

// ---- notifications ----------------------------------------------------------------

std::vector<Listed> list(const Bus& bus) {
    Reply r = call(bus.bus, "org.tanvo.Shell1", "/org/tanvo/Shell1", "org.tanvo.Shell1.Notifications", "List", "");
    std::vector<Listed> out;
    if (!r.ok()) {
        ADD_FAILURE() << "List: " << r.error_message();
        return out;
    }
    // The reads below must take the fields in the order of this signature: the id and six strings,
    // the array of actions, then ysxbb. A change to the daemon's List has to be made here in both
    // signatures and in the reads.
    sd_bus_message_enter_container(r.m, 'a', "(ussssssasysxbb)");
    // Entering gives 0 at the end of the array and a negative value on an error, and both end the
    // loop.
    while (sd_bus_message_enter_container(r.m, 'r', "ussssssasysxbb") > 0) {
        Listed l;
        const char *app, *entry, *icon, *image, *summary, *body, *category;
        // The icon and image are read just to get past them; Listed doesn't keep them.
        sd_bus_message_read(r.m, "ussssss", &l.id, &app, &entry, &icon, &image, &summary, &body);
        char** actions = nullptr;
        sd_bus_message_read_strv(r.m, &actions);
        for (char** a = actions; a && *a; ++a) {
            l.actions.emplace_back(*a);
            std::free(*a);
        }
        std::free(actions);
        // Booleans arrive as ints and are narrowed when they are stored in `l`.
        int transient = 0, resident = 0;
        sd_bus_message_read(r.m, "ysxbb", &l.urgency, &category, &l.time_us, &transient, &resident);
        // These pointers belong to the message, so they are copied into strings while `r` is
        // alive.
        l.app = app;
        l.desktop_entry = entry;
        l.summary = summary;
        l.body = body;
        l.category = category;
        l.transient = transient;
        l.resident = resident;
        sd_bus_message_exit_container(r.m);
        out.push_back(std::move(l));
    }
    return out;
}

// ---- signals ----------------------------------------------------------------------

namespace {

// Turns a message body into text, one entry per top-level argument: a body of the number 7 and the
// string "x" gives "7" and "x". Reading moves the message's position, so it works once per
// message.
std::vector<std::string> basic_args(sd_bus_message* m) {
    std::vector<std::string> out;
    const char* member = sd_bus_message_get_member(m);
    if (member && std::strcmp(member, "PropertiesChanged") == 0) {
        // The interface, then the names of the changed and the invalidated properties.
        const char* iface = nullptr;
        if (sd_bus_message_read(m, "s", &iface) < 0) return out;
        out.emplace_back(iface);
        if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0) return out;
        // The key of an entry is kept and its value skipped, so a test learns which property
        // changed and reads the new value itself.
        while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
            const char* key = nullptr;
            sd_bus_message_read(m, "s", &key);
            out.emplace_back(key);
            sd_bus_message_skip(m, "v");
            sd_bus_message_exit_container(m);
        }
        sd_bus_message_exit_container(m);
        return out;
    }
    for (;;) {
        char type = 0;
        const char* contents = nullptr;
        // Peeking gives 0 at the end of the body and a negative value on an error. Each case below
        // has to consume its argument, or the same one would be peeked for ever.
        if (sd_bus_message_peek_type(m, &type, &contents) <= 0) break;
        // One storage for the basic types, since sd-bus writes through a pointer of the matching
        // type. `s` points into the message and is copied before the next round.
        union {
            std::uint8_t y;
            int b;
            std::int32_t i;
            std::uint32_t u;
            std::int64_t x;
            std::uint64_t t;
            double d;
            const char* s;
        } v{};
        switch (type) {
            case 'y':
                sd_bus_message_read_basic(m, type, &v.y);
                out.push_back(std::to_string(v.y));
                break;
            case 'b':
                sd_bus_message_read_basic(m, type, &v.b);
                out.push_back(v.b ? "true" : "false");
                break;
            case 'i':
                sd_bus_message_read_basic(m, type, &v.i);
                out.push_back(std::to_string(v.i));
                break;
            case 'u':
                sd_bus_message_read_basic(m, type, &v.u);
                out.push_back(std::to_string(v.u));
                break;
            case 'x':
                sd_bus_message_read_basic(m, type, &v.x);
                out.push_back(std::to_string(v.x));
                break;
            case 't':
                sd_bus_message_read_basic(m, type, &v.t);
                out.push_back(std::to_string(v.t));
                break;
            case 'd':
                sd_bus_message_read_basic(m, type, &v.d);
                // std::to_string writes six decimals, so a test has to compare 0.5 with
                // "0.500000".
                out.push_back(std::to_string(v.d));
                break;
            case 's':
            case 'o':
            case 'g':
                sd_bus_message_read_basic(m, type, &v.s);
                out.emplace_back(v.s);
                break;
            default:
                // Skips one whole argument, such as an array or a variant. The placeholder keeps
                // later arguments at their own index.
                sd_bus_message_skip(m, nullptr);
                out.emplace_back("…");
        }
    }
    return out;
}

// `userdata` is the Signals that added the match. Header fields that are absent come as null and
// are stored as empty text.
int on_signal(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* s = static_cast<Signals*>(userdata);
    auto text = [](const char* p) { return std::string(p ? p : ""); };
    s->seen.push_back({text(sd_bus_message_get_interface(m)), text(sd_bus_message_get_member(m)),
                       text(sd_bus_message_get_path(m)), text(sd_bus_message_get_sender(m)), basic_args(m)});
    // Zero lets other handlers on the same connection see the message too, so several Signals can
    // share one Bus.
    return 0;
}

}  // namespace

// The time is checked after a round, so even 0 ms handles what is queued and then waits up to 20
// ms for more. On a quiet bus 50 ms takes three rounds, about 60 ms. What arrives during the last
// wait is handled by the next call.
void pump(Bus& b, int ms) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        // One call handles at most one message, so it is repeated until nothing is left; waiting
        // earlier would leave queued messages undelivered.
        while (sd_bus_process(b.bus, nullptr) > 0) {
        }
        sd_bus_wait(b.bus, 20'000);
    } while (std::chrono::steady_clock::now() < until);
}

bool pump_until(Bus& b, const std::function<bool()>& until, int ms) {
    // Each poll pumps before it tests, so the condition sees the effect of the messages that have
    // just arrived.
    return testkit::wait_for(
        [&] {
            pump(b);
            return until();
        },
        std::chrono::milliseconds(ms));
}

Signals::Signals(Bus& b, const std::string& rule) : bus(b) {
    // The call returns after the bus has accepted the match, so a signal sent after construction
    // isn't missed. The handler keeps `this`, so the object must stay at its address as long as
    // the slot lives.
    int r = sd_bus_add_match(bus.bus, &slot, rule.c_str(), on_signal, this);
    if (r < 0) ADD_FAILURE() << "can't add the match " << rule << ": " << std::strerror(-r);
}

Signals::~Signals() {
    // Dropping the slot removes the match and its handler, so a later pump of the same bus can't
    // call into a destroyed object.
    sd_bus_slot_unref(slot);
}

void Signals::pump(int ms) {
    // The qualified name is needed because the member pump hides the free function.
    shelldtest::pump(bus, ms);
}

bool Signals::wait(const std::function<bool(const std::vector<Signal>&)>& until, int ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        while (sd_bus_process(bus.bus, nullptr) > 0) {
        }
        // Tested after the queue is drained and before the deadline, so signals that have already
        // arrived count even with `ms` at 0.
        if (until(seen)) return true;
        auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        // Waiting at most 100 ms retests a condition that depends on more than this bus: 250 ms
        // are split into about 100, 100 and 50. The check above keeps a negative rest from
        // becoming a huge unsigned number.
        sd_bus_wait(bus.bus, std::min<std::uint64_t>(static_cast<std::uint64_t>(left.count()), 100'000));
    }
}

// Counts from construction on, since nothing here clears `seen`; a test that wants new signals
// alone compares with an earlier count or clears the list.
std::size_t Signals::count(const std::string& member) const {
    std::size_t n = 0;
    for (const Signal& s : seen) n += s.member == member;
    return n;
}

// ---- dbus-monitor -----------------------------------------------------------------

std::unique_ptr<Monitor> start_monitor(const std::string& address, const fs::path& dir) {
    auto mon = std::make_unique<Monitor>();
    mon->log = dir / "monitor.log";
    // Writing to a file, dbus-monitor would hold its output back in large blocks; stdbuf makes it
    // write line by line, so the log can be polled while it runs.
    auto p = testkit::spawn({"stdbuf", "-oL", "dbus-monitor", "--address", address}, {.log = mon->log});
    if (!p) {
        ADD_FAILURE() << p.error();
        return nullptr;
    }
    mon->proc = std::move(*p);
    // A monitor loses its own unique name once it monitors.
    bool ready = testkit::wait_for([&] { return read_text(mon->log).find("member=NameLost") != std::string::npos; },
                                   std::chrono::milliseconds(15000));
    if (!ready) {
        ADD_FAILURE() << "dbus-monitor did not start: " << read_text(mon->log);
        return nullptr;
    }
    return mon;
}

// Parses the whole log on each call. An unindented line starts a message and the indented lines
// after it are its arguments, with nested values flattened into the same list.
std::vector<Monitored> Monitor::messages() const {
    std::vector<Monitored> out;
    std::istringstream in(read_text(log));
    std::string line;
    auto field = [](const std::string& l, const std::string& key) {
        // The space before the key keeps "serial" from matching inside "reply_serial=". The value
        // begins after the space, the key and the "=", and ends at a space or semicolon: "path" in
        // " path=/a; interface=b" gives "/a". An absent key gives an empty string.
        std::size_t at = l.find(" " + key + "=");
        if (at == std::string::npos) return std::string();
        at += key.size() + 2;
        std::size_t end = l.find_first_of(" ;", at);
        return l.substr(at, end == std::string::npos ? std::string::npos : end - at);
    };
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        if (line[0] == ' ') {
            if (!out.empty()) {
                std::size_t start = line.find_first_not_of(' ');
                out.back().args.push_back(line.substr(start));
            }
            continue;
        }
        Monitored m;
        for (const char* kind : {"method call", "method return", "signal", "error"})
            if (line.starts_with(kind)) m.kind = kind;
        // A line that starts with none of the four kinds isn't a message header and is passed
        // over.
        if (m.kind.empty()) continue;
        m.sender = field(line, "sender");
        m.destination = field(line, "destination");
        m.serial = field(line, "serial");
        m.reply_serial = field(line, "reply_serial");
        m.path = field(line, "path");
        m.interface = field(line, "interface");
        m.member = field(line, "member");
        out.push_back(std::move(m));
    }
    return out;
}

// ---- the daemon -------------------------------------------------------------------

std::string Daemon::log_text() const {
    return read_text(log);
}

// Searches the log from its beginning, so text written before the call counts as well. To wait for
// a repeated line, poll count() instead.
bool Daemon::wait_log(const std::string& text, int ms) const {
    return testkit::wait_for([&] { return log_text().find(text) != std::string::npos; }, std::chrono::milliseconds(ms));
}

std::size_t Daemon::count(const std::string& text) const {
    std::string all = log_text();
    std::size_t n = 0;
    for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
    return n;
}

// A successful wait reaps the process, so its pid is cleared: the system may give that number to
// another process, which a later stop must not signal. After a timeout the pid is kept and stop()
// still works.
int Daemon::wait_exit(int ms) {
    int status = -1;
    pid_t pid = proc.pid;
    bool done = testkit::wait_for([&] { return waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::milliseconds(ms));
    if (!done) return -1;
    proc.pid = -1;
    return status;
}

int Daemon::stop() {
    return proc.stop(std::chrono::milliseconds(15000));
}

// Replaces a file of the same name and creates the folders on first use.
void World::write_config(const std::string& name, const std::string& text) const {
    fs::create_directories(config_home() / "tanvo");
    std::ofstream(config_home() / "tanvo" / name) << text;
}

// The "no-" paths lie in the world's own temporary folder, where make_world creates no-backlight
// and leaves it empty.
std::vector<std::string> World::env() const {
    return {"DBUS_SESSION_BUS_ADDRESS=" + session.address, "DBUS_SYSTEM_BUS_ADDRESS=" + system.address,
            "XDG_CONFIG_HOME=" + config_home().string(), "XDG_STATE_HOME=" + state_home().string(),
            // No real rfkill or backlight reaches a test.
            "SHELLD_RFKILL_DEVICE=" + (dir.path / "no-rfkill").string(),
            "SHELLD_BACKLIGHT_DIR=" + (dir.path / "no-backlight").string(), "XDG_SESSION_ID=",
            // Nor a sound server of the machine, nor its package manager.
            "PIPEWIRE_RUNTIME_DIR=" + (dir.path / "no-pipewire").string(), "SHELLD_TEST_UPDATES_COMMAND=true",
            "SHELLD_TEST_APT_LISTS=" + (dir.path / "no-apt").string(),
            "SHELLD_TEST_DPKG_DIR=" + (dir.path / "no-dpkg").string()};
}

std::unique_ptr<Daemon> World::start(const Daemon_Options& o) const {
    auto d = std::make_unique<Daemon>();
    // Daemons of one world share this folder, so two that run together need different log names,
    // or their lines couldn't be told apart.
    d->log = dir.path / o.log_name;
    std::vector<std::string> argv = {o.binary.empty() ? daemon_binary().string() : o.binary.string()};
    argv.insert(argv.end(), o.args.begin(), o.args.end());
    // The options' entries replace the world's of the same name.
    std::vector<std::string> all = env();
    for (const std::string& e : o.env) {
        // The name keeps its "=", so an entry for A doesn't also remove AB=1. Entries must contain
        // one: without it the name would be empty and match the whole environment.
        std::string name = e.substr(0, e.find('=') + 1);
        std::erase_if(all, [&](const std::string& a) { return a.starts_with(name); });
        all.push_back(e);
    }
    auto p = testkit::spawn(argv, {.env = all, .log = d->log});
    if (!p) {
        ADD_FAILURE() << p.error();
        return nullptr;
    }
    d->proc = std::move(*p);
    // The searched text is also part of "now owns org.tanvo.Shell1". A daemon that has to queue
    // for the name doesn't log it, so tests of that turn wait_ready off.
    if (o.wait_ready && !d->wait_log("owns org.tanvo.Shell1")) {
        ADD_FAILURE() << "the daemon did not start: " << d->log_text();
        return nullptr;
    }
    return d;
}

void Daemon_Test::SetUp() {
    // `world` is made when the fixture is constructed, so a derived fixture can write settings or
    // change `options` in its constructor, before the daemon starts. A failed assertion here
    // leaves SetUp and keeps the test body from running.
    ASSERT_TRUE(world);
    // The client connects before the daemon starts, and also when start_at_setup is false, so a
    // test can add its matches first and start the daemon itself.
    bus = std::make_unique<Bus>(world->session.address);
    if (!start_at_setup) return;
    daemon = world->start(options);
    ASSERT_TRUE(daemon);
}

std::unique_ptr<World> make_world() {
    auto w = std::make_unique<World>();
    fs::create_directories(w->dir.path / "no-backlight");
    auto session = testkit::start_dbus_session();
    auto system = testkit::start_dbus_system();
    if (!session || !system) {
        // Reports the session bus's error if that one failed, otherwise the system bus's. The
        // caller gets null and has to check it before use.
        ADD_FAILURE() << (session ? system.error() : session.error());
        return nullptr;
    }
    w->session = std::move(*session);
    w->system = std::move(*system);
    return w;
}

}  // namespace shelldtest
