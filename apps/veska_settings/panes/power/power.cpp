// The Power pane: power.conf's left-alone keys read and written, the daemon's battery and
// power profiles read while the pane is shown, and the pane's rows.
#include <algorithm>
#include <format>

#include "apps/conf/conf.hpp"
#include "apps/shellipc/shellipc.hpp"
#include "apps/veska_settings/settings.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/widgets.hpp"

namespace poweripc {

// Asks for all the properties in one call and then picks them out by name, so the fields come from
// the same reply. Without a reply the defaults go back, with ok false.
Power read() {
    Power pw;
    auto props = shellipc::get_all("org.tanvo.Shell1.Power");
    if (!props) return pw;
    auto p = [&](std::string_view name) { return shellipc::property(*props, name); };
    // Takes only a 64-bit integer. A missing property or one of another type gives 0, which
    // battery_text takes as an unknown time and leaves out.
    auto seconds = [](const dbus::Value* v) {
        const std::int64_t* x = v ? dbus::as<std::int64_t>(*v) : nullptr;
        return x ? *x : 0;
    };
    // Set once the reply is in. It says that the service answered, not that each property was
    // there: those missing are dealt with one by one below.
    pw.ok = true;
    pw.present = shellipc::flag(p("BatteryPresent"));
    pw.on_battery = shellipc::flag(p("OnBattery"));
    // The lookup may give null, so it is tested before its value is read. A missing percentage, or
    // one that isn't a double, becomes 0.
    const double* pct = p("Percentage") ? dbus::as<double>(*p("Percentage")) : nullptr;
    pw.percentage = pct ? *pct : 0;
    pw.state = shellipc::text(p("BatteryState"));
    pw.warning = shellipc::text(p("BatteryWarning"));
    pw.to_empty = seconds(p("TimeToEmpty"));
    pw.to_full = seconds(p("TimeToFull"));
    pw.profile = shellipc::text(p("Profile"));
    pw.profiles = shellipc::strings(p("Profiles"));
    pw.degraded = shellipc::text(p("ProfileDegraded"));
    pw.can_suspend = shellipc::flag(p("CanSuspend"));
    pw.can_hibernate = shellipc::flag(p("CanHibernate"));
    return pw;
}

}  // namespace poweripc

namespace veska_settings {

namespace {

// Indexed by the pane's lid value, so the order must stay 0 suspend, 1 lock, 2 ignore. power_load
// turns the words back into the same numbers.
constexpr std::string_view LID_WORDS[] = {"suspend", "lock", "ignore"};
// These must be the same keys that power_save writes in its block; a key added to one has to be
// added to the other.
const std::vector<std::string_view> POWER_KEYS = {"dpms_timeout",      "lock_timeout", "suspend_timeout",
                                                  "lock_before_sleep", "lid_action",   "battery_low"};

// Handed to the read loop with each answer and each poll, so that the loop knows whether the pane
// is still in front.
bool power_shown(const State& s) {
    return s.pane == Pane::Power;
}

// Seconds as power.conf holds them, in whole minutes: a part of a minute is one.
int minutes_of(std::string_view value) {
    // Text that isn't a number, zero and negative values all mean never. From 1 to 59 seconds
    // gives 1, since rounding down to 0 would turn a short timeout into none. Above that, part
    // minutes are dropped: 150 seconds gives 2. The cap keeps the later multiplication by 60
    // within an int.
    auto n = whole_number(value);
    if (!n || *n <= 0) return 0;
    if (*n < 60) return 1;
    return int(std::min<long long>(*n / 60, 1'000'000));
}

void power_save(const std::string& dir, const Power_Pane& p) {
    // Writes all six settings whichever one changed, so the pane must have been loaded first, or
    // defaults would replace the user's values. Times go back as whole minutes: 90 seconds in the
    // file is read as 1 minute and saved as 60.
    std::string block = std::format(
        "dpms_timeout = {}\nlock_timeout = {}\nsuspend_timeout = {}\nlock_before_sleep = {}\nlid_action = {}\n"
        "battery_low = {}\n",
        p.screen_off * 60, p.lock_after * 60, p.sleep_after * 60, p.lock_sleep ? "true" : "false",
        LID_WORDS[std::size_t(std::clamp(p.lid, 0, 2))], p.batt_low);
    (void)conf::replace_keys(dir + "/power.conf", POWER_KEYS, block);
}

}  // namespace

// Puts the defaults in first, so a key that is missing from the file keeps its default, and a
// second load doesn't leave values from the one before.
void power_load(State& s) {
    Power_Pane& p = s.power;
    p.screen_off = p.lock_after = p.sleep_after = 0;
    p.lock_sleep = true;
    p.lid = 0;
    p.batt_low = 15;
    conf::Settings file = conf::read_all(s.conf_dir + "/power.conf");
    // Returns a pointer into the settings read above, or null when the key is missing. It is good
    // only while that local object lives.
    auto at = [&](std::string_view key) -> const std::string* {
        auto it = file.find(key);
        return it == file.end() ? nullptr : &it->second;
    };
    if (auto* v = at("dpms_timeout")) p.screen_off = minutes_of(*v);
    if (auto* v = at("lock_timeout")) p.lock_after = minutes_of(*v);
    if (auto* v = at("suspend_timeout")) p.sleep_after = minutes_of(*v);
    if (auto* v = at("lock_before_sleep")) p.lock_sleep = conf::boolean(*v).value_or(false);
    // "nothing" is accepted as another word for "ignore", and the next save writes it as "ignore".
    // Any word not listed here, "suspend" included, means sleep.
    if (auto* v = at("lid_action")) p.lid = *v == "lock" ? 1 : (*v == "ignore" || *v == "nothing") ? 2 : 0;
    // Text that isn't a number leaves the default of 15, and numbers are held to a percentage: 150
    // becomes 100.
    if (auto* v = at("battery_low"))
        if (auto n = whole_number(*v)) p.batt_low = int(std::clamp<long long>(*n, 0, 100));
    p.loaded = true;
}

Cmd power_start(State& s) {
    return read_enter(s.power.reads, power_read_job);
}

// The read waits for the service, so it is done in a job and not while the view is drawn. The
// generation travels with the reading, so that power_update can match the answer to the read loop
// it belongs to.
void power_read_job(veska::Job& job) {
    int gen = job_gen(job);
    veska::job_post(job, Msg{Power_Read{carry(poweripc::read()), gen}});
}

void power_profile_job(veska::Job& job) {
    if (auto name = job_input<std::string>(job)) shellipc::call("org.tanvo.Shell1.Power", "SetProfile", {dbus::Value(*name)});
}

// Readings and polls keep the loop going, a setting is stored and written out at once, and a
// profile choice is shown first and then sent to the service by a job.
Cmd power_update(State& s, Msg& m) {
    Power_Pane& p = s.power;
    switch (m.kind()) {
        case Msg_Kind::Power_Read: {
            auto& r = std::get<Power_Read>(m);
            // Taken out before the generation is checked, so a reading that turns out to be
            // unwanted is still collected and then dropped here.
            auto snap = take_carried<poweripc::Power>(r.snap);
            Cmd next;
            // read_answered has to come first in this condition, as it also fills in the command
            // to return. With the test of snap in front, an empty reading would skip it and lose
            // the next step of the loop.
            if (read_answered<Power_Poll>(p.reads, r.gen, power_shown(s), power_read_job, power_every_ms, next) && snap)
                p.snap = std::move(*snap);
            return next;
        }
        case Msg_Kind::Power_Poll:
            return read_poll(p.reads, std::get<Power_Poll>(m).gen, power_shown(s), power_read_job);
        case Msg_Kind::Power_Set: {
            auto& set = std::get<Power_Set>(m);
            // The value is a position among the choices for most fields, not minutes or percent.
            // Negative ones become 0 here, and each case below holds the upper end to its own
            // table.
            int v = std::max(set.value, 0);
            switch (set.field) {
                case Power_Field::Screen_Off:
                    // 7 is the last index of POWER_MINUTES. Choice 6 stores 30 minutes, and
                    // anything above 7 counts as 60.
                    p.screen_off = POWER_MINUTES[std::size_t(std::min(v, 7))];
                    break;
                case Power_Field::Lock_After:
                    p.lock_after = POWER_MINUTES[std::size_t(std::min(v, 7))];
                    break;
                case Power_Field::Sleep_After:
                    p.sleep_after = POWER_MINUTES[std::size_t(std::min(v, 7))];
                    break;
                case Power_Field::Lock_Sleep:
                    p.lock_sleep = v != 0;
                    break;
                case Power_Field::Lid:
                    // The lid's choices are numbered as the field itself, so the value is stored
                    // without a table.
                    p.lid = std::min(v, 2);
                    break;
                case Power_Field::Batt_Low:
                    p.batt_low = POWER_WARN[std::size_t(std::min(v, 4))];
                    break;
            }
            // The file must be written before tanvo-idle is started, since that is where it finds
            // the new values.
            power_save(s.conf_dir, p);
            run_detached("tanvo-idle");
            return {};
        }
        case Msg_Kind::Power_Profile: {
            int i = std::get<Power_Profile>(m).index;
            // The index belongs to the list as it was drawn. A reading that arrived since may have
            // shortened or emptied it, so an index out of range is ignored.
            if (i < 0 || std::size_t(i) >= p.snap.profiles.size()) return {};
            // Changed before the service has answered, so the control moves at once. The next
            // accepted reading replaces the whole snapshot, and a choice the service didn't take
            // then goes back to the real profile.
            p.snap.profile = p.snap.profiles[std::size_t(i)];
            return veska::job<Msg>(power_profile_job, p.snap.profile, {});
        }
        default:
            return {};
    }
}

void power_flush(State&) {}

// With no input devices in the state, the answer is no, and the lid row is left out.
bool power_lid_shown(const State& s) {
    return has_lid_switch(s.devices.inputs);
}

// Rounds to the nearest minute by adding 30 before dividing: 29 seconds is "under a minute", while
// 30 gives "1 minute".
std::string power_duration(std::int64_t seconds) {
    if (seconds + 30 < 60) return "under a minute";
    std::int64_t m = (seconds + 30) / 60;
    auto plural = [](std::int64_t n) { return n == 1 ? "" : "s"; };
    // From 3570 seconds the rounded value reaches 60, so it has to go on to the hours. 3569 gives
    // "59 minutes" and 3570 gives "1 hour", not "60 minutes".
    if (seconds < 3570) return std::format("{} minute{}", m, plural(m));
    std::int64_t h = m / 60, r = m % 60;
    if (r == 0) return std::format("{} hour{}", h, plural(h));
    return std::format("{} hour{} {} minute{}", h, plural(h), r, plural(r));
}

std::string power_time_word(int minutes) {
    if (minutes <= 0) return "no time at all";
    if (minutes == 1) return "a minute";
    if (minutes == 60) return "an hour";
    return std::format("{} minutes", minutes);
}

// ---- the view ----

namespace {

using veska::Text_Role;
using veska::Ui;
using Labels = std::span<const std::string_view>;

// Matches POWER_MINUTES entry by entry, as the chosen label's index is what power_update looks up
// there. Change both together.
constexpr std::string_view MINUTE_LABELS[] = {"Never",      "1 minute",   "2 minutes",  "5 minutes",
                                              "10 minutes", "15 minutes", "30 minutes", "an hour"};
// Goes with POWER_WARN in the same way: index 3 is "15%" here and 15 there.
constexpr std::string_view WARN_LABELS[] = {"Never", "5%", "10%", "15%", "20%"};
constexpr std::string_view LID_LABELS[] = {"Sleep", "Lock the screen", "Do nothing"};

// One handler serves several controls: the tag says which field the control stands for, and the
// value is the index of the choice.
Msg power_choice(const veska::Ev<std::int64_t>& ev) {
    return Msg{Power_Set{Power_Field(ev.tag), int(ev.value)}};
}
Msg power_toggle(const veska::Ev<bool>& ev) {
    return Msg{Power_Set{Power_Field(ev.tag), ev.value ? 1 : 0}};
}
Msg pow_profile(const veska::Ev<std::int64_t>& ev) {
    return Msg{Power_Profile{int(ev.value)}};
}

// A name that isn't known is shown as the service gives it. What comes back may then point into
// the caller's string, so that string must outlive the label.
std::string_view profile_label(std::string_view name) {
    if (name == "balanced") return "Balanced";
    if (name == "power-saver") return "Battery saver";
    if (name == "performance") return "Performance";
    return name;
}

void minutes_select(const State& s, Ui& ui, int key, std::string_view title, std::string_view desc, int value,
                    Power_Field f) {
    row_open(s, ui, key, title, desc);
    // A time edited by hand in the file, such as 7 minutes, needn't be among the choices, so
    // nearest supplies the index to show. Drawing doesn't alter the stored value.
    veska::select(ui, nearest(POWER_MINUTES, value), MINUTE_LABELS, veska::handler_fn(power_choice),
                  {.label = title, .tag = std::uint64_t(f)});
    veska::end(ui);
}

std::string battery_text(const poweripc::Power& b) {
    // Adding a half rounds to the nearest whole percent, so 79.6 shows as 80. The headline in
    // power_view rounds the same way and has to agree with this text.
    int pct = int(b.percentage + 0.5);
    if (!b.ok) return "The power service isn't running, so there's nothing to show.";
    if (b.state == "full") return "Charged.";
    if (b.state == "discharging")
        return b.to_empty < 1 ? std::format("{}%, on battery.", pct)
                              : std::format("{}%, about {} left.", pct, power_duration(b.to_empty));
    if (b.state == "charging")
        return b.to_full < 1 ? std::format("{}%, charging.", pct)
                             : std::format("{}%, charging — full in {}.", pct, power_duration(b.to_full));
    return std::format("{}%.", pct);
}

// A reason for holding performance back comes before the profile's own description. Both an empty
// reason and "none" mean that nothing is held back.
std::string_view mode_text(const poweripc::Power& b) {
    if (b.degraded == "high-operating-temperature") return "Performance is held back while the machine is hot.";
    if (b.degraded == "lap-detected") return "Performance is held back while the machine is on your lap.";
    if (!b.degraded.empty() && b.degraded != "none") return "Performance is held back at the moment.";
    if (b.profile == "power-saver") return "Quieter and cooler, and slower with it. The battery lasts longer.";
    if (b.profile == "performance") return "As fast as the machine goes. Warmer, louder, and harder on the battery.";
    return "The usual balance of speed and battery.";
}

std::string lock_text(const Power_Pane& p) {
    if (p.lock_after == 0) return "The screen never locks itself. It still locks when you ask it to.";
    // Holds only when the screen goes off before it locks. With 5 and 15 minutes, it reads "after
    // 5 minutes, and locks 10 minutes later". A screen that stays on, or goes off at the same time
    // or later, gets the plain sentence below.
    if (p.screen_off >= 1 && p.screen_off < p.lock_after)
        return std::format("The screen goes off first, after {}, and locks {} later.", power_time_word(p.screen_off),
                           power_time_word(p.lock_after - p.screen_off));
    return std::format("Left alone for {}, the screen locks and asks for your password.", power_time_word(p.lock_after));
}

}  // namespace

void power_view(State& s, Ui& ui) {
    // Loading here, before anything is drawn, also means that a choice made in this view is saved
    // on top of the file's values and not the defaults.
    if (!s.power.loaded) power_load(s);
    const Power_Pane& p = s.power;
    const poweripc::Power& b = p.snap;
    // The snapshot is empty until the first reading arrives, and again after one that failed, so
    // this section and the power mode below come and go with the readings.
    if (b.present) {
        section_open(ui, "Battery", 1);
        row_open(s, ui, 1701, "Battery", battery_text(b));
        veska::text(ui, std::format("{}%", int(b.percentage + 0.5)), {.role = Text_Role::Headline});
        veska::end(ui);
        row_open(s, ui, 1702, "Warn me at", "A notification while there is still time to find a charger.");
        veska::segmented(ui, nearest(POWER_WARN, p.batt_low), WARN_LABELS, veska::handler_fn(power_choice),
                         {.label = "Warn me at", .tag = std::uint64_t(Power_Field::Batt_Low)});
        veska::end(ui);
        veska::end(ui);
        veska::end(ui);
    }
    if (!b.profiles.empty()) {
        section_open(ui, "Power mode", 2);
        row_open(s, ui, 1703, "How hard the machine works", mode_text(b));
        std::vector<std::string_view> labels;
        // Stays at the first choice if the current profile isn't in the list.
        int chosen = 0;
        for (std::size_t i = 0; i < b.profiles.size(); ++i) {
            labels.push_back(profile_label(b.profiles[i]));
            if (b.profiles[i] == b.profile) chosen = int(i);
        }
        veska::segmented(ui, chosen, labels, veska::handler_fn(pow_profile), {.label = "How hard the machine works"});
        veska::end(ui);
        veska::end(ui);
        veska::end(ui);
    }
    section_open(ui, "Left alone", 3);
    minutes_select(s, ui, 1711, "Turn the screen off after",
                   "The screen goes dark to save power. Moving the mouse brings it back.", p.screen_off,
                   Power_Field::Screen_Off);
    minutes_select(s, ui, 1712, "Lock the screen after", lock_text(p), p.lock_after, Power_Field::Lock_After);
    // The sleep rows are hidden when the machine can't suspend, but their values remain in the
    // pane and are still written by power_save.
    if (b.can_suspend) {
        minutes_select(s, ui, 1713, "Sleep after",
                       "The machine sleeps, keeping what's open. Anything holding sleep off is waited for first.",
                       p.sleep_after, Power_Field::Sleep_After);
        row_open(s, ui, 1714, "Lock when it sleeps",
                 "So a machine that woke up in somebody else's hands asks for your password.");
        veska::toggle(ui, p.lock_sleep, "Lock when it sleeps", veska::handler_fn(power_toggle),
                      {.hide_label = true, .tag = std::uint64_t(Power_Field::Lock_Sleep)});
        veska::end(ui);
    }
    if (power_lid_shown(s)) {
        std::string_view desc =
            p.lid == 1   ? "The screen locks and the machine keeps running."
            : p.lid == 2 ? "Nothing happens — useful with an external screen, or while something is downloading."
                         : "The machine sleeps. Anything holding sleep off (a file still copying) is waited for first.";
        row_open(s, ui, 1715, "When the lid is closed", desc);
        veska::select(ui, p.lid, LID_LABELS, veska::handler_fn(power_choice),
                      {.label = "When the lid is closed", .tag = std::uint64_t(Power_Field::Lid)});
        veska::end(ui);
    }
    veska::end(ui);
    veska::end(ui);
}

}  // namespace veska_settings
