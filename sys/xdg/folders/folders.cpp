/*
 * Works out the user's and the system's folders from environment variables and user-dirs.dirs. The
 * variables are read anew on each call and nothing is cached, so a changed environment shows at
 * once. The single folders go through absolute_env, the lists through folder_list, and both drop
 * relative paths. user_dir finds and reads the file, while user_dir_in parses text alone and
 * touches neither the environment nor the disk.
 */
#include "sys/xdg/folders/folders.hpp"

#include <cstdlib>

#include "sys/files/small_file.hpp"

namespace xdg {

namespace {

std::string absolute_env(const char* name) {
    std::string v = env(name);
    return v.starts_with('/') ? v : std::string();
}

std::string base(const char* name, std::string_view under_home) {
    // The variable is tried before HOME, so an absolute one works even when there is no home.
    if (std::string v = absolute_env(name); !v.empty()) return v;
    std::string h = home();
    return h.empty() ? std::string() : h + "/" + std::string(under_home);
}

std::vector<std::string> folder_list(const char* name, std::vector<std::string> otherwise) {
    std::vector<std::string> out;
    const std::string all = env(name);
    // `rest` and `one` are views into `all`, which must stay alive and unchanged through the loop.
    std::string_view rest = all;
    while (!rest.empty()) {
        std::size_t colon = rest.find(':');
        std::string_view one = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        // Empty entries fail this test too. Order and duplicates are kept, and the default comes
        // in only when no entry at all is usable.
        if (one.starts_with('/')) out.emplace_back(one);
    }
    return out.empty() ? otherwise : out;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

}  // namespace

std::string env(const char* name) {
    // getenv gives null for an unset variable, which std::string must not be built from. The copy
    // also keeps the value from changing with a later setenv.
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string home() {
    return absolute_env("HOME");
}

std::string config_home() {
    return base("XDG_CONFIG_HOME", ".config");
}

std::string data_home() {
    return base("XDG_DATA_HOME", ".local/share");
}

std::string state_home() {
    return base("XDG_STATE_HOME", ".local/state");
}

std::string cache_home() {
    return base("XDG_CACHE_HOME", ".cache");
}

std::string runtime_dir() {
    return absolute_env("XDG_RUNTIME_DIR");
}

std::vector<std::string> data_dirs() {
    return folder_list("XDG_DATA_DIRS", {"/usr/local/share", "/usr/share"});
}

std::vector<std::string> config_dirs() {
    return folder_list("XDG_CONFIG_DIRS", {"/etc/xdg"});
}

std::string user_dir_in(std::string_view text, std::string_view name, std::string_view home) {
    const std::string key = "XDG_" + std::string(name) + "_DIR";
    std::string found;
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = trimmed(text.substr(0, nl));
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        if (!line.starts_with(key)) continue;
        std::string_view v = trimmed(line.substr(key.size()));
        // The key must be followed by "=", with blanks allowed between, so a longer name such as
        // XDG_MUSIC_DIR_OLD does not count as XDG_MUSIC_DIR.
        if (!v.starts_with('=')) continue;
        v = trimmed(v.substr(1));
        // The size check keeps a lone quote from counting as both the opening and the closing one.
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        // The value is written as a shell word: a backslash takes the byte after it as it is
        // (xdg-user-dirs writes `\"`, `\\`, `\$` and `\`` so); "$HOME" is the one expansion.
        std::string dir;
        for (std::size_t i = 0; i < v.size(); ++i) {
            // A backslash at the very end has nothing to take and stays as it is.
            if (v[i] == '\\' && i + 1 < v.size()) ++i;
            dir += v[i];
        }
        // Tested on the raw `v`, so an escaped "\$HOME/x" is not expanded; it stays relative and
        // is ignored. The 5 is the length of "$HOME": "$HOME/Music" leaves "/Music" to follow the
        // home.
        if (v == "$HOME" || v.starts_with("$HOME/"))
            dir = home.empty() ? std::string() : std::string(home) + dir.substr(5);
        while (dir.size() > 1 && dir.ends_with('/')) dir.pop_back();
        // A later line with an unusable value does not clear an earlier good one.
        if (dir.starts_with('/')) found = dir;  // the last line that names one counts
    }
    return found;
}

std::string user_dir(std::string_view name, std::string_view fallback) {
    std::string h = home();
    // The settings folder can be known without a home. Then `h` is empty and only absolute entries
    // of the file count.
    if (std::string conf = config_home(); !conf.empty()) {
        bool ok = false;
        // The size passed is 65536 bytes. If reading fails, the fallback under home is used, as
        // when the file has no usable entry.
        std::string text = files::read_small_file(conf + "/user-dirs.dirs", std::size_t(1) << 16, &ok);
        if (ok)
            if (std::string dir = user_dir_in(text, name, h); !dir.empty()) return dir;
    }
    return h.empty() ? std::string() : h + "/" + std::string(fallback);
}

}  // namespace xdg
