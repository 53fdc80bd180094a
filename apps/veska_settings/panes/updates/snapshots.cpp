// The Snapshots pane's reads, operations and messages.
#include "apps/veska_settings/panes/updates/snapshots.hpp"

#include <unistd.h>

#include <cstdio>
#include <format>

#include "apps/json/json.hpp"
#include "apps/veska_settings/settings.hpp"
#include "sys/prefix/prefix.hpp"

namespace veska_settings {

namespace {

// Reads the machine's snapshots through snapper and runs the operations on them. An operation
// message goes through snap_run, which starts snap_work in a job; that runs the command and posts
// Snap_Done, and the handler then starts snapshots_load to read the new state. snap_busy lets one
// operation start at a time, and snap_possible gates both operations and reloads. Restarting is a
// separate path, open only after a rollback has succeeded and the question has been confirmed.
constexpr std::string_view done_texts[] = {"Snapshot taken.", "Snapshot deleted.", "Rolled back.",
                                           "How many to keep, changed.", "Changed."};

std::string_view strip(std::string_view t, std::string_view chars) {
    std::size_t a = t.find_first_not_of(chars);
    if (a == std::string_view::npos) return {};
    return t.substr(a, t.find_last_not_of(chars) - a + 1);
}

// An operation and its argument in a job's data pointer, so a job that never runs owns nothing.
// What snap_work runs.
struct Snap_Job {
    Snap_Op op{};
    // What it means depends on op: a snapshot number for Delete and Roll_Back, a count for Keep, 1
    // or 0 for Before_Updates. Take ignores it.
    int arg = 0;
};

}  // namespace

// Expects an object whose "root" is an array, and gives an empty list for anything else.
std::vector<Snapshot> snap_parse_list(std::string_view text) {
    std::vector<Snapshot> out;
    json::Doc doc(text);
    yyjson_val* list = yyjson_is_obj(doc.root()) ? yyjson_obj_get(doc.root(), "root") : nullptr;
    if (!yyjson_is_arr(list)) return out;
    // Goes from the end, so the last snapshot listed comes first. Testing before the decrement
    // lets the unsigned index stop at 0 and makes an empty array a plain no-op.
    for (std::size_t i = yyjson_arr_size(list); i-- > 0;) {
        yyjson_val* e = yyjson_arr_get(list, i);
        if (!yyjson_is_obj(e)) continue;
        std::int64_t num = json::integer(e, "number");
        // The upper limit keeps the cast to int below from changing the number.
        if (num < 1 || num > INT32_MAX) continue;  // 0 is the running system
        out.push_back({int(num), json::str(e, "type"), json::str(e, "date"), json::str(e, "description")});
    }
    return out;
}

// Finds NUMBER_LIMIT in snapper's settings, whether printed as table columns or as KEY="value".
// The first whole number on the line wins and is held to 1 to 50, so 80 gives 50. Without one the
// answer is 10.
int snap_keep_of(std::string_view config) {
    while (!config.empty()) {
        std::size_t nl = config.find('\n');
        std::string_view line = config.substr(0, nl);
        config = nl == std::string_view::npos ? std::string_view{} : config.substr(nl + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        // NUMBER_LIMIT_IMPORTANT contains the same text, so it has to be ruled out by name.
        if (line.find("NUMBER_LIMIT") == std::string_view::npos || line.find("IMPORTANT") != std::string_view::npos)
            continue;
        while (!line.empty()) {
            std::size_t a = line.find_first_not_of(" \t");
            if (a == std::string_view::npos) break;
            std::size_t b = line.find_first_of(" \t", a);
            std::string_view field = line.substr(a, b == std::string_view::npos ? b : b - a);
            line = b == std::string_view::npos ? std::string_view{} : line.substr(b);
            // In a row like NUMBER_LIMIT | 10 the name and the bar give no number and the third
            // field gives 10. NUMBER_LIMIT="10" is a single field, so the part after the equals
            // sign is tried on its own.
            std::optional<long long> n = whole_number(strip(field, "\"'|= \t"));
            if (!n) {
                std::size_t eq = field.find('=');
                if (eq != std::string_view::npos) n = whole_number(strip(field.substr(eq + 1), "\"' \t"));
            }
            if (n) return int(std::clamp<long long>(*n, 1, 50));
        }
    }
    return 10;
}

// Gives the index of the nearest entry in KEEP_CHOICES, not the count itself. The comparison is
// strict, so on a tie the earlier entry stays.
int keep_choice(int keep) {
    int best = 0;
    for (int i = 1; i < int(KEEP_CHOICES.size()); ++i)
        if (std::abs(KEEP_CHOICES[std::size_t(i)] - keep) < std::abs(KEEP_CHOICES[std::size_t(best)] - keep)) best = i;
    return best;
}

// Each command runs under pkexec, which may ask for a password, so the caller has to be ready to
// wait. The text goes to a shell; the values put into it are ints and the program's own paths.
std::string snap_command(Snap_Op op, int arg) {
    switch (op) {
        case Snap_Op::Take:
            return "pkexec snapper -c root create --description 'Taken by you' --cleanup-algorithm number";
        case Snap_Op::Delete:
            return std::format("pkexec snapper -c root delete {}", arg);
        case Snap_Op::Roll_Back:
            return std::format("pkexec {} {} --apply", prefix::libexec(prefix::rollback), arg);
        case Snap_Op::Keep:
            // Both limits get the same number, which is why snap_keep_of can read one and skip the
            // other.
            return std::format("pkexec snapper -c root set-config NUMBER_LIMIT={} NUMBER_LIMIT_IMPORTANT={}", arg, arg);
        case Snap_Op::Before_Updates:
            // The marker file means "no snapshot before updates", so switching on removes it and
            // switching off creates it, empty, along with its directory if needed.
            if (arg) return std::format("pkexec rm -f {}", no_apt_snapshot_marker);
            return std::format("pkexec sh -c 'mkdir -p /etc/tanvo && : > {}'", no_apt_snapshot_marker);
    }
    return {};
}

void snapshots_load(veska::Job& job) {
    std::vector<Snapshot> list = snap_parse_list(capture("snapper --jsonout -c root list 2>/dev/null"));
    int keep = snap_keep_of(capture("snapper -c root get-config 2>/dev/null"));
    // Only the marker's existence counts, not its content: no file means snapshots before updates
    // are on.
    bool apt = ::access(std::string(no_apt_snapshot_marker).c_str(), F_OK) != 0;
    veska::job_post(job, Msg{Snap_Loaded{carry(std::move(list)), keep, apt}});
}

void snap_work(veska::Job& job) {
    auto ask = job_input<Snap_Job>(job);
    if (!ask) return;
    bool ok = run_wait(snap_command(ask->op, ask->arg));
    // The text is picked by the operation's enum value, so done_texts must stay in the order of
    // Snap_Op.
    veska::job_post(job, Msg{Snap_Done{ok, done_texts[std::size_t(ask->op)], ask->op == Snap_Op::Roll_Back}});
}

void snap_reboot_work(veska::Job&) {
    if (!run_wait(reboot_command)) std::fputs("tanvo-settings: logind didn't restart the machine\n", stderr);
}

// The one way into an operation. It does nothing while another runs or where snapshots aren't
// possible; otherwise the pane is marked busy before the job starts, so a second click can't start
// another.
Cmd snap_run(State& s, Snap_Op op, int arg) {
    Snapshots_Pane& p = s.snapshots;
    if (p.snap_busy || !p.snap_possible) return {};
    p.snap_busy = true;
    p.snap_note.clear();
    return veska::job<Msg>(snap_work, Snap_Job{op, arg}, {});
}

Cmd snapshots_update(State& s, Msg& m) {
    Snapshots_Pane& p = s.snapshots;
    // Reads everything again instead of patching the list, so the pane shows what snapper reports.
    auto reload = [&]() -> Cmd { return p.snap_possible ? veska::job<Msg>(snapshots_load, nullptr, {}) : Cmd{}; };
    switch (m.kind()) {
        case Msg_Kind::Snap_Loaded: {
            const Snap_Loaded& l = std::get<Snap_Loaded>(m);
            // If the message no longer carries a list, the pane gets an empty one.
            p.snap_list = take_carried<std::vector<Snapshot>>(l.list).value_or(std::vector<Snapshot>{});
            p.snap_keep = l.keep;
            p.snap_apt = l.apt;
            p.snap_listed = true;
            p.snap_busy = false;
            return {};
        }
        case Msg_Kind::Snap_Refresh:
            return reload();
        case Msg_Kind::Snap_Take:
            return snap_run(s, Snap_Op::Take, 0);
        case Msg_Kind::Snap_Drop:
            return snap_run(s, Snap_Op::Delete, std::get<Snap_Drop>(m).num);
        case Msg_Kind::Snap_Ask:
            p.snap_ask = std::get<Snap_Ask>(m).num;
            return {};
        case Msg_Kind::Snap_Roll:
            // The question closes whether or not snap_run accepts the operation.
            p.snap_ask = 0;
            return snap_run(s, Snap_Op::Roll_Back, std::get<Snap_Roll>(m).num);
        case Msg_Kind::Snap_Keep: {
            // As unsigned, a negative index becomes a very large one, so a single comparison
            // rejects both ends.
            auto index = unsigned(std::get<Snap_Keep>(m).index);
            if (index >= KEEP_CHOICES.size()) return {};
            return snap_run(s, Snap_Op::Keep, KEEP_CHOICES[index]);
        }
        case Msg_Kind::Snap_Apt:
            return snap_run(s, Snap_Op::Before_Updates, std::get<Snap_Apt>(m).on ? 1 : 0);
        case Msg_Kind::Snap_Restart:
            switch (std::get<Snap_Restart>(m).step) {
                case Restart_Step::Ask:
                    // The question opens only once a rollback has succeeded; before that, asking
                    // leaves it closed.
                    p.snap_restart_ask = p.snap_rolled;
                    return {};
                case Restart_Step::Cancel:
                    p.snap_restart_ask = false;
                    return {};
                case Restart_Step::Confirm:
                    // Confirming counts only while the question is open. It is closed before the
                    // job starts, so a second confirm does nothing.
                    if (!p.snap_restart_ask) return {};
                    p.snap_restart_ask = false;
                    return veska::job<Msg>(snap_reboot_work, nullptr, {});
            }
            return {};
        case Msg_Kind::Snap_Done: {
            const Snap_Done& d = std::get<Snap_Done>(m);
            p.snap_busy = false;
            // Only ever set here, never cleared, so a later operation that fails or isn't a
            // rollback doesn't take the restart offer away.
            if (d.ok && d.rolled) p.snap_rolled = true;
            p.snap_note = d.ok ? std::string(d.what) : std::string("That didn't work. Nothing has changed.");
            return reload();
        }
        default:
            return {};
    }
}

void snapshots_flush(State&) {}

}  // namespace veska_settings
