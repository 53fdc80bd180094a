/*
 * Starts the services that tests talk to (mocked D-Bus services, line-driven peers, a CUPS
 * scheduler, a PipeWire sound server) and builds the environments that put PAM and NSS wrappers
 * under a program. The D-Bus, CUPS and PipeWire starters spawn a program with a log file, then
 * poll for its bus name or socket and stop early if it ends; the error they return carries the
 * log. A started service is handed back as an object that holds its processes, and its env() gives
 * clients the variables they need to reach it.
 */
#include "testkit/services.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>

#include "sys/spawn/spawn.hpp"

namespace testkit {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Waits until `ready`, or until the program ends: one that failed at start is reported at
// once with what it said rather than after the whole wait.
template <class Pred>
bool ready_or_ended(Process& p, Pred ready, std::chrono::milliseconds deadline) {
    // The wait stops for either reason, so `ready` is asked once more afterwards to tell them
    // apart. It is called many times and has to be a cheap, repeatable probe.
    wait_for([&] { return ready() || !p.running(); }, deadline);
    return ready();
}

// Called after ready_or_ended has failed: the wording depends on whether the program still runs at
// this moment, and the caller appends the log.
std::string ended_or_not(Process& p) {
    return p.running() ? " did not answer in time: " : " ended: ";
}

}  // namespace

// The name reaches the script as $1 ("sh" fills $0), so the shell does not parse it as code. The
// pipeline's status is grep's, so a bus that cannot be reached counts as a name not owned. The
// address is passed as the session bus even when it is a system bus, because dbus-send talks to
// the session bus by default.
bool bus_name_owned(const std::string& address, const std::string& name) {
    return run({"sh", "-c",
                "dbus-send --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                "org.freedesktop.DBus.NameHasOwner string:\"$1\" | grep -q 'boolean true'",
                "sh", name},
               {"DBUS_SESSION_BUS_ADDRESS=" + address})
               .status == 0;
}

// ---- python3-dbusmock ----

std::expected<Process, std::string> start_dbusmock(const Mock_Options& o) {
    if (o.address.empty() || o.name.empty()) return std::unexpected("a mock needs its bus and its name");
    std::vector<std::string> argv = {"python3", "-m", "dbusmock", o.system ? "--system" : "--session"};
    if (!o.calls.empty()) argv.insert(argv.end(), {"-l", o.calls.string()});
    // A template brings its own object and interface, so only a generic mock is given them on the
    // command line. The wait below still looks for o.name, which therefore has to be the name the
    // template takes.
    if (!o.tmpl.empty()) {
        argv.insert(argv.end(), {"--template", o.tmpl});
        if (!o.parameters.empty()) argv.insert(argv.end(), {"-p", o.parameters});
    } else {
        if (o.object.empty() || o.interface.empty()) return std::unexpected("a generic mock needs its object");
        argv.insert(argv.end(), {o.name, o.object, o.interface});
    }
    std::vector<std::string> env = o.env;
    // The variable has to match the --system or --session flag above, or the mock would connect to
    // another bus than the one polled below.
    env.push_back((o.system ? "DBUS_SYSTEM_BUS_ADDRESS=" : "DBUS_SESSION_BUS_ADDRESS=") + o.address);
    auto p = spawn(argv, {.env = env, .log = o.log});
    if (!p) return std::unexpected(p.error());
    if (!ready_or_ended(*p, [&] { return bus_name_owned(o.address, o.name); }, o.wait))
        return std::unexpected("the stand-in for " + o.name + ended_or_not(*p) + p->log_text());
    return p;
}

// ---- line-driven peers ----

std::unique_ptr<Peer> start_peer(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                 const fs::path& log) {
    // Truncating drops what an earlier run left, which wait_output could otherwise take for an
    // answer of this peer.
    int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) {
        ADD_FAILURE() << log << ": " << std::strerror(errno);
        return nullptr;
    }
    // Both outputs share one descriptor and so one file offset: the lines stay in the order they
    // were written and do not overwrite each other.
    auto child = ::spawn::start({.argv = argv,
                                 .env = ::spawn::env_with(env),
                                 .input = ::spawn::Input::Bytes,
                                 .out = ::spawn::Output::Fd,
                                 .err = ::spawn::Output::Fd,
                                 .out_fd = out,
                                 .err_fd = out,
                                 .new_group = true});
    ::close(out);
    if (!child) {
        ADD_FAILURE() << argv[0] << ": " << ::spawn::failure_text(child.error());
        return nullptr;
    }
    auto peer = std::make_unique<Peer>();
    // The process record is filled in by hand, so that output() and end() can use the same log and
    // stop functions as the other services.
    peer->proc.pid = child->pid;
    peer->proc.log = log;
    peer->in = child->in;
    return peer;
}

Peer::~Peer() {
    end();
}

// Sends the line and its newline in a single write; a short write counts as a failure too. For
// "go" that is 3 bytes.
void Peer::send(const std::string& line) {
    std::string text = line + "\n";
    // Without this, writing to a peer that has ended would kill the test program; now write fails
    // and the case reports it. The setting stays in force for the whole process.
    signal(SIGPIPE, SIG_IGN);
    if (::write(in, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        ADD_FAILURE() << "the peer took no input: " << output();
}

std::string Peer::output() const {
    return proc.log_text();
}

// Searches the whole output and not only what came since the last send, so a text the peer printed
// earlier matches at once.
bool Peer::wait_output(const std::string& text, int ms) const {
    return wait_for([&] { return output().find(text) != std::string::npos; }, std::chrono::milliseconds(ms));
}

// Closing the input first gives a peer that reads lines its end of file, and so a chance to finish
// before it is stopped. The descriptor is then set to -1, so that the destructor, running after an
// explicit end(), does not close a number that something else has since taken.
void Peer::end() {
    if (in >= 0) ::close(in);
    in = -1;
    proc.stop(5000ms);
}

// ---- a print scheduler ----

std::vector<std::string> Cups::env() const {
    // The private HOME keeps the client programs away from the settings in the user's own ~/.cups.
    return {"CUPS_SERVER=" + socket.string(), "CUPS_SERVERROOT=" + (dir.path / "root").string(),
            "HOME=" + (dir.path / "home").string()};
}

// Adds a queue that prints into a file: "a" writes to out/a.prn. Gives an empty string on success,
// else what lpadmin said, or a fixed text when it said nothing, so that a failure is never empty.
std::string Cups::add_queue(const std::string& name, const std::vector<std::string>& more) const {
    const fs::path file = out / (name + ".prn");
    std::ofstream{file};
    ::chmod(file.c_str(), 0666);
    // -E has to follow -p: there it enables the queue and lets it accept jobs, while ahead of it
    // lpadmin reads it as a request for encryption.
    std::vector<std::string> argv{
        "lpadmin", "-p", name, "-E", "-v", "file:" + file.string(), "-P", (dir.path / "file.ppd").string()};
    argv.insert(argv.end(), more.begin(), more.end());
    auto r = run(argv, env());
    return r.status == 0 ? std::string() : r.output.empty() ? "lpadmin failed" : r.output;
}

// Builds a whole CUPS tree in a temporary directory, with its own configuration, spool and socket,
// and runs cupsd on it. The files and modes have to be in place before the spawn, since cupsd
// reads them as it starts.
std::expected<Cups, std::string> start_cups() {
    Cups cups;
    const fs::path d = cups.dir.path;
    for (const char* sub : {"root", "cache", "spool/tmp", "state", "run", "bin/filter", "out", "home"})
        fs::create_directories(d / sub);
    cups.socket = d / "run" / "cups.sock";
    cups.out = d / "out";
    // ServerBin is set to this bin directory, so cupsd looks here for its helpers. These three
    // come from the installed CUPS; bin/filter stays a real directory that holds just the filter
    // written below.
    for (const char* sub : {"daemon", "backend", "notifier"})
        fs::create_directory_symlink("/usr/lib/cups/" + std::string(sub), d / "bin" / sub);
    // CUPS gives a filter the document's file name as its sixth argument, or the document on
    // standard input when there is none.
    std::ofstream(d / "bin/filter/passthrough") << "#!/bin/sh\nif [ -n \"$6\" ]; then exec cat \"$6\"; fi\nexec cat\n";
    ::chmod((d / "bin/filter/passthrough").c_str(), 0755);
    // Both cupsFilter lines lead to passthrough, so a PostScript or PDF job reaches the queue's
    // file unconverted. The A4 sizes are in points.
    std::ofstream(d / "file.ppd")
        << "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n"
           "*LanguageVersion: English\n*LanguageEncoding: ISOLatin1\n*PCFileName: \"FILE.PPD\"\n"
           "*Manufacturer: \"Test\"\n*Product: \"(File)\"\n*ModelName: \"File printer\"\n"
           "*ShortNickName: \"File printer\"\n*NickName: \"File printer\"\n"
           "*cupsFilter: \"application/postscript 0 passthrough\"\n"
           "*cupsFilter: \"application/pdf 0 passthrough\"\n"
           "*OpenUI *PageSize: PickOne\n*DefaultPageSize: A4\n*PageSize A4: \"\"\n"
           "*CloseUI: *PageSize\n*DefaultImageableArea: A4\n*ImageableArea A4: \"0 0 595 842\"\n"
           "*DefaultPaperDimension: A4\n*PaperDimension A4: \"595 842\"\n";
    // The scheduler listens on the private socket alone. The policy asks for no authentication,
    // which lets add_queue run lpadmin without a password.
    std::ofstream(d / "root/cupsd.conf") << "Listen " << cups.socket.string()
                                         << "\nLogLevel warn\nWebInterface No\n<Location />\n  Order allow,deny\n  "
                                            "Allow all\n</Location>\n<Location /admin>\n  Order allow,deny\n  Allow "
                                            "all\n</Location>\n<Policy default>\n  <Limit All>\n    Order "
                                            "deny,allow\n  </Limit>\n</Policy>\n";
    // FileDevice has to be on for the file: addresses that add_queue uses. The logs go to stderr,
    // to end up in the text that a failed start reports.
    std::ofstream(d / "root/cups-files.conf")
        << "ServerRoot " << (d / "root").string() << "\nServerBin " << (d / "bin").string() << "\nCacheDir "
        << (d / "cache").string() << "\nStateDir " << (d / "state").string() << "\nRequestRoot "
        << (d / "spool").string() << "\nTempDir " << (d / "spool/tmp").string()
        << "\nErrorLog stderr\nAccessLog stderr\nPageLog stderr\nFileDevice Yes\n";
    // A cupsd run as root starts filters and backends as another user, who has to get through
    // these directories; "" stands for the top one. The out directory gets its own, wider mode
    // below.
    for (const char* p : {"", "root", "cache", "spool", "state", "run", "bin", "bin/filter", "home"})
        ::chmod((d / p).c_str(), 0755);
    ::chmod(cups.out.c_str(), 01777);
    // -f keeps cupsd in the foreground. If it went to the background, the spawned process would
    // end and ready_or_ended would take that for a failed start.
    auto p = spawn({"cupsd", "-f", "-c", (d / "root/cupsd.conf").string(), "-s", (d / "root/cups-files.conf").string()},
                   {.log = d / "cupsd.log"});
    if (!p) return std::unexpected(p.error());
    cups.cupsd = std::move(*p);
    // A wait of 0ms makes the socket check a single probe, which leaves the timing to
    // ready_or_ended and lets it notice an early end.
    if (!ready_or_ended(cups.cupsd, [&] { return wait_for_socket(cups.socket, 0ms); }, 20s))
        return std::unexpected("cupsd" + ended_or_not(cups.cupsd) + cups.cupsd.log_text());
    return cups;
}

// ---- a sound server ----

std::vector<std::string> Pipewire::env() const {
    std::vector<std::string> out = {"XDG_RUNTIME_DIR=" + runtime.string(), "PIPEWIRE_RUNTIME_DIR=" + runtime.string()};
    if (!pulse_server.empty()) out.push_back("PULSE_SERVER=" + pulse_server);
    return out;
}

std::string Pipewire::log_text() const {
    std::string out;
    for (const Process& p : procs) out += p.log.filename().string() + ":\n" + p.log_text();
    return out;
}

// A Python script turns pw-dump's JSON into lines of key, tab and value for each playback stream,
// with an empty line after each stream; the loop below turns them back into one map per stream.
// Values that are not strings come as JSON, so a true property reads "true". A failed run gives an
// empty list, just as when nothing plays.
std::vector<std::map<std::string, std::string>> pipewire_streams(const Pipewire& pw) {
    const Run_Result r = run({"python3", "-c",
                              "import json, subprocess\n"
                              "for o in json.loads(subprocess.run(['pw-dump'], capture_output=True, text=True).stdout):\n"
                              "    p = (o.get('info') or {}).get('props') or {}\n"
                              "    if p.get('media.class') == 'Stream/Output/Audio':\n"
                              "        for k, v in p.items():\n"
                              "            print(k + '\\t' + (v if isinstance(v, str) else json.dumps(v)))\n"
                              "        print()\n"},
                             pw.env(), std::chrono::seconds(20));
    std::vector<std::map<std::string, std::string>> out;
    if (r.status != 0) return out;
    std::map<std::string, std::string> one;
    std::size_t at = 0;
    while (at < r.output.size()) {
        std::size_t end = r.output.find('\n', at);
        // A last line without a newline runs to the end of the text; `at` then passes the size and
        // the loop ends.
        if (end == std::string::npos) end = r.output.size();
        const std::string_view line(r.output.data() + at, end - at);
        if (line.empty()) {
            // The script prints an empty line after the last stream as well, so nothing has to be
            // added after the loop.
            if (!one.empty()) out.push_back(std::move(one));
            one.clear();
        } else if (const std::size_t tab = line.find('\t'); tab != std::string_view::npos) {
            one[std::string(line.substr(0, tab))] = std::string(line.substr(tab + 1));
        }
        at = end + 1;
    }
    return out;
}

// Stops in reverse order of starting, so the clients of the pipewire daemon go before the daemon
// itself. Clearing the list makes a second call do nothing.
void Pipewire::stop() {
    for (auto it = procs.rbegin(); it != procs.rend(); ++it) it->stop();
    procs.clear();
}

std::expected<Pipewire, std::string> start_pipewire(const Pipewire_Options& o) {
    Pipewire pw;
    // The temporary directory is made when either path is missing and stands in for just that one;
    // with both given, `own` stays null.
    if (o.runtime.empty() || o.home.empty()) pw.own = std::make_unique<Temp_Dir>("pipewire");
    pw.runtime = o.runtime.empty() ? pw.own->path / "run" : o.runtime;
    pw.home = o.home.empty() ? pw.own->path / "home" : o.home;
    std::error_code ec;
    fs::create_directories(pw.runtime, ec);
    fs::create_directories(pw.home, ec);
    ::chmod(pw.runtime.c_str(), 0700);
    // PIPEWIRE_LOG_SYSTEMD=false keeps the log out of the journal, so that it can reach the files
    // log_text reads.
    std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + pw.runtime.string(),
                                    "PIPEWIRE_RUNTIME_DIR=" + pw.runtime.string(),
                                    "HOME=" + pw.home.string(),
                                    "XDG_CONFIG_HOME=" + (pw.home / "config").string(),
                                    "XDG_STATE_HOME=" + (pw.home / "state").string(),
                                    "PIPEWIRE_LOG_SYSTEMD=false"};
    env.insert(env.end(), o.env.begin(), o.env.end());
    // Gives an empty string on success. The new process goes to the end of the list, which is why
    // the checks below look at procs.back().
    auto start = [&](const char* name) -> std::string {
        auto p = spawn({name}, {.env = env, .log = pw.home / (std::string(name) + ".log")});
        if (!p) return p.error();
        pw.procs.push_back(std::move(*p));
        return {};
    };
    // The daemon's socket has to answer before the other two start, as both connect to it.
    if (auto e = start("pipewire"); !e.empty()) return std::unexpected(e);
    if (!ready_or_ended(pw.procs.back(), [&] { return wait_for_socket(pw.runtime / "pipewire-0", 0ms); }, 20s))
        return std::unexpected("pipewire" + ended_or_not(pw.procs.back()) + pw.log_text());
    // Nothing waits for wireplumber here, so its choice of devices may still be pending on return;
    // start_sound_server polls for the result it needs.
    if (auto e = start("wireplumber"); !e.empty()) return std::unexpected(e);
    if (o.pulse) {
        if (auto e = start("pipewire-pulse"); !e.empty()) return std::unexpected(e);
        if (!ready_or_ended(
                pw.procs.back(), [&] { return wait_for_socket(pw.runtime / "pulse" / "native", 0ms); }, 20s))
            return std::unexpected("pipewire-pulse" + ended_or_not(pw.procs.back()) + pw.log_text());
        // Set only once the socket answers; until then env() gives no PULSE_SERVER.
        pw.pulse_server = "unix:" + (pw.runtime / "pulse" / "native").string();
    }
    return pw;
}

// Starts PipeWire with its PulseAudio server and adds a null sink, so that programs can play
// without sound hardware.
std::expected<Pipewire, std::string> start_sound_server(const std::string& sink) {
    auto pw = start_pipewire({.pulse = true});
    if (!pw) return pw;
    const std::vector<std::string> env = pw->env();
    const Run_Result r = run({"pactl", "load-module", "module-null-sink", "sink_name=" + sink}, env);
    if (r.status != 0) return std::unexpected("pactl load-module: " + r.output);
    // The sink is not made the default here: the session manager picks it some time after the
    // module loads. starts_with passes over the newline after the printed name.
    if (!wait_for([&] { return run({"pactl", "get-default-sink"}, env).output.starts_with(sink); },
                  std::chrono::seconds(20)))
        return std::unexpected("the null sink " + sink + " never became the default one");
    return pw;
}

// ---- PAM ----

namespace {
const fs::path pam_wrapper_dir = "/usr/lib/x86_64-linux-gnu";
}

fs::path pam_wrapper_library() {
    return pam_wrapper_dir / "libpam_wrapper.so";
}

// For example "pam_matrix" gives /usr/lib/x86_64-linux-gnu/pam_wrapper/pam_matrix.so.
fs::path pam_wrapper_module(const std::string& name) {
    return pam_wrapper_dir / "pam_wrapper" / (name + ".so");
}

namespace {
// LD_PRELOAD for `libs`, after the address sanitizer's runtime when this process has one
// (it must come first).
std::string preload_of(std::string libs) {
    // The fields before the path in a maps line hold no slash, so the text from the first one on
    // is the library's path. With /x/libasan.so loaded and /y/w.so asked for, the result is
    // LD_PRELOAD=/x/libasan.so:/y/w.so.
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (std::size_t at = line.find('/'); at != std::string::npos && line.find("/libasan.so") != std::string::npos)
            return "LD_PRELOAD=" + line.substr(at) + ":" + libs;
    return "LD_PRELOAD=" + libs;
}
}  // namespace

// Sets up a PAM service that accepts one user with one password, and gives the environment for the
// program that is to use it. PAM finds a service by its file name, so the file in pam.d is called
// after it.
std::vector<std::string> pam_password_env(const fs::path& dir, const std::string& service, const std::string& user,
                                          const std::string& password) {
    const fs::path services = dir / "pam.d", db = dir / "passdb";
    fs::create_directories(services);
    // pam_matrix reads user:password:service, so a colon inside one of them would shift the
    // fields.
    std::ofstream(db) << user << ":" << password << ":" << service << "\n";
    const fs::path matrix = pam_wrapper_module("pam_matrix");
    // Going up twice from the module's path leads back to the library directory, where the
    // system's own pam_permit lies under security; it lets every account check succeed.
    std::ofstream(services / service) << "auth required " << matrix.string() << " passdb=" << db.string()
                                      << "\naccount required "
                                      << (matrix.parent_path().parent_path() / "security" / "pam_permit.so").string()
                                      << "\n";
    return pam_wrapper_env(services);
}

// For a program about to be started: the loader reads LD_PRELOAD only at program start, so a
// running process is not affected.
std::vector<std::string> pam_wrapper_env(const fs::path& services) {
    return {"PAM_WRAPPER=1", "PAM_WRAPPER_SERVICE_DIR=" + services.string(), preload_of(pam_wrapper_library().string())};
}

// The two files take the place of the system's user and group databases. This list and that of
// pam_wrapper_env each set LD_PRELOAD, so joining them does not load both wrappers; that takes one
// entry naming both libraries.
std::vector<std::string> nss_wrapper_env(const fs::path& passwd, const fs::path& group) {
    return {"NSS_WRAPPER_PASSWD=" + passwd.string(), "NSS_WRAPPER_GROUP=" + group.string(),
            preload_of((pam_wrapper_dir / "libnss_wrapper.so").string())};
}

}  // namespace testkit
