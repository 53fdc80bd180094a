// tanvo-remote: the user's Wayland desktop served to RDP clients.
#include <fcntl.h>
#include <freerdp/channels/channels.h>
#include <freerdp/channels/wtsvc.h>
#include <freerdp/freerdp.h>
#include <freerdp/version.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <winpr/ssl.h>
#include <winpr/wlog.h>
#include <csignal>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

#include "apps/cmdline/cmdline.hpp"
#include "apps/conf/conf.hpp"
#include "apps/tanvo-remote/log/repeats.hpp"
#include "apps/tanvo-remote/session/server.hpp"
#include "sys/files/small_file.hpp"
#include "sys/spawn/spawn.hpp"

namespace {

using namespace remote;

// One line of at most 255 bytes: ZVO_PASSWORD, else read from standard input (echo off on a
// terminal). Empty when nothing was read.
std::string read_secret(const char* prompt) {
    // The variable wins whenever it is set, even to an empty value, and then nothing is prompted
    // or read.
    if (const char* env = std::getenv("ZVO_PASSWORD")) return std::string(env).substr(0, 255);
    bool tty = ::isatty(0);
    termios old{};
    if (tty) {
        std::fputs(prompt, stderr);
        ::tcgetattr(0, &old);
        // The changed settings start from a copy of the old ones, so only echo differs and `old`
        // can be put back whole.
        termios quiet = old;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(0, TCSAFLUSH, &quiet);
    }
    char buf[256] = {};
    std::string out;
    if (std::fgets(buf, sizeof buf, stdin)) {
        // Cuts at the first CR or LF; without either the index is that of the ending zero, and the
        // write changes nothing.
        buf[std::strcspn(buf, "\r\n")] = 0;
        out = buf;
    }
    // Writing through a volatile pointer keeps the compiler from dropping stores to a buffer that
    // is not read again. The returned string is the caller's to wipe.
    volatile char* wipe = buf;
    for (std::size_t i = 0; i < sizeof buf; ++i) wipe[i] = 0;
    if (tty) {
        ::tcsetattr(0, TCSAFLUSH, &old);
        // With echo off the Enter key did not move the cursor on, so the newline is written here.
        std::fputc('\n', stderr);
    }
    return out;
}

// clear() only resets the length, so the bytes are overwritten first, while size() still tells how
// many there are.
void wipe(std::string& s) {
    volatile char* p = s.data();
    for (std::size_t i = 0; i < s.size(); ++i) p[i] = 0;
    s.clear();
}

// Asks for a password and stores its NT hash, not the password, in the auth file. The name is the
// given word, else USER, else "tanvo", cut to 63 bytes. The result is the process's exit status.
int set_password(const Paths& paths, const Options& o) {
    std::string user = o.set_password_user;
    if (user.empty()) user = std::getenv("USER") ? std::getenv("USER") : "";
    if (user.empty()) user = "tanvo";
    user = user.substr(0, 63);
    std::string password = read_secret("Set remote-desktop password: ");
    if (password.empty()) {
        std::fprintf(stderr, "tanvo-remote: empty password, aborted\n");
        return 1;
    }
    // Only a person typing is asked twice; piped input or ZVO_PASSWORD supplies the password once.
    if (::isatty(0) && !std::getenv("ZVO_PASSWORD")) {
        std::string again = read_secret("Confirm password: ");
        bool same = again == password;
        wipe(again);
        if (!same) {
            wipe(password);
            std::fprintf(stderr, "tanvo-remote: passwords did not match\n");
            return 1;
        }
    }
    auto hash = nt_hash(password);
    // The password goes as soon as the hash is made, before any of the returns below.
    wipe(password);
    if (!hash) {
        std::fprintf(stderr, "tanvo-remote: hash computation failed\n");
        return 1;
    }
    std::error_code ec;
    std::filesystem::create_directories(paths.remote, ec);
    if (ec) {
        std::fprintf(stderr, "tanvo-remote: cannot create %s\n", paths.remote.c_str());
        return 1;
    }
    const std::string path = paths.remote + "/auth";
    // The mode given to open counts only when the file is created; the fchmod after it also
    // narrows a file that was already there. O_NOFOLLOW refuses a link in its place.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::perror("tanvo-remote: open auth");
        return 1;
    }
    ::fchmod(fd, 0600);
    std::string text = format_auth(user, *hash);
    // A short write counts as a failure, since half a hash would leave a file that names a user
    // but no password.
    bool ok = spawn::write_quietly(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // close comes first in the expression so that it runs even after a failed write, and its own
    // error counts because some file systems report a lost write only there.
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        std::perror("tanvo-remote: write auth");
        return 1;
    }
    std::fprintf(stderr, "tanvo-remote: password set for user '%s' \u2014 NLA is now required.\n", user.c_str());
    return 0;
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// The self-signed certificate, made once with openssl (its arguments as words, no shell).
bool ensure_cert(const Paths& paths) {
    const std::string cert = paths.remote + "/cert.pem", key = paths.remote + "/key.pem";
    // Both files must be readable. If either is missing the pair is made anew, because a
    // certificate is of use only with its own key.
    if (::access(cert.c_str(), R_OK) == 0 && ::access(key.c_str(), R_OK) == 0) return true;
    std::error_code ec;
    std::filesystem::create_directories(paths.remote, ec);
    ::chmod(paths.remote.c_str(), 0700);
    // Under this mask openssl creates the key closed to other users from its first byte, not only
    // after the chmod below. The mask belongs to the whole process, so it is put back as soon as
    // openssl has ended.
    mode_t old = ::umask(077);
    spawn::Options o;
    o.argv = {"openssl",          "req",     "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "3650", "-subj",
              "/CN=tanvo-remote", "-keyout", key,     "-out",    cert};
    o.out = spawn::Output::Null;
    o.err = spawn::Output::Null;
    auto r = spawn::run(o, std::chrono::minutes(2));
    ::umask(old);
    // A failed start, an end by signal and a nonzero exit code all count as no certificate.
    if (!r || !r->exit.exited || r->exit.code != 0) return false;
    return ::chmod(key.c_str(), 0600) == 0;
}

// --set-password is not marked as taking a value because its USER may be left out; parse_options
// picks the word up.
constexpr cmdline::Option options[] = {{.name = "--autostart"},
                                       {.name = "--hub", .takes_value = true},
                                       {.name = "--port", .takes_value = true},
                                       {.name = "--set-password"}};
constexpr std::string_view usage =
    "usage: tanvo-remote [--autostart] [--hub HOST[:PORT]] [--port PORT]\n"
    "       tanvo-remote --set-password [USER]\n"
    "\n"
    "Serves the desktop to RDP clients.\n"
    "\n"
    "Options:\n"
    "  --autostart  start only when remote desktop is on in Settings or the computer is enrolled\n"
    "  --hub HOST[:PORT]  reach the clients through the hub at HOST\n"
    "  --port PORT  listen on PORT (else 3389)\n"
    "  --set-password [USER]  set the password clients log in with (read from the terminal), then end\n";

}  // namespace

int main(int argc, char** argv) {
    // A command line that is settled here ends the program with the status it returns.
    if (auto end = cmdline::answer(argc, argv, {.name = "tanvo-remote", .usage = usage, .options = options}))
        return *end;
    std::vector<std::string_view> args(argv + 1, argv + argc);
    Options options = parse_options(args);
    auto paths = paths_from();
    if (!paths) {
        std::fprintf(stderr,
                     "tanvo-remote: HOME is not set \u2014 refusing to start (its password and key would "
                     "have no safe place)\n");
        return 1;
    }
    // Setting a password needs neither the desktop nor the log, so it branches off before both.
    if (options.mode == Mode::Set_Password) return set_password(*paths, options);

    if (options.mode == Mode::Autostart) {
        // Any one of the three is enough to go on: the switch in remote.conf, nostr.sec or
        // fleet-enrolled.
        if (!read_settings(paths->conf).enabled && !exists(paths->remote + "/nostr.sec") &&
            !exists(paths->remote + "/fleet-enrolled")) {
            std::fprintf(stderr,
                         "tanvo-remote: remote off in Settings and not fleet-enrolled \u2014 not autostarting.\n");
            // Status 0, since staying off as configured is no failure to whatever started the
            // program.
            return 0;
        }
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(paths->log).parent_path(), ec);
        // Autostart has no terminal to rely on, so both output streams go to a log begun anew at
        // each start. If it cannot be opened, the server runs on with the streams it was given.
        int fd = ::open(paths->log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::fchmod(fd, 0600);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            ::close(fd);
        }
    }

    // The signals are taken in the loop through a signalfd: blocked here, before any thread.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGUSR1);
    // Threads inherit this mask. A signal left unblocked would take its default action and end the
    // process instead of arriving at the signalfd.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    int signals = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    // Writing to a connection the other side has closed then fails with EPIPE instead of killing
    // the server.
    std::signal(SIGPIPE, SIG_IGN);

    // Into a file stdout would be fully buffered, and its lines would turn up late among those of
    // stderr; by line they keep their order.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("tanvo-remote (peer API + RemoteFX) \u2014 FreeRDP %s\n", freerdp_get_version_string());

    Server server;
    server.paths = *paths;
    server.options = options;
    // For ZVO_VERBOSE and ZVO_NOGFX being set is what counts: even ZVO_NOGFX=0 turns graphics off.
    // ZVO_CLIP below is judged by its first character.
    server.verbose = std::getenv("ZVO_VERBOSE") != nullptr;
    server.graphics = std::getenv("ZVO_NOGFX") == nullptr;
    if (const char* clip = std::getenv("ZVO_CLIP"))
        server.clipboard = !(clip[0] == '0' || clip[0] == 'N' || clip[0] == 'n');
    // A test's start may shorten the question's, the sign-in's and the stall's time (a second
    // at least).
    for (auto [name, ms] :
         {std::pair{"TQ_REMOTE_CONSENT_MS", &server.consent_ms}, std::pair{"TQ_REMOTE_SIGN_IN_MS", &server.sign_in_ms},
          std::pair{"TQ_REMOTE_STALL_MS", &server.stall_ms}})
        if (auto v = conf::whole_number(process_env(name).value_or("")); v && *v >= 1000 && *v <= *ms) *ms = *v;

    Desktop_Ptr desktop = connect_desktop();
    if (!desktop) {
        // No desktop to serve yet (the service is tried again until the compositor runs).
        std::fprintf(stderr, "tanvo-remote: stopped serving: cannot connect to Wayland (WAYLAND_DISPLAY?)\n");
        // Each failed start has its own status: 7 no Wayland, 2 no screen capture, 6 no password,
        // 3 no certificate.
        return 7;
    }
    // The server only borrows the desktop; `desktop` in main owns it and must outlast every use.
    server.desktop = desktop.get();
    Settings settings = read_settings(paths->conf);
    // A ZVO_OUTPUT that is set but empty counts as unset and leaves the choice to remote.conf.
    std::string want =
        std::getenv("ZVO_OUTPUT") && *std::getenv("ZVO_OUTPUT") ? std::getenv("ZVO_OUTPUT") : settings.output;
    Size screen = select_output(*desktop, want);
    // The size depends on the output chosen just before, so the selection has to come first.
    server.encoded = encoded_size(screen, resolve_maxh(process_env, settings));
    Desktop_Summary sum = summary(*desktop);
    std::printf("  wayland: screencopy=%s vptr=%s outputs=%d screen=%dx%d\n", sum.screencopy ? "y" : "n",
                sum.pointer_manager ? "y" : "n", sum.announced, screen.w, screen.h);
    if (!(server.encoded == screen))
        std::printf("  quality: encoding at %dx%d (downscaled from %dx%d \u2014 less bandwidth/encode)\n",
                    server.encoded.w, server.encoded.h, screen.w, screen.h);
    if (!sum.screencopy) {
        std::fprintf(stderr, "tanvo-remote: no screencopy \u2014 cannot capture\n");
        return 2;
    }
    make_input_devices(*desktop);
    // The summary is taken again because the first one dates from before the input devices were
    // made.
    sum = summary(*desktop);
    std::printf("  input: mouse=%s keyboard=%s\n", sum.pointer ? "y" : "n", sum.keyboard ? "y" : "n");
    std::printf("%s\n", outputs_line(*desktop).c_str());
    if (slots_in_use(*desktop) > 1) {
        const Output_Slot* c = captured(*desktop);
        std::printf("  serving %s \u2014 Ctrl+Alt+Shift+Left/Right to switch monitor\n",
                    c && !c->name.empty() ? c->name.c_str() : "?");
    }
    if (server.graphics)
        std::printf("  gfx: EGFX H.264/AVC420 path ENABLED (default; RemoteFX fallback for non-AVC clients)\n");
    if (!server.clipboard) std::printf("  clipboard: DISABLED (ZVO_CLIP=0)\n");

    bool ok = false;
    server.auth = parse_auth(files::read_small_file(paths->remote + "/auth", 4096, &ok));
    // A missing user name is filled in below, but without a valid hash there is nothing to check a
    // sign-in against, so the server does not start.
    if (!ok || !server.auth.hash) {
        std::fprintf(stderr,
                     "tanvo-remote: no password configured \u2014 refusing to start (not open-to-LAN).\n"
                     "  set one first:  tanvo-remote --set-password [username]\n");
        return 6;
    }
    // The same fallbacks as in set_password, so a file without a name is served under the name
    // that function would have chosen.
    if (server.auth.user.empty()) server.auth.user = std::getenv("USER") ? std::getenv("USER") : "";
    if (server.auth.user.empty()) server.auth.user = "tanvo";
    std::printf("  auth: NLA required for user '%s'\n", server.auth.user.c_str());

    // Clears away a session file left by an earlier run before any client can connect.
    if (!paths->session.empty()) ::unlink(paths->session.c_str());
    if (!ensure_cert(*paths)) {
        std::fprintf(stderr, "tanvo-remote: TLS cert generation failed\n");
        return 3;
    }
    // TLS and the WTS function table are set up before serving starts: FreeRDP's server side opens
    // its virtual channels through that table.
    winpr_InitializeSSL(WINPR_SSL_INIT_DEFAULT);
    WTSRegisterWtsApiFunctionTable(FreeRDP_InitWtsApi());
    // A complaint the library repeats on every pass is logged once, with its count.
    route_library_log();
    // Otherwise only warnings and worse are logged, and the transport and peer loggers are
    // silenced altogether.
    if (!server.verbose) {
        WLog_SetLogLevel(WLog_GetRoot(), WLOG_WARN);
        WLog_SetLogLevel(WLog_Get("com.freerdp.core.transport"), WLOG_OFF);
        WLog_SetLogLevel(WLog_Get("com.freerdp.core.peer"), WLOG_OFF);
    }
    // Blocks for as long as the server runs; without a hub it listens itself.
    int status = options.hub.empty() ? run_listener(server, signals) : run_hub(server, signals);
    // _Exit does not flush stdio, so what is still buffered would be lost without this.
    std::fflush(stdout);
    // Peer threads may still hold the desktop: the process ends without tearing it down.
    (void)desktop.release();
    // Unlike a return from main, _Exit runs no static destructors, which could pull objects from
    // under threads still running.
    std::_Exit(status);
}
