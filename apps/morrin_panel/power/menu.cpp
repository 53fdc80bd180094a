// The power menu's actions: what blocks them (logind's inhibitors), the confirmation
// steps and the command lines.
#include <sys/stat.h>

#include <algorithm>

#include "apps/json/json.hpp"
#include "apps/morrin_panel/core/lists.hpp"
#include "apps/morrin_panel/power/power.hpp"
#include "sys/spawn/spawn.hpp"
#include "wl/process.hpp"
#include "wl/wl.hpp"

namespace morrin_panel {

namespace {

// Carries out power actions by number, putting a question first when the action ends the session
// or when logind lists a blocker for it. power_select and run_power gather the blockers from
// busctl's JSON. In p.power, confirm holds the action being asked about and checked the one the
// blockers belong to; run_power compares both with its action to decide whether to ask logind
// again. Agreeing while blockers are listed runs the command past the inhibitors.
constexpr std::string_view list_inhibitors =
    "timeout 2 busctl --system --json=short call org.freedesktop.login1 /org/freedesktop/login1 "
    "org.freedesktop.login1.Manager ListInhibitors 2>/dev/null";

// An index past the end or a value that isn't a string gives an empty view. The view points into
// the JSON document and must not outlive it.
std::string_view str_at(yyjson_val* arr, std::size_t i) {
    yyjson_val* v = yyjson_arr_get(arr, i);
    return yyjson_is_str(v) ? std::string_view(yyjson_get_str(v), yyjson_get_len(v)) : std::string_view();
}

// Compares whole parts, not substrings: "sleep:shutdown" fails on "sleep", drops it with its colon
// and matches "shutdown", while "handle-suspend-key" does not match "suspend".
bool names_kind(std::string_view what, std::string_view kind) {
    while (true) {
        std::size_t colon = what.find(':');
        if (what.substr(0, colon) == kind) return true;
        if (colon == std::string_view::npos) return false;
        what.remove_prefix(colon + 1);
    }
}

// A list gathered for another action doesn't count as agreement to this one.
bool goes_ahead_anyway(const Panel& p, int action) {
    return p.power.checked == action && !p.power.blockers.empty();
}

}  // namespace

std::string_view power_label(int action) {
    switch (action) {
        case Power_Lock:
            return "Lock";
        case Power_Log_Out:
            return "Log out";
        case Power_Reboot:
            return "Reboot";
        case Power_Shut_Down:
            return "Shut down";
        default:
            return "Suspend";
    }
}

std::string_view power_inhibitor_kind(int action) {
    if (action == Power_Suspend) return "sleep";
    // Relies on log out, reboot and shut down being consecutive in Power_Action.
    if (action >= Power_Log_Out && action <= Power_Shut_Down) return "shutdown";
    return {};
}

std::vector<std::string> blockers_in(std::string_view busctl_json, std::string_view kind) {
    std::vector<std::string> out;
    if (kind.empty() || !json::nesting_within(busctl_json, 8)) return out;
    json::Doc doc(busctl_json);
    yyjson_val* data = yyjson_obj_get(doc.root(), "data");
    // The reply's single result is itself the array of inhibitors, so it sits one level inside
    // "data". yyjson's getters accept null, so a missing key ends at the array test below.
    yyjson_val* list = yyjson_arr_get_first(data);
    if (!yyjson_is_arr(list)) return out;
    std::size_t i, n;
    yyjson_val* inh;
    yyjson_arr_foreach(list, i, n, inh) {
        if (!yyjson_is_arr(inh) || yyjson_arr_size(inh) < 4) continue;
        std::string_view what = str_at(inh, 0), who = str_at(inh, 1), why = str_at(inh, 2), mode = str_at(inh, 3);
        // Other modes, such as "delay", only postpone the action and are not listed.
        if (mode != "block" || !names_kind(what, kind)) continue;
        std::string label = why.empty() ? std::string(who) : std::string(who) + ": " + std::string(why);
        if (std::ranges::find(out, label) == out.end()) out.push_back(std::move(label));
    }
    return out;
}

std::string power_command(int action, bool anyway) {
    std::string past = anyway ? " --ignore-inhibitors" : "";
    // loginctl runs only if systemctl fails, and both get the same flag.
    auto both = [&](std::string_view verb) {
        return "systemctl " + std::string(verb) + past + " || loginctl " + std::string(verb) + past;
    };
    switch (action) {
        case Power_Lock:
            return "tanvo-lock";  // the compositor hides the session at once, logind or none
        case Power_Suspend:
            return both("suspend");
        case Power_Reboot:
            return both("reboot");
        case Power_Shut_Down:
            return both("poweroff");
        default:
            return {};
    }
}

void open_power(Panel& p) {
    close_popups(p, Popup::Power);
    p.power_open = true;
    p.power.confirm = p.power.drawn = 0;
    p.power.asked_alone = false;
    p.power.blockers.clear();
}

void close_power(Panel& p) {
    p.power_open = false;
    p.power.confirm = p.power.drawn = 0;
    p.power.blockers.clear();
}

void power_gather_blockers(Panel& p, int action) {
    p.power.blockers.clear();
    // Set before the early return, so an action without an inhibitor kind also counts as checked.
    p.power.checked = action;
    std::string_view kind = power_inhibitor_kind(action);
    if (kind.empty()) return;
    // The caller waits here; the 3 s limit leaves room for the command's own 2 s timeout. No
    // answer gives an empty list, the same as no blockers.
    p.power.blockers = blockers_in(wl::tq_popen(list_inhibitors, 16384, std::chrono::seconds(3)), kind);
}

void power_select(Panel& p, int action) {
    p.power.asked_alone = false;
    power_gather_blockers(p, action);
    // Lock and suspend run at once unless something blocks them; the other three wait for a
    // go-ahead.
    if ((action >= Power_Log_Out && action <= Power_Shut_Down) || !p.power.blockers.empty())
        p.power.confirm = action;
    else
        run_power(p, action);
}

void ask_power(Panel& p, int action) {
    if (p.power_open && p.power.confirm == action) {
        close_power(p);
        return;
    }
    open_power(p);
    power_select(p, action);
    // Set last, because open_power and power_select both clear it.
    p.power.asked_alone = true;
}

void run_power(Panel& p, int action) {
    if (action == Power_None) return;
    bool anyway = goes_ahead_anyway(p, action);
    // Asks logind if this action was not the last one checked, or if its question was up without
    // blockers, since one may have appeared meanwhile. Agreeing to a reboot can thus bring the
    // question back with a name on it; agreeing again takes the anyway path.
    if (!anyway && action >= Power_Suspend && action <= Power_Shut_Down &&
        (p.power.checked != action || p.power.confirm == action)) {
        power_gather_blockers(p, action);
        if (!p.power.blockers.empty()) {
            // Moved out first because open_power clears the list.
            std::vector<std::string> found = std::move(p.power.blockers);
            close_launcher(p);
            open_power(p);
            p.power.blockers = std::move(found);
            p.power.checked = p.power.confirm = action;
            p.power.asked_alone = true;
            return;
        }
    }
    // Tested before the dry run, so logging out is real even then.
    if (action == Power_Log_Out) {
        comp_cmd(p, "exit");
    } else if (p.power.dryrun) {
        // The range test matters because power_label calls unknown numbers "Suspend".
        if (action >= Power_Lock && action <= Power_Shut_Down)
            wl::spawn("notify-send 'Tanvo Power' " +
                      spawn::sh_quote(std::string(power_label(action)) + (anyway ? " anyway" : "") + " (dry-run)"));
    } else {
        wl::spawn(power_command(action, anyway));
    }
    p.power_open = false;
    p.power.confirm = p.power.drawn = 0;
    p.power.blockers.clear();
    // Forgets the check, so the next run of the same action asks logind again.
    p.power.checked = 0;
}

std::vector<int> power_tiles(Panel& p) {
    // Looked up once and kept for as long as the panel state lives.
    if (p.power.live < 0) {
        struct stat st{};
        p.power.live = ::stat("/run/live", &st) == 0 ? 1 : 0;
    }
    if (p.power.live) return {Power_Log_Out, Power_Reboot, Power_Shut_Down};
    return {Power_Lock, Power_Suspend, Power_Log_Out, Power_Reboot, Power_Shut_Down};
}

}  // namespace morrin_panel
