// The System pane's state and messages: the machine read once on entry and its clock while
// shown, the language, zone and network time changed through pkexec, and the facts copied.
#include <algorithm>
#include <cstdio>
#include <format>

#include "apps/conf/conf.hpp"
#include "sys/files/small_file.hpp"
#include "apps/veska_settings/settings.hpp"
#include "sys/procfs/procfs.hpp"
#include "ostel/ucd/ucd.hpp"

namespace veska_settings {

namespace {

using conf::trim;

// The read's generation and whether it reads the whole machine travel in its data.
Cmd read_cmd(System_Pane& p, bool whole) {
    // Set here and not in the job, so that a Sys_Poll which comes before the job has answered
    // already finds a read under way and starts no second one.
    p.sys_reading = true;
    // Both values go in one number: generation 3 is sent as 7 for a whole read and as 6 for a
    // clock read. `system_read_job` takes them apart again by halving, so the two have to change
    // together.
    return veska::job<Msg>(system_read_job, gen_data(p.system.gen * 2 + (whole ? 1 : 0)), {});
}

// The command is a line for the shell, so a caller must quote text that comes from a list. The
// answer is Sys_Asked, and the callers set the new value in the State without waiting for it.
Cmd ask(std::string command) {
    return veska::job<Msg>(system_ask_job, std::move(command), {});
}

// The entry of the chooser's filtered list at `index`, or none.
std::optional<std::string> filtered_at(const std::vector<std::string>& list, const veska::Text& filter, int index) {
    // The index counts the rows left by the filter, not those of the full list, so the filter must
    // still be the text the rows were drawn with. The kept entries are views into `list`; the
    // result is a copy and stays good when the list is replaced.
    auto all = string_views(list);
    auto kept = matching(all, veska::text_view(filter));
    // The sign is checked before the cast, which would turn a negative index into a huge one. An
    // empty result tells the caller to change nothing.
    if (index < 0 || std::size_t(index) >= kept.size()) return std::nullopt;
    return std::string(kept[std::size_t(index)]);
}

// Keyed by the part of a locale before the "_". nb and nn share one name, so it's the code and not
// the name that tells them apart.
constexpr std::pair<std::string_view, std::string_view> LANGUAGES[] = {
    {"en", "English"},    {"de", "German"},     {"fr", "French"},     {"es", "Spanish"},   {"it", "Italian"},
    {"pt", "Portuguese"}, {"nl", "Dutch"},      {"da", "Danish"},     {"sv", "Swedish"},   {"nb", "Norwegian"},
    {"nn", "Norwegian"},  {"fi", "Finnish"},    {"pl", "Polish"},     {"cs", "Czech"},     {"sk", "Slovak"},
    {"hu", "Hungarian"},  {"ro", "Romanian"},   {"el", "Greek"},      {"tr", "Turkish"},   {"ru", "Russian"},
    {"uk", "Ukrainian"},  {"ja", "Japanese"},   {"zh", "Chinese"},    {"ko", "Korean"},    {"ar", "Arabic"},
    {"he", "Hebrew"},     {"hi", "Hindi"},      {"ga", "Irish"},      {"cy", "Welsh"},     {"is", "Icelandic"},
    {"ca", "Catalan"},    {"eu", "Basque"},     {"gl", "Galician"},   {"bg", "Bulgarian"}, {"hr", "Croatian"},
    {"sr", "Serbian"},    {"sl", "Slovenian"},  {"et", "Estonian"},   {"lv", "Latvian"},   {"lt", "Lithuanian"},
    {"th", "Thai"},       {"vi", "Vietnamese"}, {"id", "Indonesian"}, {"ms", "Malay"},     {"af", "Afrikaans"},
};
// Keyed by the part after the "_". A code that isn't in the table is shown as it is, so a missing
// row costs a readable name and nothing more.
constexpr std::pair<std::string_view, std::string_view> REGIONS[] = {
    {"GB", "United Kingdom"}, {"US", "United States"}, {"IE", "Ireland"},      {"AU", "Australia"},
    {"NZ", "New Zealand"},    {"CA", "Canada"},        {"ZA", "South Africa"}, {"IN", "India"},
    {"DE", "Germany"},        {"AT", "Austria"},       {"CH", "Switzerland"},  {"FR", "France"},
    {"BE", "Belgium"},        {"ES", "Spain"},         {"MX", "Mexico"},       {"AR", "Argentina"},
    {"IT", "Italy"},          {"PT", "Portugal"},      {"BR", "Brazil"},       {"NL", "Netherlands"},
    {"DK", "Denmark"},        {"SE", "Sweden"},        {"NO", "Norway"},       {"FI", "Finland"},
    {"PL", "Poland"},         {"CZ", "Czechia"},       {"SK", "Slovakia"},     {"HU", "Hungary"},
    {"RO", "Romania"},        {"GR", "Greece"},        {"TR", "Türkiye"},      {"RU", "Russia"},
    {"UA", "Ukraine"},        {"JP", "Japan"},         {"CN", "China"},        {"TW", "Taiwan"},
    {"HK", "Hong Kong"},      {"KR", "South Korea"},   {"IL", "Israel"},       {"IS", "Iceland"},
};

template <std::size_t N>
std::string_view look_up(const std::pair<std::string_view, std::string_view> (&table)[N], std::string_view code) {
    for (const auto& [c, name] : table)
        if (c == code) return name;
    // Falls back to the caller's own text. The result is then a view into that text and is good
    // for as long as it is, which is why the label functions copy it into a string.
    return code;
}

}  // namespace

// From "System Locale: LANG=en_GB.UTF-8" it gives "en_GB.UTF-8". LANG may stand after other
// settings on that line, parted by commas. With no such line, or no LANG on it, the result is
// empty.
std::string language_of_status(std::string_view status) {
    std::string out;
    bool found = false;
    each_line(status, [&](std::string_view line) {
        line = trim(line);
        // A return inside this function ends the current line and not the walk over the lines, so
        // `found` is what keeps later ones from being read.
        if (found || !line.starts_with("System Locale:")) return;
        found = true;
        std::string_view rest = trim(line.substr(14));
        while (true) {
            std::size_t comma = rest.find(',');
            // Without a comma the length is npos and the piece is all that is left, so the last
            // setting needs no case of its own.
            std::string_view piece = trim(rest.substr(0, comma));
            if (piece.starts_with("LANG=")) {
                out = std::string(trim(piece.substr(5)));
                return;
            }
            if (comma == std::string_view::npos) return;
            rest.remove_prefix(comma + 1);
        }
    });
    return out;
}

void time_of_show(std::string_view show, System& out) {
    // Both are reset first: a key that the output lacks then reads as no zone or as off, not as
    // what was there before.
    out.zone.clear();
    out.ntp = false;
    each_line(show, [&](std::string_view line) {
        line = trim(line);
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos || eq == 0) return;
        // The whole key is compared, so "NTPSynchronized=yes" isn't taken for "NTP=yes".
        std::string_view key = line.substr(0, eq), value = trim(line.substr(eq + 1));
        if (key == "Timezone") out.zone = std::string(value);
        if (key == "NTP") out.ntp = value == "yes";
    });
}

std::vector<std::string> locales_of_list(std::string_view list) {
    std::vector<std::string> out;
    each_line(list, [&](std::string_view line) {
        line = trim(line);
        // These two are compared with the whole line, so "C.UTF-8" isn't dropped here. The
        // encoding is then looked for in lower case, so that "UTF-8" and "utf-8" both pass.
        if (line.empty() || line == "C" || line == "POSIX") return;
        if (ostel::ucd::lower_case(line).find("utf-8") != std::string::npos) out.emplace_back(line);
    });
    return out;
}

// The quoted fields of a line are the class, the vendor and the device. "Acme Graphics, Inc. [AG]"
// is cut at the bracket and then at the comma, and "Chip 21 [Model 6800/6800 XT]" gives the name
// in its brackets up to the slash: "Acme Graphics Model 6800". Two cards are joined by " · ".
std::string graphics_of_lspci(std::string_view lines) {
    std::vector<std::string> results;
    each_line(lines, [&](std::string_view line) {
        std::vector<std::string_view> quoted;
        for (std::size_t a = line.find('"'); a != std::string_view::npos;) {
            std::size_t b = line.find('"', a + 1);
            // A quote without a partner ends the search, and the fields found up to there are used
            // if there are three.
            if (b == std::string_view::npos) break;
            quoted.push_back(line.substr(a + 1, b - a - 1));
            a = line.find('"', b + 1);
        }
        if (quoted.size() < 3) return;
        std::string_view vendor = quoted[1];
        if (std::size_t br = vendor.find('['); br != std::string_view::npos && br > 0)
            vendor = trim(vendor.substr(0, br));
        if (std::size_t c = vendor.find(','); c != std::string_view::npos && c > 0) vendor = trim(vendor.substr(0, c));
        std::string_view device = trim(quoted[2]);
        if (std::size_t br = device.find('['); br != std::string_view::npos) {
            std::string_view inner = device.substr(br + 1);
            // Without a closing bracket the rest of the text is taken. Empty brackets leave the
            // device's name as it was.
            inner = trim(inner.substr(0, inner.find(']')));
            if (!inner.empty()) device = inner;
        }
        if (std::size_t sl = device.find('/'); sl != std::string_view::npos && sl > 0)
            device = trim(device.substr(0, sl));
        results.emplace_back(trim(std::format("{} {}", vendor, device)));
    });
    std::string out;
    for (const std::string& r : results) out += (out.empty() ? "" : " · ") + r;
    return out;
}

// MemTotal is in kB, and dividing twice by 1000 and rounding makes 16266000 into "16 GB". Without
// that line the text is empty, and the fact is left out of the list.
std::string memory_of_meminfo(std::string_view meminfo) {
    auto kib = procfs::kib_of(meminfo, "MemTotal");
    return kib ? std::format("{:.0f} GB", double(*kib) / 1000 / 1000) : std::string();
}

// Takes the line end off a command's output. A value with nothing left adds no row, so a tool that
// isn't installed costs its own fact and not the others.
void about_add(std::vector<About_Fact>& facts, std::string_view title, std::string_view value) {
    value = ostel::ucd::trim_white_space(value);
    if (!value.empty()) facts.push_back({std::string(title), std::string(value)});
}

// The order of the calls is the order in which the facts are copied as text. It runs several
// programs one after another, so it belongs in the job and not in `system_update`.
std::vector<About_Fact> about_facts() {
    std::vector<About_Fact> facts;
    std::string desktop;
    each_line(files::read_small_file("/etc/os-release", conf::settings_file_max), [&](std::string_view line) {
        line = trim(line);
        // The first name that isn't empty wins. The 12 cut off below is the length of
        // "PRETTY_NAME=", and the quotes around the value go after it.
        if (!desktop.empty() || !line.starts_with("PRETTY_NAME=")) return;
        std::string_view v = trim(line.substr(12));
        while (v.starts_with('"')) v.remove_prefix(1);
        while (v.ends_with('"')) v.remove_suffix(1);
        desktop = std::string(v);
    });
    about_add(facts, "This desktop", desktop.empty() ? "Tanvo OS" : desktop);
    about_add(facts, "Version", capture("dpkg-query -W -f='${Version}' tanvo-desktop 2>/dev/null"));
    about_add(facts, "Linux", capture("uname -sr"));
    about_add(facts, "Processor", procfs::read_cpuinfo("model name").value_or(""));
    about_add(facts, "Memory", memory_of_meminfo(procfs::read_lines("/proc/meminfo").value_or("")));
    about_add(facts, "Graphics",
              graphics_of_lspci(capture("lspci -mm 2>/dev/null | grep -iE 'vga|3d controller' | head -2")));
    about_add(facts, "Disk", capture("findmnt -n -o FSTYPE,SIZE / 2>/dev/null"));
    about_add(facts, "Your settings", short_path(home_dir() + "/.config/tanvo"));
    return facts;
}

// "America/Argentina/Buenos_Aires" gives "Buenos Aires", and "UTC", which has no slash, stays
// whole. It's for showing; timedatectl is given the full name.
std::string zone_label(std::string_view zone) {
    std::string out(zone.substr(zone.rfind('/') == std::string_view::npos ? 0 : zone.rfind('/') + 1));
    std::ranges::replace(out, '_', ' ');
    return out;
}

// "en_GB.UTF-8" gives "English (United Kingdom)" and "de.UTF-8" gives "German". A dot or "_" in
// first place isn't taken as a divider, as nothing would be left before it.
std::string language_label(std::string_view locale) {
    std::size_t dot = locale.find('.');
    std::string_view part = dot == std::string_view::npos || dot == 0 ? locale : locale.substr(0, dot);
    std::size_t us = part.find('_');
    if (us != std::string_view::npos && us > 0)
        return std::format("{} ({})", look_up(LANGUAGES, part.substr(0, us)), look_up(REGIONS, part.substr(us + 1)));
    return std::string(look_up(LANGUAGES, part));
}

std::string about_text(const std::vector<About_Fact>& facts) {
    std::string out;
    for (const About_Fact& f : facts) out += std::format("{}: {}\n", f.title, f.value);
    return out;
}

Cmd system_start(State& s) {
    System_Pane& p = s.system;
    // The new number makes the answers and polls of an earlier visit stale, and `system_update`
    // drops them by it. The flag below can be cleared because this read is a whole one already.
    ++p.system.gen;
    p.sys_whole_next = false;
    return read_cmd(p, true);
}

// Works without the State: it fills a System of its own and hands that over in the message. A
// clock read leaves the language, the lists and the facts empty, so its receiver mustn't take
// those over.
void system_read_job(veska::Job& job) {
    const int gen = job_gen(job) / 2;
    const bool whole = job_gen(job) % 2 == 1;
    System snap;
    time_of_show(capture("timedatectl show"), snap);
    snap.now = std::string(trim(capture("date '+%A %-d %B %Y, %H:%M'")));
    if (whole) {
        snap.read = true;
        snap.language = language_of_status(capture("localectl status"));
        snap.languages = locales_of_list(capture("localectl list-locales"));
        each_line(capture("timedatectl list-timezones"), [&](std::string_view line) {
            if (!trim(line).empty()) snap.zones.emplace_back(trim(line));
        });
        snap.about = about_facts();
    }
    veska::job_post(job, Msg{Sys_Read{carry(std::move(snap)), gen, whole}});
}

void system_ask_job(veska::Job& job) {
    auto command = job_input<std::string>(job);
    if (!command) return;
    if (!run_wait(*command)) std::fputs("tanvo-settings: the machine didn't accept that change\n", stderr);
    // Posted whether the command worked or not. After a refusal, the whole read that follows puts
    // the machine's real values back in place of the ones shown early.
    veska::job_post(job, Msg{Sys_Asked{}});
}

void system_copy_job(veska::Job& job) {
    // The text goes through standard input, so the quotes and line breaks in it need no care from
    // a shell.
    if (auto text = job_input<std::string>(job)) run_stdin("wl-copy", *text);
}

// While the pane is shown this runs in a circle: a read's answer returns a delayed Sys_Poll, and
// the poll returns the next read. Each step checks the generation and the pane, so the circle ends
// by itself when the pane is left, and `system_start` begins another.
Cmd system_update(State& s, Msg& m) {
    System_Pane& p = s.system;
    System& sys = p.system;
    switch (m.kind()) {
        case Msg_Kind::Sys_Read: {
            auto& r = std::get<Sys_Read>(m);
            auto snap = take_carried<System>(r.snap);
            // A stale answer leaves `sys_reading` as it is, since the flag then belongs to the
            // newer read.
            if (!snap || r.gen != sys.gen) return {};
            p.sys_reading = false;
            if (r.whole) {
                // The snapshot replaces the whole struct, so what the job can't know is carried
                // over first. Without this an open chooser would close, and the generation would
                // go back to the snapshot's own, so that the answers and polls already on their
                // way would no longer match.
                snap->picking_zone = sys.picking_zone, snap->picking_lang = sys.picking_lang;
                snap->gen = sys.gen;
                sys = std::move(*snap);
            } else {
                sys.now = std::move(snap->now);
                sys.zone = std::move(snap->zone);
                sys.ntp = snap->ntp;
            }
            if (s.pane != Pane::System) return {};
            return veska::delay(system_tick_ms, Msg{Sys_Poll{sys.gen}});
        }
        case Msg_Kind::Sys_Poll: {
            if (std::get<Sys_Poll>(m).gen != sys.gen || s.pane != Pane::System || p.sys_reading) return {};
            // Taken and cleared in one go, so a change is followed by one whole read and then by
            // clock reads again.
            bool whole = p.sys_whole_next;
            p.sys_whole_next = false;
            return read_cmd(p, whole);
        }
        case Msg_Kind::Sys_Asked:
            // Starts no read itself. The poll already waiting will ask for the whole machine, so
            // there is still one chain of reads.
            p.sys_whole_next = true;
            return {};
        case Msg_Kind::Sys_Ntp: {
            sys.ntp = std::get<Sys_Ntp>(m).on;
            return ask(std::format("pkexec timedatectl set-ntp {}", sys.ntp ? "true" : "false"));
        }
        case Msg_Kind::Sys_Zone:
        case Msg_Kind::Sys_Lang: {
            bool zone = m.kind() == Msg_Kind::Sys_Zone;
            bool open = zone ? std::get<Sys_Zone>(m).open : std::get<Sys_Lang>(m).open;
            (zone ? sys.picking_zone : sys.picking_lang) = open;
            // Both choosers use the one search text. It's emptied on opening, so a filter left by
            // the other doesn't hide rows.
            if (open) veska::text_set(p.sys_search_text, "");
            return {};
        }
        case Msg_Kind::Sys_Zone_Set: {
            auto picked = filtered_at(sys.zones, p.sys_search_text, std::get<Sys_Zone_Set>(m).index);
            if (!picked) return {};
            sys.picking_zone = false;
            // Shown before the machine has agreed. A clock read that was on its way may bring the
            // old zone back for a moment, until a later read has the new one.
            sys.zone = *picked;
            return ask("pkexec timedatectl set-timezone " + shell_quote(*picked));
        }
        case Msg_Kind::Sys_Lang_Set: {
            auto picked = filtered_at(sys.languages, p.sys_search_text, std::get<Sys_Lang_Set>(m).index);
            if (!picked) return {};
            sys.picking_lang = false;
            sys.language = *picked;
            // The quoting goes around "LANG=" and the locale together, so that localectl gets them
            // as one argument.
            return ask("pkexec localectl set-locale " + shell_quote("LANG=" + *picked));
        }
        case Msg_Kind::Sys_Copy:
            // Copies the facts of the last whole read. Before the first one has arrived the list
            // is empty, and so is the text.
            return veska::job<Msg>(system_copy_job, about_text(sys.about), {});
        default:
            return {};
    }
}

// Each change is sent by the message that makes it, so this pane has nothing held back to write.
void system_flush(State&) {}

}  // namespace veska_settings
