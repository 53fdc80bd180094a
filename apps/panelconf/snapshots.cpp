/*
 * Keeps copies of the panel layout in panels-saved and puts them back. A snapshot is a folder
 * named by its local time stamp, holding panels.conf, the bar files and an about file with the
 * title under `before`. save builds the copy in a hidden folder and renames it into place, prune
 * then drops those past the limit, and panels_put copies one over the live files. apply_layout
 * ties these together: it saves, applies a preset, and puts the saved layout back if that fails.
 * The name doubles as the sort key, so listing and pruning rely on its fixed-width stamp.
 */
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <format>
#include <system_error>

#include "apps/conf/conf.hpp"
#include "sys/files/small_file.hpp"
#include "apps/panelconf/panelconf.hpp"

namespace panelconf {

namespace {

namespace fs = std::filesystem;
constexpr std::size_t file_max = 1 << 20;
// Length of YYYY-MM-DD_HH-MM-SS; what may follow in a name is "-" and a counter.
constexpr std::size_t stamp_size = 19;

bool exists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

void remove_tree(const std::string& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
}

std::string saved_dir(const std::string& config_dir) {
    return config_dir + "/panels-saved";
}

// The names of the folder's entries that are not folders and end in ".conf".
std::vector<std::string> bar_files(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code overloads don't throw: a folder that is missing or fails midway ends the
    // loop, and the names found so far are returned.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (it->is_directory(type_ec)) continue;
        std::string name = it->path().filename().string();
        if (name.size() > 5 && name.ends_with(".conf")) names.push_back(std::move(name));
    }
    return names;
}

bool copy_file(const std::string& from, const std::string& to) {
    auto bytes = files::read_file_bytes(from, file_max);
    return bytes && files::write_atomic(to, std::span<const std::uint8_t>(*bytes)).has_value();
}

// The counter after a stamp: 1 for none, else the number after its "-".
unsigned long counter(std::string_view name) {
    if (name.size() <= stamp_size + 1) return 1;
    // 2026-01-02_03-04-05-12 has 22 characters, and from position 20 on it reads 12.
    return std::strtoul(std::string(name.substr(stamp_size + 1)).c_str(), nullptr, 10);
}

// Newer first: by stamp, then by counter, then by name.
bool newer(const Snapshot& a, const Snapshot& b) {
    // Fixed-width stamps compare as text in order of time. Counters are compared as numbers, since
    // as text "-9" would count as newer than "-10".
    std::string_view sa = std::string_view(a.name).substr(0, stamp_size);
    std::string_view sb = std::string_view(b.name).substr(0, stamp_size);
    if (sa != sb) return sa > sb;
    unsigned long ca = counter(a.name), cb = counter(b.name);
    if (ca != cb) return ca > cb;
    return a.name > b.name;
}

}  // namespace

std::string snapshot_stamp() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    if (now == std::time_t(-1) || (!::localtime_r(&now, &tm) && !::gmtime_r(&now, &tm))) return "0000-00-00_00-00-00";
    return std::format("{:04}-{:02}-{:02}_{:02}-{:02}-{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                       tm.tm_min, tm.tm_sec);
}

// Neither a slash nor a dot passes, so a name joined to panels-saved can't lead out of it;
// snapshot_restore and snapshot_forget check this before they build a path.
bool valid_snapshot_name(std::string_view name) {
    return name.size() >= stamp_size &&
           std::ranges::all_of(name, [](char c) { return (c >= '0' && c <= '9') || c == '-' || c == '_'; });
}

bool panels_copy(const std::string& config_dir, const std::string& to) {
    if (!ensure_dir(to + "/panels")) return false;
    if (!copy_file(config_dir + "/panels.conf", to + "/panels.conf")) return false;
    for (const std::string& name : bar_files(config_dir + "/panels"))
        if (!copy_file(config_dir + "/panels/" + name, to + "/panels/" + name)) return false;
    return true;
}

// Bar files are replaced first, extra ones removed next, and panels.conf copied last, so the order
// goes live after the bars it names. Returning false midway can leave a mix of old and new bar
// files.
bool panels_put(const std::string& config_dir, const std::string& saved) {
    if (!exists(saved + "/panels.conf")) return false;
    std::string live = config_dir + "/panels";
    if (!ensure_dir(live)) return false;
    std::vector<std::string> names = bar_files(saved + "/panels");
    for (const std::string& name : names)
        if (!copy_file(saved + "/panels/" + name, live + "/" + name)) return false;
    for (const std::string& name : bar_files(live))
        if (std::ranges::find(names, name) == names.end()) {
            std::error_code ec;
            fs::remove(live + "/" + name, ec);
        }
    return copy_file(saved + "/panels.conf", config_dir + "/panels.conf");
}

std::vector<Snapshot> snapshot_list(const std::string& config_dir) {
    std::vector<Snapshot> list;
    std::string dir = saved_dir(config_dir);
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (!it->is_directory(type_ec)) continue;
        std::string name = it->path().filename().string();
        // The leading dot marks the temporary folders of save; a folder without panels.conf could
        // not be put back.
        if (name.starts_with('.') || !exists(dir + "/" + name + "/panels.conf")) continue;
        std::string before = conf::get(dir + "/" + name + "/about", "before").value_or("");
        list.push_back({std::move(name), std::move(before)});
    }
    std::ranges::sort(list, newer);
    return list;
}

namespace {

// Forgets every snapshot past the ten newest, `keep` aside.
void prune(const std::string& config_dir, std::string_view keep) {
    std::size_t kept = 0;
    for (const Snapshot& s : snapshot_list(config_dir)) {
        if (s.name == keep) continue;
        if (++kept > snapshots_kept) remove_tree(saved_dir(config_dir) + "/" + s.name);
    }
}

std::optional<std::string> save(const std::string& config_dir, std::string_view title) {
    if (!exists(config_dir + "/panels.conf")) return std::nullopt;
    std::string dir = saved_dir(config_dir);
    if (!ensure_dir(dir)) return std::nullopt;
    // Past every counter of this stamp, so that the new one lists first even after older
    // ones of the same second were forgotten.
    std::string stamp = snapshot_stamp();
    // 0 means no entry of this second. With the bare stamp alone last is 1 and the new name ends
    // in -2; with the stamp and a -5 it is 5 and the new name ends in -6.
    unsigned long last = 0;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string other = it->path().filename().string();
        if (other == stamp || (other.starts_with(stamp + "-") && other.size() > stamp_size + 1))
            last = std::max(last, counter(other));
    }
    std::string name = last == 0 ? stamp : std::format("{}-{}", stamp, last + 1);
    for (unsigned long n = last + 2; exists(dir + "/" + name); ++n) name = std::format("{}-{}", stamp, n);
    // The dot hides the half-made copy from snapshot_list, and being in the same folder lets the
    // rename show it whole or not at all.
    std::string temp = std::format("{}/.{}.tmp", dir, name);
    remove_tree(temp);
    std::string about = std::format("before = {}\n", title);
    if (!panels_copy(config_dir, temp) || !files::write_atomic(temp + "/about", about)) {
        remove_tree(temp);
        return std::nullopt;
    }
    fs::rename(temp, dir + "/" + name, ec);
    if (ec) {
        remove_tree(temp);
        return std::nullopt;
    }
    return name;
}

}  // namespace

std::optional<std::string> snapshot_save(const std::string& config_dir, std::string_view title) {
    auto name = save(config_dir, title);
    if (name) prune(config_dir, {});
    return name;
}

bool snapshot_restore(const std::string& config_dir, std::string_view name, bool save_first) {
    if (!valid_snapshot_name(name)) return false;
    std::string folder = saved_dir(config_dir) + "/" + std::string(name);
    if (!exists(folder + "/panels.conf")) return false;
    if (save_first) {
        // The save counts toward the ten; the one put back is pruned only once it is live.
        if (!save(config_dir, "restoring an earlier layout")) return false;
        // Spares the one about to be put back: with ten kept and one just saved, the oldest would
        // otherwise go before panels_put reads it.
        prune(config_dir, name);
    }
    bool put = panels_put(config_dir, folder);
    if (save_first) prune(config_dir, {});
    return put;
}

void snapshot_forget(const std::string& config_dir, std::string_view name) {
    if (valid_snapshot_name(name)) remove_tree(saved_dir(config_dir) + "/" + std::string(name));
}

// The snapshot name stays empty when nothing could be saved, and then the preset is not applied.
// After a failed preset `applied` stays false whether or not the restore worked, and the restore
// makes no save of its own.
Tried apply_layout(const std::string& config_dir, Preset preset) {
    Tried tried;
    auto name = snapshot_save(config_dir, preset_titles[std::size_t(preset)]);
    if (!name) return tried;
    tried.snapshot = *name;
    tried.applied = apply_preset(config_dir, preset);
    if (!tried.applied) snapshot_restore(config_dir, tried.snapshot, false);
    return tried;
}

}  // namespace panelconf
