// The Privacy pane's clipboard history and recent-file sections: clipboard.conf and
// privacy.conf read and written, the store and the lists counted, paused and cleared in
// jobs.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <format>
#include <vector>

#include "apps/conf/conf.hpp"
#include "apps/panelconf/clipboard.hpp"
#include "apps/remembered/remembered.hpp"
#include "apps/veska_settings/settings.hpp"
#include "sys/files/small_file.hpp"
#include "sys/xdg/folders/folders.hpp"

namespace veska_settings {

namespace {

const std::vector<std::string_view> CLIP_KEYS = {"enabled", "max_entries", "forget_after_days"};
const std::vector<std::string_view> OPENED_KEYS = {"thumbnails_keep_days", "recent_files"};

// The path is there, as a link that leads nowhere too (lstat follows no link).
bool lexists(const std::string& path) {
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0;
}

std::string launcher_conf(const State& s) {
    return s.conf_dir + "/launcher.conf";
}

// Every line of the store's index with an id, in file order.
template <class Fn>
void each_id(std::string_view index, Fn fn) {
    while (!index.empty()) {
        std::size_t nl = index.find('\n');
        std::string_view id = clip_id_of(index.substr(0, nl));
        index = nl == std::string_view::npos ? std::string_view{} : index.substr(nl + 1);
        if (!id.empty()) fn(id);
    }
}

std::string read_index(const std::string& dir, bool* ok) {
    return files::read_small_file(dir + "/index", std::size_t(1) << 30, ok);
}

void post_clip_counts(veska::Job& job, const std::string& dir, bool paused) {
    Clip_Counts n = clip_counts(dir);
    veska::job_post(job, Msg{Priv_Counted{n.kept, n.pinned, paused}});
}

Opened_Counted count_all(const std::string& launcher) {
    remembered::Thumbs t = remembered::thumbs_size();
    return {t.bytes, t.count, remembered::recent_count(remembered::recent_path()), recent_apps_count(launcher)};
}

void opened_write(const Opened_State& o) {
    std::string block = std::format("thumbnails_keep_days = {}\nrecent_files = {}\n", o.keep_days,
                                    o.remember ? "true" : "false");
    std::string path = remembered::privacy_path();
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    (void)conf::replace_keys(path, OPENED_KEYS, block);
}

struct Clear_Input {
    Opened_List list = Opened_List::None;
    std::string launcher_conf;
};

}  // namespace

// ---- the clipboard store ----

std::string clip_store_dir() {
    return xdg::data_home() + "/tanvo/clipboard";
}

std::string_view clip_id_of(std::string_view line) {
    return conf::trim(line.substr(0, line.find('\t')));
}

std::set<std::string, std::less<>> clip_pins(const std::string& dir) {
    std::set<std::string, std::less<>> pins;
    std::string text = files::read_small_file(dir + "/pins", conf::settings_file_max);
    conf::each_line(text, {}, [&](std::string_view line) { pins.emplace(line); });
    return pins;
}

Clip_Counts clip_counts(const std::string& dir) {
    Clip_Counts n;
    bool ok = false;
    std::string index = read_index(dir, &ok);
    if (!ok) return n;
    auto pins = clip_pins(dir);
    each_id(index, [&](std::string_view id) {
        ++n.kept;
        if (pins.contains(id)) ++n.pinned;
    });
    return n;
}

void clip_count_job(veska::Job& job) {
    std::string dir = clip_store_dir();
    post_clip_counts(job, dir, lexists(dir + "/PAUSED"));
}

void clip_private_job(veska::Job& job) {
    bool on = job_gen(job) != 0;
    std::string dir = clip_store_dir(), paused = dir + "/PAUSED";
    if (on) {
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        (void)files::write_atomic(paused, std::string_view{});
    } else {
        ::unlink(paused.c_str());
    }
    post_clip_counts(job, dir, on);
}

void clip_clear_job(veska::Job& job) {
    std::string dir = clip_store_dir();
    bool ok = false;
    std::string index = read_index(dir, &ok);
    if (ok) {
        auto pins = clip_pins(dir);
        std::vector<std::string> ids;
        each_id(index, [&](std::string_view id) {
            if (!pins.contains(id)) ids.emplace_back(id);
        });
        for (const std::string& id : ids)
            if (!run_wait("tanvo-clip-store delete " + shell_quote(id)))
                std::fprintf(stderr, "tanvo-settings: couldn't forget the clipboard entry %s\n", id.c_str());
    }
    post_clip_counts(job, dir, lexists(dir + "/PAUSED"));
}

std::string clip_clear_line(const Clip_State& c) {
    if (!c.counted) return "Forget everything that's been copied.";
    if (c.kept == 0) return "There is nothing to forget.";
    if (c.pinned == 0) return std::format("Forget all {}.", c.kept);
    if (c.kept == 1 && c.pinned == 1) return "The one entry is pinned, so there is nothing to forget.";
    if (c.kept == c.pinned) return std::format("All {} are pinned, so there is nothing to forget.", c.kept);
    return std::format("Forget {}; the {} you pinned stay.", c.kept - c.pinned, c.pinned);
}

// ---- the lists of what was opened ----

int recent_apps_count(const std::string& launcher) {
    auto value = conf::get(launcher, "recent");
    if (!value) return 0;
    int n = 0;
    for (std::string_view rest = *value;;) {
        std::size_t comma = rest.find(',');
        if (!conf::trim(rest.substr(0, comma)).empty()) ++n;
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return n;
}

std::string gtk_recent_gsetting(bool on) {
    return std::format("gsettings set org.gnome.desktop.privacy remember-recent-files {} 2>/dev/null",
                       on ? "true" : "false");
}

namespace {

std::string kept_size_text(std::int64_t bytes) {
    if (bytes < 1'000'000) return std::format("{} KB", bytes <= 0 ? 0 : (bytes + 999) / 1000);
    if (bytes < 1'000'000'000) return std::format("{} MB", (bytes + 500'000) / 1'000'000);
    return std::format("{:.1f} GB", double(bytes) / 1e9);
}

}  // namespace

std::string thumbs_line(const Opened_State& o) {
    if (!o.counted) return "Remove every thumbnail kept for your files.";
    if (o.thumbs == 0) return "There are no thumbnails kept.";
    return std::format("{} kept, taking {}.", o.thumbs, kept_size_text(o.thumb_bytes));
}

std::string recent_line(const Opened_State& o) {
    if (!o.counted) return "Empty the list of files you opened.";
    if (o.recent == 0) return "The list is empty.";
    if (o.recent == 1) return "One file is listed.";
    return std::format("{} files are listed.", o.recent);
}

void opened_count(veska::Job& job) {
    auto launcher = job_input<std::string>(job);
    veska::job_post(job, Msg{count_all(launcher ? *launcher : std::string())});
}

void opened_keep_job(veska::Job& job) {
    int days = job_gen(job);
    if (days >= 1) remembered::thumbs_prune(days);
    remembered::Thumbs t = remembered::thumbs_size();
    veska::job_post(job, Msg{Opened_Counted{t.bytes, t.count, -1, -1}});
}

void opened_remember_job(veska::Job& job) {
    bool on = job_gen(job) != 0;
    if (home_dir().empty()) return;
    // Through the writer the Appearance pane's exports use, under their lock: each file is
    // replaced whole, so neither a GTK program nor a concurrent export sees it half done.
    std::pair<std::string, std::string> key[] = {{"gtk-recent-files-enabled", on ? "1" : "0"}};
    for (int version : {3, 4}) gtk_ini_set(fonts_gtk_ini(version), key);
    run_wait(gtk_recent_gsetting(on));
}

void opened_clear_job(veska::Job& job) {
    auto in = job_input<Clear_Input>(job);
    if (!in) return;
    switch (in->list) {
        case Opened_List::Recent_Apps:
            (void)conf::replace_keys(in->launcher_conf, {"recent"}, "recent = \n");
            break;
        case Opened_List::Recent_Files:
            remembered::recent_clear(remembered::recent_path());
            break;
        case Opened_List::Thumbnails:
            remembered::thumbs_clear();
            break;
        case Opened_List::None:
            break;
    }
    veska::job_post(job, Msg{count_all(in->launcher_conf)});
}

// ---- loading, starting and the update arms ----

void privacy_load(State& s) {
    Clip_State& c = s.privacy.clip;
    panelconf::Clip_Conf f = panelconf::clip_conf_read(s.conf_dir + "/clipboard.conf");
    c.on = f.enabled;
    c.max_entries = f.max_entries;
    c.forget_after_days = f.forget_after_days;
    c.loaded = true;
}

void opened_load(State& s) {
    Opened_State& o = s.privacy.opened;
    remembered::Choices c = remembered::read_choices(remembered::privacy_path());
    o.keep_days = c.keep_days;
    o.remember = c.remember;
    o.loaded = true;
}

Cmd privacy_start(State& s) {
    return veska::batch(veska::job<Msg>(clip_count_job, nullptr, {}),
                        veska::job<Msg>(opened_count, launcher_conf(s), {}));
}

Cmd privacy_update(State& s, Msg& m) {
    Clip_State& c = s.privacy.clip;
    switch (m.kind()) {
        case Msg_Kind::Priv_Set: {
            auto& set = std::get<Priv_Set>(m);
            std::size_t i = std::size_t(std::clamp(set.value, 0, 3));
            switch (set.field) {
                case Priv_Field::Clip_On:
                    c.on = set.value != 0;
                    break;
                case Priv_Field::Clip_Max:
                    c.max_entries = CLIP_MAX[i];
                    break;
                case Priv_Field::Clip_Forget:
                    c.forget_after_days = CLIP_FORGET[i];
                    break;
            }
            std::string block = std::format("enabled = {}\nmax_entries = {}\nforget_after_days = {}\n",
                                            c.on ? "true" : "false", c.max_entries, c.forget_after_days);
            (void)conf::replace_keys(s.conf_dir + "/clipboard.conf", CLIP_KEYS, block);
            return {};
        }
        case Msg_Kind::Priv_Private: {
            c.paused = std::get<Priv_Private>(m).on;
            return veska::job<Msg>(clip_private_job, gen_data(c.paused ? 1 : 0), {});
        }
        case Msg_Kind::Priv_Counted: {
            auto& n = std::get<Priv_Counted>(m);
            c.kept = n.kept, c.pinned = n.pinned, c.paused = n.paused;
            c.counted = true;
            return {};
        }
        case Msg_Kind::Priv_Clear:
            c.clear_ask = std::get<Priv_Clear>(m).ask;
            return {};
        case Msg_Kind::Priv_Clear_Do:
            c.clear_ask = false;
            return veska::job<Msg>(clip_clear_job, nullptr, {});
        case Msg_Kind::Priv_Changed:
            privacy_load(s);
            return {};
        default:
            return {};
    }
}

Cmd opened_update(State& s, Msg& m) {
    Opened_State& o = s.privacy.opened;
    if (!o.loaded) opened_load(s);
    switch (m.kind()) {
        case Msg_Kind::Opened_Counted: {
            auto& n = std::get<Opened_Counted>(m);
            o.thumb_bytes = n.thumb_bytes, o.thumbs = n.thumbs;
            if (n.recent >= 0) o.recent = n.recent;
            if (n.apps >= 0) o.apps = n.apps;
            o.counted = true;
            return {};
        }
        case Msg_Kind::Opened_Keep: {
            o.keep_days = OPENED_KEEP[std::size_t(std::clamp(std::get<Opened_Keep>(m).index, 0, 3))];
            opened_write(o);
            return veska::job<Msg>(opened_keep_job, gen_data(o.keep_days), {});
        }
        case Msg_Kind::Opened_Recent: {
            o.remember = std::get<Opened_Recent>(m).on;
            opened_write(o);
            return veska::job<Msg>(opened_remember_job, gen_data(o.remember ? 1 : 0), {});
        }
        case Msg_Kind::Opened_Clear:
            o.clear = std::get<Opened_Clear>(m).list;
            return {};
        case Msg_Kind::Opened_Clear_Do: {
            o.clear = Opened_List::None;
            Clear_Input in{std::get<Opened_Clear_Do>(m).list, launcher_conf(s)};
            return veska::job<Msg>(opened_clear_job, std::move(in), {});
        }
        default:
            return {};
    }
}

void privacy_flush(State& s) {
    remote_flush(s);
}

}  // namespace veska_settings
