// The restore run as the backup tool tells it: each line of its output moves one of the
// five steps on and adds the short notes shown under it; its exit settles the rest.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "apps/backupwords/backupwords.hpp"
#include "apps/compipc/compipc.hpp"
#include "apps/veska_welcome/core/state.hpp"
#include "ostel/ucd/ucd.hpp"
#include "sys/secret/secret.hpp"
#include "sys/spawn/spawn.hpp"

namespace veska_welcome {

namespace {

using backupwords::leading_int;

// Runs the restore tool as a child process and turns its printed lines into the state of the
// steps. start_restore resets State and starts restore_work, which feeds the tool the password and
// posts a Restore_Line per line and a Restore_Ended at the end. restore_line switches steps on a
// header and hands other lines to the function of the current step, s.step. restore_ended settles
// what is still open, and retry_args reads the step states to decide what a second run repeats, so
// a wrong state also changes what Try Again does.
std::string_view trimmed(std::string_view t) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!t.empty() && space(t.front())) t.remove_prefix(1);
    while (!t.empty() && space(t.back())) t.remove_suffix(1);
    return t;
}

// Keeps empty pieces and returns at least one, so parts[0] exists even for a line without the
// separator. The separator must not be empty, or the search would never advance.
std::vector<std::string_view> split(std::string_view t, std::string_view sep) {
    std::vector<std::string_view> out;
    for (std::size_t at = 0;;) {
        std::size_t next = t.find(sep, at);
        out.push_back(t.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at));
        if (next == std::string_view::npos) return out;
        at = next + sep.size();
    }
}

bool contains(std::string_view t, std::string_view part) {
    return t.find(part) != std::string_view::npos;
}

// Falls back to the current page when the wanted one isn't in s.pages, so the result can go
// straight into page_at.
int last_index(const State& s, Page p) {
    int at = s.page_at;
    for (std::size_t i = 0; i < s.pages.size(); ++i)
        if (s.pages[i] == p) at = int(i);
    return at;
}

Step_State& state_of(State& s, Step step) {
    return s.step_state[std::size_t(step)];
}

// Files the note under s.step, the step whose lines are being read; passing marks one about work
// still under way.
void add(State& s, std::string_view text, bool warn = false, bool passing = false) {
    note(s.step_notes, s.step, text, warn, passing);
}

// The first matching branch wins, and a line that matches none is shown as it came.
void files_line(State& s, std::string_view t) {
    // The tool says "1 file back (10 B)" for one file.
    if (contains(t, " files back (") || contains(t, " file back (")) {
        // The parts are read by position: files back with their size, files the same, files
        // binned. A part that is missing leaves its count as it was.
        auto parts = split(t, "; ");
        s.files_back = leading_int(parts[0]);
        std::size_t open = parts[0].find('('), close = parts[0].rfind(')');
        // In "1 file back (10 B)" the brackets stand at 12 and 17, so the 4 characters from 13,
        // "10 B", are the size. The order check keeps that length from wrapping below zero.
        if (open != std::string_view::npos && close != std::string_view::npos && open < close)
            s.files_size =
                backupwords::size_words(backupwords::parse_size(parts[0].substr(open + 1, close - open - 1)));
        if (parts.size() >= 2) s.files_same = leading_int(parts[1]);
        if (parts.size() >= 3) s.files_binned = leading_int(parts[2]);
        add(s, files_words(s));
    } else if (t.starts_with("not restored: ")) {
        // restore_ended uses this count to turn a finished files step from Done into Partly.
        ++s.not_restored;
        add(s, "Not put back: " + std::string(t.substr(14)), true);
    } else if (contains(t, " of the old keyring left out")) {
        s.keyring_files = leading_int(t);
        add(s, t);
    } else if (constexpr std::string_view own = " of the old computer's own left out: "; contains(t, own)) {
        s.own_files = leading_int(t);
        // Keeps what follows the phrase, without the closing full stop.
        s.own_files_what = t.substr(t.find(own) + own.size());
        if (s.own_files_what.ends_with('.')) s.own_files_what.pop_back();
        add(s, t);
    } else if (constexpr std::string_view no_fit = " didn't fit on the disk"; contains(t, no_fit)) {
        // "4,981 files didn't fit on the disk: Documents/a.txt, … and 4,978 more."
        s.no_room_files = leading_int(t);
        // The search starts at the phrase itself, so the names begin after the first colon behind
        // it. Without a colon there are no names to keep.
        const std::size_t names = t.find(": ", t.find(no_fit));
        s.no_room_names = names == std::string_view::npos ? std::string() : std::string(t.substr(names + 2));
        if (s.no_room_names.ends_with('.')) s.no_room_names.pop_back();
        add(s, t);  // the account at the end says it in its sentence
    } else if (constexpr std::string_view full = "The disk is full: about "; t.starts_with(full)) {
        const std::string_view rest = t.substr(full.size());
        // The size is what stands before " more"; if that word is missing, the whole rest is
        // parsed.
        s.room_needed = backupwords::size_words(backupwords::parse_size(rest.substr(0, rest.find(" more"))));
        // The account at the end says it in its sentence.
        add(s, "This computer's disk is full: about " + s.room_needed + " more room is needed for the rest.");
    } else if (t.starts_with("The restore stopped: ")) {
        // Set while the step is Running, and it holds: begin and restore_ended replace Running,
        // not Failed.
        state_of(s, Step::Files) = Step_State::Failed;
        s.restore_error = std::string(t);
        add(s, "It stopped before all your files were back.", true);
    } else {
        // The bytes are the UTF-8 ellipsis, which marks a line about work in progress.
        add(s, t, false, t.ends_with("\xe2\x80\xa6"));
    }
}

// Lines that settle the step set its state; any other line is just noted and leaves it Running, to
// be closed by begin or restore_ended.
void secrets_line(State& s, std::string_view t) {
    if (t.ends_with(" back in your keyring.")) {
        s.secrets_back = leading_int(t);
        state_of(s, Step::Secrets) = Step_State::Done;
        add(s, (s.secrets_back == 1 ? std::string("1 saved password or sign-in")
                                    : backupwords::count_words(s.secrets_back) + " saved passwords and sign-ins") +
                   " back in your keyring.");
    } else if (t.starts_with("They weren't put back: your login keyring wasn't made")) {
        state_of(s, Step::Secrets) = Step_State::Failed;
        // Kept apart from the Failed state because the remember step can set it too.
        s.keyring_cancelled = true;
        add(s,
            "Your login keyring wasn't made, because choosing its password was cancelled. Try Again asks for it "
            "again.",
            true);
    } else if (t.starts_with("Couldn't reach your keyring")) {
        state_of(s, Step::Secrets) = Step_State::Failed;
        add(s, "Your keyring couldn't be reached, so you may need to sign in to things again.", true);
    } else if (t == "This backup didn't keep any.") {
        // Nothing is a settled state: retry_args doesn't run such a step again, unlike Failed.
        state_of(s, Step::Secrets) = Step_State::Nothing;
        add(s, t);
    } else {
        add(s, t);
    }
}

void networks_line(State& s, std::string_view t) {
    // Lines about a single connection are caught first; the totals are read from the branch that
    // needs both " added, " and " here already".
    if (t.starts_with("Added ") || contains(t, " is here already")) {
        add(s, t);
    } else if (t.starts_with("Couldn't add ")) {
        add(s, t, true);
    } else if (contains(t, " added, ") && contains(t, " here already")) {
        auto parts = split(t, ", ");
        s.nets_added = leading_int(parts[0]);
        s.nets_here = parts.size() >= 2 ? leading_int(parts[1]) : 0;
        s.nets_failed = parts.size() >= 3 ? leading_int(parts[2]) : 0;
        // Without failures the step is Done. With 2 added, 1 here and 1 failed, 2 + 1 is above 0
        // and it is Partly; with 0, 0 and 3 it is Failed, which lets Try Again run it.
        state_of(s, Step::Networks) = s.nets_failed == 0               ? Step_State::Done
                                      : s.nets_added + s.nets_here > 0 ? Step_State::Partly
                                                                       : Step_State::Failed;
    } else if (t.starts_with("Couldn't reach NetworkManager")) {
        state_of(s, Step::Networks) = Step_State::Failed;
        add(s, "NetworkManager, which looks after the network, couldn't be reached, so they weren't added.", true);
    } else if (t == "This backup didn't keep any.") {
        state_of(s, Step::Networks) = Step_State::Nothing;
        add(s, t);
    } else if (t == "The list of them in this backup can't be read.") {
        state_of(s, Step::Networks) = Step_State::Failed;
        add(s, t, true);
    } else {
        add(s, t);
    }
}

// "12 apt packages, 3 sources, 2 system Flatpaks — asking…": the packages and the
// system apps, each the number before the word "system".
std::int64_t apps_asked(std::string_view t) {
    // For "12 apt packages, 3 sources, 2 system Flatpaks" the count starts at 12, the word before
    // "system" adds 2, and the sources add nothing: 14.
    std::int64_t n = leading_int(t);
    std::string_view before;
    for (std::size_t at = 0; at < t.size();) {
        while (at < t.size() && (t[at] == ' ' || t[at] == '\t')) ++at;
        std::size_t end = at;
        while (end < t.size() && t[end] != ' ' && t[end] != '\t') ++end;
        if (end == at) break;
        std::string_view w = t.substr(at, end - at);
        if (w == "system" && !before.empty()) n += leading_int(before);
        before = w;
        at = end;
    }
    return n;
}

// The order of the branches matters: the more particular phrases come before the general endings,
// the ellipsis and " back", which would otherwise take some of the same lines.
void apps_line(State& s, std::string_view t) {
    if (t == "This backup didn't keep a list of apps.") {
        state_of(s, Step::Apps) = Step_State::Nothing;
        add(s, t);
    } else if (t == "The list of apps can't be read.") {
        state_of(s, Step::Apps) = Step_State::Failed;
        add(s, "The list of your apps in this backup can't be read.", true);
    } else if (contains(t, "asking for your password to install them")) {
        std::int64_t n = apps_asked(t);
        add(s,
            "Installing " + backupwords::count_words(n) + (n == 1 ? " app" : " apps") +
                " \xe2\x80\x94 asking for your password first\xe2\x80\xa6",
            false, true);
    } else if (t.starts_with("The software source")) {  // one that brings its own signing key
        add(s, t, true);
    } else if (contains(t, " apps installed, ")) {
        // Added rather than set, because apps reported one by one in lines ending in " back" count
        // into the same total.
        s.apps_back += leading_int(t);
        add(s, t);
    } else if (t.ends_with(" here already.")) {
        s.apps_here = leading_int(t);
        add(s, t);
    } else if (constexpr std::string_view listed = "To install: "; t.starts_with(listed)) {
        // "To install: vim, git." is 21 characters; less the 12 of the prefix and 1 for the full
        // stop, 8 are left: "vim, git".
        s.apps_to_install = std::string(t.substr(listed.size(), t.size() - listed.size() - (t.ends_with('.') ? 1 : 0)));
        add(s, t);
    } else if (t.starts_with("Not available any more") || t.starts_with("Couldn't be installed: ") ||
               t.starts_with("Not installed, because ")) {
        // Partly, unlike Failed, isn't run again by retry_args.
        state_of(s, Step::Apps) = Step_State::Partly;
        // What the tool tells a terminal to type again is no use in a window.
        std::string shown(t);
        if (const std::size_t again = shown.find(" Run it again with --install-system-apps");
            again != std::string::npos)
            shown.resize(again);
        add(s, shown, true);
    } else if (t.ends_with(" couldn't be installed")) {
        state_of(s, Step::Apps) = Step_State::Partly;
        // The 22 bytes cut off are the ending just matched, which goes back on with a full stop.
        add(s, std::string(t.substr(0, t.size() - 22)) + " couldn't be installed.", true);
    } else if (contains(t, "Not authorized")) {
        // The refusal may be printed more than once, so the note is added for the first one. The
        // step's state isn't changed here: restore_ended turns Done into Failed when apps_refused
        // is set.
        if (!s.apps_refused)
            add(s, "Installing apps needs an administrator, and this account isn't one, so they weren't installed.",
                true);
        // apps_no_rights tells an account that may not install from a password prompt that was
        // dismissed, which sets apps_refused alone.
        s.apps_refused = s.apps_no_rights = true;
    } else if (contains(t, "Request dismissed") || contains(t, "Error executing command as another user")) {
        if (!s.apps_refused) add(s, "The password wasn't given, so they weren't installed.", true);
        s.apps_refused = true;
    } else if (contains(t, ", so these weren't installed: ") || contains(t, "What the installers said is in ")) {
        // Why the rest weren't installed (the installer couldn't be started, or stopped), and its log.
        constexpr std::string_view these = ", so these weren't installed: ";
        if (const std::size_t at = t.find(these); at != std::string_view::npos) {
            const std::string_view rest = t.substr(at + these.size());
            // The list ends at the first ". " or at the end of the line: from "a, b. More words"
            // it keeps "a, b", and from "a, b." the full stop is dropped below.
            s.apps_not_installed = std::string(rest.substr(0, rest.find(". ")));
            if (s.apps_not_installed.ends_with('.')) s.apps_not_installed.pop_back();
        }
        add(s, t, true);
    } else if (t.ends_with("\xe2\x80\xa6") || t.ends_with(" back")) {
        // One app per line, counted as it comes.
        if (t.ends_with(" back")) ++s.apps_back;
        add(s, t, false, true);
    } else {
        add(s, t);
    }
}

void remember_line(State& s, std::string_view t) {
    if (t.starts_with("This computer now backs up to ")) {
        state_of(s, Step::Remember) = Step_State::Done;
        add(s, t);
    } else if (t.starts_with("Couldn't")) {
        // The same cause can stop this step and the secrets step, so both raise the one flag.
        if (contains(t, "your login keyring wasn't made")) s.keyring_cancelled = true;
        state_of(s, Step::Remember) = Step_State::Failed;
        add(s, t, true);
    } else if (t.starts_with("Automatic backups can't run")) {
        // The place is remembered but the timer isn't running, so the step counts as Partly and
        // isn't repeated by Try Again.
        state_of(s, Step::Remember) = Step_State::Partly;
        add(s, t, true);
    } else {
        add(s, t);
    }
}

// The job's own copy of the command and the password, so restore_work needs nothing from State; it
// wipes the secret before it reports the end.
struct Restore_Job {
    std::vector<std::string> argv;
    backupcore::Secret secret;
};

// Waiting is also what retry_args takes as still to run, so a step the new run never reaches is
// offered again.
void clear_step(State& s, Step step) {
    s.step_state[std::size_t(step)] = Step_State::Waiting;
    s.step_notes[std::size_t(step)].clear();
}

}  // namespace

// Serves both the first run and Try Again, told apart by s.ended. It does nothing while a run is
// going or when no backup is open and picked, which also keeps the index into s.snaps in range.
Cmd start_restore(State& s) {
    if (s.running || s.repo_root.empty() || s.snap < 0 || s.snap >= int(s.snaps.size())) return {};
    std::vector<std::string> options;
    if (!s.ended) {
        options.emplace_back("--remember");
        if (s.skip_networks) options.emplace_back("--no-networks");
        // A first run starts with all steps and counts blank, since several counts are added to
        // line by line.
        for (std::size_t i = 0; i < step_count; ++i) clear_step(s, Step(i));
        s.step = Step::Files;
        s.step_set = false;
        s.files_back = s.files_binned = s.files_same = s.not_restored = s.secrets_back = 0;
        s.nets_added = s.nets_here = s.nets_failed = 0;
        s.files_size.clear();
        s.apps_refused = s.apps_no_rights = false;
        s.apps_here = s.keyring_files = s.own_files = 0;
        s.own_files_what.clear();
        s.apps_to_install.clear();
        s.apps_not_installed.clear();
        s.room_needed.clear();
        s.no_room_files = 0;
        s.no_room_names.clear();
        s.apps_back = 0;
        s.keyring_cancelled = false;
        s.restore_error.clear();
        s.exit_code = 0;
        // The choice is recorded for this run because skip_networks can be changed later, while
        // retry_args has to know what was left out this time.
        s.networks_left_out = s.skip_networks;
        if (s.skip_networks) s.step_state[std::size_t(Step::Networks)] = Step_State::Nothing;
        // The typed password moves into the copy kept for Try Again.
        secret::wipe(s.kept_secret);
        s.kept_secret.assign(s.password.data, s.password.data + s.password.len);
        // Wipes the buffer up to its capacity, not just its length, as characters typed and
        // deleted may still lie behind the end. Setting len to 0 then leaves the field empty.
        if (s.password.data) secret::wipe(s.password.data, std::size_t(s.password.cap));
        s.password.len = 0;
        s.repo.reset();  // the tool opens the backup itself; a running count keeps its share
    } else {
        // Asked for before anything is cleared, because retry_args reads s.ended and the step
        // states that the lines below reset. If it gives no options, or the password is gone,
        // State stays untouched.
        options = retry_args(s);
        if (options.empty() || s.kept_secret.empty()) return {};
        auto has = [&](std::string_view o) { return std::ranges::find(options, o) != options.end(); };
        static constexpr std::pair<Step, std::string_view> no[] = {{Step::Files, "--no-files"},
                                                                   {Step::Secrets, "--no-secrets"},
                                                                   {Step::Networks, "--no-networks"},
                                                                   {Step::Apps, "--no-apps"}};
        // A step without its "no" option runs again and is cleared; the others keep their state
        // and notes. If just the apps failed, the options leave out files, secrets and networks,
        // and the apps step alone starts blank.
        for (const auto& [step, option] : no)
            if (!has(option)) clear_step(s, step);
        if (has("--remember")) clear_step(s, Step::Remember);
        // The counts go with their step: those of a step that isn't repeated must stay for the
        // account at the end, and those of a repeated one would otherwise add up over both runs.
        if (!has("--no-files")) {
            s.files_back = s.files_binned = s.files_same = s.not_restored = s.keyring_files = s.own_files = 0;
            s.files_size.clear();
            s.own_files_what.clear();
            s.room_needed.clear();
            s.no_room_files = 0;
            s.no_room_names.clear();
        }
        if (!has("--no-apps")) {
            s.apps_refused = s.apps_no_rights = false;
            s.apps_here = s.apps_back = 0;
            s.apps_to_install.clear();
            s.apps_not_installed.clear();
        }
        // Cleared when either of the two steps that can set it runs again.
        if (!has("--no-secrets") || has("--remember")) s.keyring_cancelled = false;
        if (!has("--no-networks")) s.nets_added = s.nets_here = s.nets_failed = 0;
        s.step_set = false;
        s.ended = false;
        s.restore_error.clear();
    }
    Restore_Job job;
    // The password goes through standard input because arguments can be seen in the process list.
    job.argv = {"tanvo-backup", "restore-all", s.repo_root, s.snaps[std::size_t(s.snap)].name, "--password-stdin"};
    job.argv.insert(job.argv.end(), options.begin(), options.end());
    job.secret = s.kept_secret;
    // Blocks a second start until restore_ended clears it.
    s.running = true;
    s.logout_note.clear();
    s.page_at = last_index(s, Page::Restoring);
    return veska::job<Msg>(restore_work, std::move(job), {});
}

// Once it holds its data, each way out goes through ended, since Restore_Ended is what clears
// s.running and leaves the progress page.
void restore_work(veska::Job& job) {
    auto data = veska::job_take<Restore_Job>(job);
    if (!data) return;
    auto ended = [&](int code) {
        secret::wipe(data->secret);
        veska::job_post(job, Msg{msg::Restore_Ended{code}});
    };
    // One pipe for both of the tool's streams, in the order it writes them.
    int out[2];
    // Close-on-exec keeps other programs started meanwhile from inheriting the write end, which
    // would hold the pipe open and keep the read loop from seeing its end.
    if (::pipe2(out, O_CLOEXEC) != 0) return ended(127);
    spawn::Options o;
    o.argv = data->argv;
    o.input = spawn::Input::Bytes;
    o.out = o.err = spawn::Output::Fd;
    o.out_fd = o.err_fd = out[1];
    o.new_session = true;
    // The parent's own write end is closed right after the start for the same reason: read returns
    // 0 once no writer is left.
    auto child = spawn::start(o);
    ::close(out[1]);
    if (!child) {
        ::close(out[0]);
        // 127 is the shell's code for a command that wasn't found; restore_ended puts it into
        // words when no step had begun.
        return ended(127);
    }
    // A write may take part of the password, so it goes on from where the last one stopped. An
    // interrupted call is repeated and any other error gives up; closing the input afterwards
    // tells the tool that the password is complete.
    for (std::size_t at = 0; at < data->secret.size();) {
        ssize_t n = spawn::write_quietly(child->in, reinterpret_cast<const char*>(data->secret.data()) + at,
                                         data->secret.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        at += std::size_t(n);
    }
    ::close(child->in);
    std::string line;
    // Drops carriage returns at the end, so "text\r\n" arrives as "text", and empties the buffer
    // for the next line.
    auto post_line = [&] {
        while (!line.empty() && line.back() == '\r') line.pop_back();
        veska::job_post(job, Msg{msg::Restore_Line{line}});
        line.clear();
    };
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // The line outlives the read: "abc" from one and "de" with a line break from the next are
        // posted as "abcde".
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] == '\n')
                post_line();
            else
                line.push_back(buf[i]);
        }
    }
    // Output that ends without a line break still has its last line delivered, ahead of
    // Restore_Ended.
    if (!line.empty()) post_line();
    ::close(out[0]);
    int status = 0;
    // Collects the child's status so it doesn't stay behind as a zombie; a wait broken off by a
    // signal is repeated.
    while (::waitpid(child->pid, &status, 0) < 0 && errno == EINTR) {
    }
    const spawn::Exit e = spawn::exit_of(status);
    // A tool ended by a signal reports 128 plus its number, as shells do: signal 9 gives 137.
    // Anything else counts as 1, a failure.
    ended(e.exited ? e.code : e.signal ? 128 + e.signal : 1);
}

// The tool prints no line when a step ends well, so the next header ends it: a step still Running
// becomes Done, while Failed, Partly or Nothing set by its own lines stays.
void begin(State& s, Step step) {
    if (s.step_set && state_of(s, s.step) == Step_State::Running) state_of(s, s.step) = Step_State::Done;
    s.step = step;
    s.step_set = true;
    state_of(s, step) = Step_State::Running;
}

void restore_line(State& s, std::string_view line) {
    // The tool's words as a window shows them: no control character a name brought reaches
    // the page (the tool shows them so already; a program it starts may not).
    const std::string safe = ostel::ucd::display_file_name(line);
    // t is a view into safe, which therefore has to live until the step functions have returned.
    const std::string_view t = trimmed(safe);
    if (t.empty()) return;
    // A header must match the whole trimmed line. The apps step is listed under both 4 and 3, so
    // it is recognised under either number.
    static constexpr std::pair<std::string_view, Step> headers[] = {
        {"1. Your files\xe2\x80\xa6", Step::Files},
        {"2. Your saved passwords and sign-ins\xe2\x80\xa6", Step::Secrets},
        {"3. Your Wi-Fi and VPN connections\xe2\x80\xa6", Step::Networks},
        {"4. Your apps\xe2\x80\xa6", Step::Apps},
        {"3. Your apps\xe2\x80\xa6", Step::Apps},
        {"This computer will keep backing up to it\xe2\x80\xa6", Step::Remember},
    };
    for (const auto& [header, step] : headers)
        if (t == header) return begin(s, step);
    // Once through its steps, the tool says files were left out, which its status says too:
    // the step that ran last ended as its own lines told.
    if (t.starts_with("Not everything came back: ")) {
        // Settled here because the nonzero status that follows would make restore_ended mark a
        // step still Running as Failed.
        if (s.step_set && state_of(s, s.step) == Step_State::Running) state_of(s, s.step) = Step_State::Done;
        return;
    }
    if (t.starts_with("Restoring the backup from ")) return;
    // The tool's own notes on standard error (as root, the runtime folder it didn't take) are
    // no step's, nor why it stopped.
    if (t.starts_with("tanvo-backup: ")) return;
    // Before the first header there is no step to hold a note, so the line is kept as the reason
    // for stopping; a later one replaces it.
    if (!s.step_set) {
        s.restore_error = std::string(t);
        return;
    }
    switch (s.step) {
        case Step::Files:
            return files_line(s, t);
        case Step::Secrets:
            return secrets_line(s, t);
        case Step::Networks:
            return networks_line(s, t);
        case Step::Apps:
            return apps_line(s, t);
        case Step::Remember:
            return remember_line(s, t);
    }
}

// Builds the options for Try Again from the step states: Waiting and Failed run again, while Done,
// Partly and Nothing don't. With only the secrets Failed the result is --no-files, --no-networks
// and --no-apps. It is empty before a run has ended and when no step is left to repeat.
std::vector<std::string> retry_args(const State& s) {
    if (!s.ended) return {};
    auto again = [&](Step step) {
        Step_State st = s.step_state[std::size_t(step)];
        bool runs = st == Step_State::Waiting || st == Step_State::Failed;
        // Connections the user chose to leave out aren't brought in by a second try.
        return step == Step::Networks ? runs && !s.networks_left_out : runs;
    };
    static constexpr std::pair<Step, std::string_view> no[] = {{Step::Files, "--no-files"},
                                                               {Step::Secrets, "--no-secrets"},
                                                               {Step::Networks, "--no-networks"},
                                                               {Step::Apps, "--no-apps"}};
    bool any = again(Step::Remember);
    for (const auto& [step, option] : no) any = any || again(step);
    if (!any) return {};
    std::vector<std::string> out;
    for (const auto& [step, option] : no)
        if (!again(step)) out.emplace_back(option);
    // Remembering is asked for, while the other steps are declined, so its option is added when it
    // should run.
    if (again(Step::Remember)) out.emplace_back("--remember");
    return out;
}

// Settles the run in order: first the step still Running by the exit code, then the corrections
// for files and apps, which look for Done, and last the check for a retry, which reads the final
// states.
void restore_ended(State& s, int code) {
    s.ended = true;
    s.exit_code = code;
    if (s.step_set && state_of(s, s.step) == Step_State::Running)
        state_of(s, s.step) = code != 0 ? Step_State::Failed : Step_State::Done;
    // Files can end as Done though some were reported as not restored; with one or more of those
    // the step is Partly.
    if (state_of(s, Step::Files) == Step_State::Done && s.not_restored > 0)
        state_of(s, Step::Files) = Step_State::Partly;
    // Failed rather than Partly, so that a refused or dismissed password prompt can be tried
    // again. A step already Partly keeps that state.
    if (state_of(s, Step::Apps) == Step_State::Done && s.apps_refused) state_of(s, Step::Apps) = Step_State::Failed;
    if (code == 127 && !s.step_set) s.restore_error = "tanvo-backup, which does the restoring, isn't installed.";
    s.running = false;
    s.page_at = last_index(s, Page::Restored);
    // Written whatever the exit code, so a failed restore counts as welcomed too.
    mark_welcomed(s);
    s.unfinished = backuptool::read_restore_begun();  // the tool takes its mark away once through
    // The kept password is needed for Try Again alone, so it is scrubbed as soon as no step is
    // left to repeat.
    if (retry_args(s).empty()) scrub_secret(s);
}

// Makes the marker file as best it can: a failure is passed over in silence, since nothing in the
// restore depends on it.
void mark_welcomed(const State& s) {
    if (s.conf_dir.empty()) return;  // no home to keep it in
    std::error_code ec;
    std::filesystem::create_directories(s.conf_dir, ec);
    const std::string path = s.conf_dir + "/welcomed";
    // Truncating makes a repeated call leave the same content. O_NOFOLLOW makes the open fail when
    // the name is a symbolic link, so no file elsewhere is overwritten.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return;
    (void)!::write(fd, "1\n", 2);
    ::close(fd);
}

// The marker and the scrubbing come before the request, because the session may end before a reply
// arrives.
Cmd log_out(State& s) {
    mark_welcomed(s);
    scrub_secret(s);
    s.logout_note.clear();
    return veska::job<Msg>(log_out_work, veska::Job_Data{}, {});
}

void log_out_work(veska::Job& job) {
    auto reply = compipc::request(comp::ZVO_MSG_COMMAND, "exit");
    // A missing reply and one without a command result both count as not ok, which makes the
    // Logged_Out handler point to the power menu.
    veska::job_post(job, Msg{msg::Logged_Out{reply && compipc::command_result(*reply).has_value()}});
}

}  // namespace veska_welcome
