/*
 * Turns a verb and its operand into command lines, runs the privileged helper and boils its output
 * down to progress and one result. run() checks the arguments, starts the helper with both output
 * streams on one pipe and passes each whole line to read_line(), which gathers progress and error
 * texts in a Stream; outcome() then weighs those texts against the exit status. preview() takes a
 * separate path, running apt-get itself in simulation and parsing what it prints. It and
 * apt_get_argv() don't check their arguments, so args_ok() has to hold first.
 */
#include "apps/apthelper/apthelper.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>

#include "apps/pkgnames/pkgnames.hpp"
#include "ostel/ucd/ucd.hpp"
#include "sys/spawn/spawn.hpp"
#include "sys/prefix/prefix.hpp"

namespace apthelper {

using ostel::ucd::trim_white_space;

namespace {

// Joins several error lines into one message with single spaces; an empty text adds no space.
void add_text(std::string& to, std::string_view text) {
    if (text.empty()) return;
    if (!to.empty()) to += ' ';
    to += text;
}

double number(std::string_view s) {
    s = trim_white_space(s);
    double v = 0;
    // Reads the leading number and ignores what follows, so "40.5%" gives 40.5, whatever the
    // locale.
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{}) return 0;
    return v;
}

}  // namespace

std::optional<Status_Line> status_line(std::string_view line) {
    Status_Kind kind;
    if (line.size() >= 9 && line.starts_with("dlstatus:")) kind = Status_Kind::Download;
    else if (line.size() >= 9 && line.starts_with("pmstatus:")) kind = Status_Kind::Install;
    else if (line.size() >= 8 && line.starts_with("pmerror:")) kind = Status_Kind::Error;
    else return std::nullopt;
    std::string_view parts[3], rest = line;
    // Splits at the first three colons only: "pmstatus:vim:40:Unpacking vim: done" gives vim, 40
    // and "Unpacking vim: done". With fewer colons it is no status line. The views in the result
    // point into `line` and live no longer than it does.
    for (auto& part : parts) {
        const std::size_t c = rest.find(':');
        if (c == std::string_view::npos) return std::nullopt;
        part = rest.substr(0, c);
        rest.remove_prefix(c + 1);
    }
    return Status_Line{.kind = kind, .package = parts[1], .percent = number(parts[2]), .text = rest};
}

std::optional<Progress> read_line(Stream& s, std::string_view line) {
    const std::optional<Status_Line> status = status_line(line);
    if (!status) {
        if ((line.size() >= 3 && line.starts_with("E: ")) || (line.size() >= 11 && line.starts_with("store-apt: "))) {
            // Cuts after the first ": ", which ends either prefix.
            add_text(s.error, trim_white_space(line.substr(line.find(": ") + 2)));
            return std::nullopt;
        }
        std::string_view t = trim_white_space(line);
        if (t.find("subprocess returned error exit status") != std::string_view::npos ||
            t.find("subprocess was killed by signal") != std::string_view::npos) {
            s.dpkg_error = t;
            // A failed subprocess is the more telling cause, so from here on plain "dpkg: error"
            // lines no longer replace it.
            s.subprocess = true;
        } else if (t.size() >= 11 && t.starts_with("dpkg: error") && !s.subprocess) {
            // Drops "dpkg: ", so the message starts with "error".
            s.dpkg_error = trim_white_space(t.substr(6));
        }
        return std::nullopt;
    }
    enum { Dl, Pm, Err } kind = status->kind == Status_Kind::Download ? Dl
                                : status->kind == Status_Kind::Install ? Pm
                                                                       : Err;
    const std::string_view parts[4] = {{}, status->package, {}, status->text};
    double n = std::clamp(status->percent, 0.0, 100.0);
    double pct = 0;
    if (kind == Dl) {
        s.dl = n;
        s.downloading = true;
        s.what = "Downloading";
        // Downloading fills the first 40 points of the bar and installing the other 60: half
        // downloaded shows as 20.
        pct = 0.4 * s.dl + 0.6 * s.pm;
    } else if (kind == Pm) {
        // A dpkg-exec line moves the bar but leaves the last text standing.
        if (parts[1] != "dpkg-exec") s.what = parts[3];
        s.pm = n;
        // Installation lines mean the downloads are over. Half installed is then 40 + 30 = 70, or
        // plain 50 when nothing was downloaded.
        if (s.downloading) s.dl = 100;
        pct = s.downloading ? 0.4 * 100 + 0.6 * s.pm : s.pm;
    } else {
        s.pm_error = parts[3];
        pct = s.downloading ? 0.4 * s.dl + 0.6 * s.pm : s.pm;
    }
    // The bar never goes back (a download line after installation lines would move it).
    auto whole = std::max(static_cast<std::int64_t>(pct), s.last_percent);
    // Repeats are dropped. last_percent starts at -1, so the first status line is reported even at
    // 0.
    if (whole == s.last_percent && s.what == s.last_what) return std::nullopt;
    s.last_percent = whole;
    s.last_what = s.what;
    return Progress{.percent = whole, .what = s.what};
}

// The order of the tests sets which explanation wins. A nullopt status equals none of the numbers,
// so a killed helper is explained by the texts gathered or by the general message.
Outcome outcome(const Stream& s, std::optional<int> status) {
    Outcome d;
    const std::string& m = s.error.empty() ? s.pm_error : s.error;
    if (status == 0) {
        d.ok = true;
    } else if (status == 126) {
        // pkexec exits with 126 when the user dismisses the password dialog.
        d.cancelled = true;
    } else if (status == 3) {
        d.msg = m.empty() ? "It would remove a Tanvo package." : m;
    } else if (!s.dpkg_error.empty()) {
        std::string_view e = s.dpkg_error;
        while (e.ends_with('.')) e.remove_suffix(1);
        // Final dots were stripped above so that the one added here doesn't double them.
        d.msg = std::string(e) + ". Everything it said is in " + helper_log + ".";
    } else if (!m.empty()) {
        d.msg = m;
    } else if (status == 127) {
        // Tested after the gathered texts, because 127 is also the usual status for a command that
        // wasn't found; any message read is more precise.
        d.msg = "The password wasn't accepted.";
    } else {
        d.msg = "apt stopped with an error.";
    }
    return d;
}

bool args_ok(const std::vector<std::string>& args) {
    if (args.size() == 1) return args[0] == "full-upgrade";
    if (args.size() != 2) return false;
    const std::string& v = args[0];
    if (v == "install" || v == "remove" || v == "upgrade") return pkgnames::package_word(args[1]);
    if (v == "install-deb") {
        const std::string& p = args[1];
        // The length test refuses "/.deb", five characters with no name before the suffix;
        // "/a.deb" passes.
        return p.starts_with('/') && p.size() > 5 && p.ends_with(".deb") && p.find('\n') == std::string::npos;
    }
    return false;
}

std::vector<std::string> command(const std::vector<std::string>& args) {
    std::vector<std::string> argv;
    if (const char* h = std::getenv("TANVO_STORE_APT_HELPER"); h && *h) {
        argv.emplace_back(h);
    } else {
        argv.emplace_back("pkexec");
        argv.emplace_back(prefix::libexec(prefix::store_apt));
    }
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

std::vector<std::string> apt_get_argv(const std::vector<std::string>& args, bool simulate) {
    std::vector<std::string> argv = {"apt-get"};
    // A real run gets no answers from a user: -y accepts, and the two dpkg options take the
    // default for a changed configuration file or else keep the old one. Status-Fd=1 mixes status
    // lines into standard output, which is why read_line() has to tell them apart. {"upgrade",
    // "vim"} ends in "install --only-upgrade -- vim".
    if (simulate) argv.insert(argv.end(), {"-s", "-o", "Debug::NoLocking=1"});
    else argv.insert(argv.end(), {"-y", "-q", "-o", "APT::Status-Fd=1", "-o", "Dpkg::Options::=--force-confdef",
                                  "-o", "Dpkg::Options::=--force-confold"});
    const std::string& verb = args[0];
    if (verb == "install-deb") argv.insert(argv.end(), {"install", "--reinstall", "--allow-downgrades"});
    else if (verb == "upgrade") argv.insert(argv.end(), {"install", "--only-upgrade"});
    else argv.push_back(verb);
    if (args.size() > 1) {
        argv.emplace_back("--");  // operands are never options
        argv.push_back(args[1]);
    }
    return argv;
}

Preview preview(const std::vector<std::string>& args) {
    Preview p;
    spawn::Options o;
    o.argv = apt_get_argv(args, true);
    // Captured separately, so that warnings don't get into the text that is parsed as the
    // simulation.
    o.out = o.err = spawn::Output::Capture;
    auto r = spawn::run(o);
    if (!r) {
        p.err = "apt-get couldn't be run.";
        return p;
    }
    if (r->exit.exited && r->exit.code == 0) {
        pkgnames::Apt_Simulation sim = pkgnames::apt_simulation(r->out);
        p.install = std::move(sim.install);
        p.upgrade = std::move(sim.upgrade);
        p.remove = std::move(sim.remove);
        return p;
    }
    std::string_view err = r->err;
    while (!err.empty()) {
        std::size_t nl = err.find('\n');
        std::string_view line = err.substr(0, nl);
        // The last line may lack its newline; the rest is then consumed whole and the loop ends.
        err.remove_prefix(nl == std::string_view::npos ? err.size() : nl + 1);
        if (line.size() > 2 && line.starts_with("E: ")) add_text(p.err, trim_white_space(line.substr(3)));
    }
    if (p.err.empty()) p.err = "apt couldn't do it.";
    return p;
}

Outcome run(const std::vector<std::string>& args, bool inherit_input, const Line_Fn& on_line) {
    // Names that could become options of apt or of the helper never reach a command line.
    if (!args_ok(args)) return {.msg = "That package can't be handed to apt."};
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return {.msg = "A pipe couldn't be made."};
    spawn::Options o;
    o.argv = command(args);
    o.input = inherit_input ? spawn::Input::Inherit : spawn::Input::Null;
    o.out = o.err = spawn::Output::Fd;
    // The parent's copy of the write end is closed right after the start. While it stayed open,
    // read() below would never see end of file.
    o.out_fd = o.err_fd = fds[1];
    auto child = spawn::start(o);
    ::close(fds[1]);
    if (!child) {
        ::close(fds[0]);
        return {.msg = "pkexec couldn't be run."};
    }
    Stream s;
    std::string line;
    auto take = [&] {
        std::optional<Progress> p = read_line(s, line);
        // The view is good only during the call, since the buffer is cleared next.
        on_line(line, p);
        line.clear();
    };
    char buf[4096];
    while (true) {
        ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // A read may end in mid-line or hold several lines, so `line` carries the unfinished part
        // over to the next one.
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] == '\n') take();
            else line += buf[i];
        }
    }
    ::close(fds[0]);  // a last line without its newline is not a whole line: left unread
    int ws = 0;
    while (::waitpid(child->pid, &ws, 0) < 0 && errno == EINTR) {
    }
    spawn::Exit e = spawn::exit_of(ws);
    // The exit status is collected only after the output has ended, so outcome() sees every whole
    // line that was read.
    return outcome(s, e.exited ? std::optional<int>(e.code) : std::nullopt);
}

bool desktop_package(std::string_view pkg) {
    // A bare prefix test: any name that begins with these letters counts, with or without a dash
    // after them.
    return pkg.starts_with("tanvo");
}

}  // namespace apthelper
