// The Advanced pane's listing and messages.
#include "apps/veska_settings/panes/advanced/advanced.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <format>

#include "apps/compipc/compipc.hpp"
#include "apps/veska_settings/settings.hpp"

namespace veska_settings {

namespace {

// Finds the ".conf" files for the pane, words their size and age, and carries out its messages.
// advanced_load starts advanced_list_work as a job, which scans the folder and posts the list in
// Adv_Loaded. advanced_update then stores that list in s.advanced, where Adv_Open looks files up
// by position. The scan touches no pane state, so the list reaches the pane only through that
// message.
void add(std::vector<Conf_File>& out, const std::string& folder, std::string_view sub, std::string_view name) {
    if (name.size() < 5 || !name.ends_with(".conf")) return;
    std::string path = sub.empty() ? std::format("{}/{}", folder, name) : std::format("{}/{}/{}", folder, sub, name);
    struct stat st{};
    // stat follows links: a link to a file is listed with its target's size and time, while a
    // dangling link fails here and is left out. The folder test is still needed after the one in
    // scan, because a link to a folder isn't DT_DIR there.
    if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return;
    out.push_back({.name = sub.empty() ? std::string(name) : std::format("{}/{}", sub, name),
                   .path = std::move(path),
                   .size = std::int64_t(st.st_size),
                   .changed = std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec});
}

void scan(std::vector<Conf_File>& out, const std::string& folder, std::string_view sub) {
    std::string dir = sub.empty() ? folder : std::format("{}/{}", folder, sub);
    DIR* d = ::opendir(dir.c_str());
    // A folder that can't be opened adds nothing, so having no "panels" folder is no error.
    if (!d) return;
    while (dirent* e = ::readdir(d))
        if (e->d_type != DT_DIR) add(out, folder, sub, e->d_name);
    ::closedir(d);
}

}  // namespace

std::vector<Conf_File> advanced_scan(std::string_view folder) {
    std::vector<Conf_File> out;
    std::string f(folder);
    scan(out, f, {});
    scan(out, f, "panels");
    // readdir promises no order. Names compare byte by byte, so "It's mine.conf" comes before
    // "appearance.conf".
    std::ranges::sort(out, {}, &Conf_File::name);
    return out;
}

std::string conf_size_text(std::int64_t size) {
    // kB is the largest unit: 1536 gives "1.5 kB" and 1048576 gives "1024.0 kB".
    if (size >= 1024) return std::format("{:.1f} kB", double(size) / 1024);
    return std::format("{} bytes", size);
}

std::string conf_age_text(std::int64_t now, std::int64_t changed) {
    constexpr std::int64_t second = 1'000'000'000, minute = 60 * second, hour = 60 * minute, day = 24 * hour;
    std::int64_t d = now - changed;
    // A change time ahead of the clock makes d negative and ends here too.
    if (d < minute) return "just now";
    if (d < hour) return std::format("{} minutes ago", d / minute);
    if (d < day) return std::format("{} hours ago", d / hour);
    // The tests run from short to long, and division drops the remainder: 47 hours is "yesterday",
    // 48 hours is "2 days ago".
    if (d < 2 * day) return "yesterday";
    if (d < 30 * day) return std::format("{} days ago", d / day);
    static constexpr std::string_view months[] = {"January", "February", "March",     "April",   "May",      "June",
                                                  "July",    "August",   "September", "October", "November", "December"};
    std::time_t t = std::time_t(changed / second);
    std::tm tm{};
    // The date is in UTC, so near midnight it can differ from the local one.
    gmtime_r(&t, &tm);
    return std::format("{} {} {}", tm.tm_mday, months[tm.tm_mon], tm.tm_year + 1900);
}

void advanced_list_work(veska::Job& job) {
    std::string folder = job_input<std::string>(job).value_or(std::string{});
    veska::job_post(job, Msg{Adv_Loaded{carry(advanced_scan(folder))}});
}

Cmd advanced_load(State& s) {
    return veska::job<Msg>(advanced_list_work, s.conf_dir, {});
}

Cmd advanced_update(State& s, Msg& m) {
    Advanced_Pane& p = s.advanced;
    switch (m.kind()) {
        case Msg_Kind::Adv_Loaded:
            p.adv_files = take_carried<std::vector<Conf_File>>(std::get<Adv_Loaded>(m).files)
                              .value_or(std::vector<Conf_File>{});
            p.adv_loaded = true;
            return {};
        case Msg_Kind::Adv_Open: {
            // As unsigned, -1 becomes a huge number, so the one test below turns away both ends.
            auto i = unsigned(std::get<Adv_Open>(m).index);
            if (i >= p.adv_files.size()) return {};
            // The path passes through a shell command, so it is quoted to stay one argument
            // despite spaces, quotes or "$(...)".
            return run("xdg-open " + sh_quote(p.adv_files[i].path));
        }
        case Msg_Kind::Adv_Folder:
            return run("xdg-open " + sh_quote(s.conf_dir));
        case Msg_Kind::Adv_Reload:
            p.adv_note = compipc::reload() ? "Asked the desktop to read its settings again."
                                           : "The desktop didn't answer.";
            return {};
        default:
            return {};
    }
}

void advanced_flush(State&) {}

}  // namespace veska_settings
