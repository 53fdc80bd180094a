#include "apps/tanvo-papirus-accent/papirus.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "sys/files/atomic.hpp"
#include "sys/files/small_file.hpp"

namespace fs = std::filesystem;

namespace papirus {

namespace {

// "folder" or "user", then "-blue", then an optional "-suffix", then ".svg": the icon Papirus
// shows in its default colour. Gives the two parts around the colour.
std::optional<std::pair<std::string_view, std::string_view>> blue_icon(std::string_view name) {
    for (std::string_view head : {"folder-blue", "user-blue"}) {
        if (!name.starts_with(head) || !name.ends_with(".svg")) continue;
        std::string_view rest = name.substr(head.size(), name.size() - head.size() - 4);
        if (!rest.empty() && rest[0] != '-') continue;
        return std::pair{head.substr(0, head.size() - 5), rest};
    }
    return std::nullopt;
}

bool plain_word(std::string_view s) {
    if (s.empty() || s.size() > 32) return false;
    for (char c : s)
        if (c < 'a' || c > 'z') return false;
    return true;
}

// The folder's own link target when `name` is a link, else empty.
std::string link_of(const fs::path& dir, std::string_view name) {
    std::error_code ec;
    fs::path t = fs::read_symlink(dir / std::string(name), ec);
    return ec ? std::string() : t.string();
}

// The Papirus icon that `name` ends at, following links inside the same folder, when that
// icon is a blue one; the icon's two parts around the colour.
std::optional<std::pair<std::string, std::string>> blue_target(const fs::path& dir, const std::string& name) {
    std::string at = name;
    for (int step = 0; step < 8; ++step) {
        std::string t = link_of(dir, at);
        if (t.empty() || t.find('/') != std::string::npos) return std::nullopt;
        if (auto b = blue_icon(t)) return std::pair{std::string(b->first), std::string(b->second)};
        at = t;
    }
    return std::nullopt;
}

// One section of an index.theme, from its header line to the next header, without the header.
std::string section_of(std::string_view text, std::string_view header) {
    std::string want = "[" + std::string(header) + "]";
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        at = end == std::string_view::npos ? text.size() : end + 1;
        if (line != want) continue;
        std::size_t next = at;
        while (next < text.size() && text[next] != '[') {
            std::size_t e = text.find('\n', next);
            next = e == std::string_view::npos ? text.size() : e + 1;
        }
        return std::string(text.substr(at, next - at));
    }
    return {};
}

std::string key_of(std::string_view section, std::string_view key) {
    std::string_view s = section;
    while (!s.empty()) {
        std::size_t e = s.find('\n');
        std::string_view line = s.substr(0, e);
        s.remove_prefix(e == std::string_view::npos ? s.size() : e + 1);
        if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == '=')
            return std::string(line.substr(key.size() + 1));
    }
    return {};
}

}  // namespace

std::optional<std::string> find_theme(std::span<const std::string> data_dirs) {
    for (const std::string& d : data_dirs) {
        std::string dir = d + "/icons/Papirus";
        std::error_code ec;
        if (fs::is_regular_file(dir + "/index.theme", ec)) return dir;
    }
    return std::nullopt;
}

std::string_view error_text(Error e) {
    switch (e) {
        case Error::Bad_Colour: return "a colour is a Papirus folder colour such as green or bluegrey";
        case Error::No_Such_Colour: return "Papirus has no folders in that colour";
        case Error::Write: return "the icon theme couldn't be written";
    }
    return "";
}

std::expected<int, Error> recolour(const std::string& papirus_dir, const std::string& icons_dir,
                                   std::string_view colour) {
    if (!plain_word(colour)) return std::unexpected(Error::Bad_Colour);
    bool ok = false;
    std::string index = files::read_small_file(papirus_dir + "/index.theme", 4 << 20, &ok);
    if (!ok) return std::unexpected(Error::No_Such_Colour);

    std::vector<std::string> sizes;  // the folders with places icons, in index order
    {
        std::string dirs = key_of(section_of(index, "Icon Theme"), "Directories");
        std::string_view d = dirs;
        while (!d.empty()) {
            std::size_t c = d.find(',');
            std::string_view one = d.substr(0, c);
            d.remove_prefix(c == std::string_view::npos ? d.size() : c + 1);
            if (one.ends_with("/places") && one.find("..") == std::string_view::npos) sizes.emplace_back(one);
        }
    }
    const std::string col(colour);
    bool colour_there = false;
    for (const std::string& s : sizes) {
        std::error_code ec;
        if (fs::exists(papirus_dir + "/" + s + "/folder-" + col + ".svg", ec)) colour_there = true;
    }
    if (!colour_there) return std::unexpected(Error::No_Such_Colour);

    std::error_code ec;
    fs::create_directories(icons_dir, ec);
    std::string work = icons_dir + "/." + std::string(theme_name) + ".XXXXXX";
    if (!::mkdtemp(work.data())) return std::unexpected(Error::Write);
    ::chmod(work.c_str(), 0755);
    auto fail = [&] {
        std::error_code e;
        fs::remove_all(work, e);
        return std::unexpected(Error::Write);
    };

    int made = 0;
    std::string written_dirs, sections;
    for (const std::string& s : sizes) {
        fs::path from = papirus_dir + "/" + s;
        std::vector<std::pair<std::string, std::string>> links;  // name, target
        for (const fs::directory_entry& e : fs::directory_iterator(from, ec)) {
            std::string name = e.path().filename().string();
            if (!e.is_symlink(ec) || !name.ends_with(".svg") || blue_icon(name)) continue;
            auto b = blue_target(from, name);
            if (!b) continue;
            std::string coloured = b->first + "-" + col + b->second + ".svg";
            if (!fs::exists(from / coloured, ec)) continue;
            links.emplace_back(name, (from / coloured).string());
        }
        if (links.empty()) continue;
        fs::path to = work + "/" + s;
        fs::create_directories(to, ec);
        if (ec) return fail();
        for (const auto& [name, target] : links) {
            fs::create_symlink(target, to / name, ec);
            if (ec) return fail();
            ++made;
        }
        written_dirs += (written_dirs.empty() ? "" : ",") + s;
        sections += "\n[" + s + "]\n" + section_of(index, s);
    }

    std::string inherits = key_of(section_of(index, "Icon Theme"), "Inherits");
    std::string theme = "[Icon Theme]\nName=" + std::string(theme_name) +
                        "\nComment=Papirus with its folders in the accent colour\nInherits=Papirus" +
                        (inherits.empty() ? "" : "," + inherits) + "\nDirectories=" + written_dirs + "\n" + sections;
    if (!files::write_atomic(work + "/index.theme", theme, {.mode = 0644})) return fail();

    // The new theme takes the old one's place in one exchange; the old one goes afterwards.
    std::string final_dir = icons_dir + "/" + std::string(theme_name);
    if (fs::symlink_status(final_dir, ec).type() == fs::file_type::not_found) {
        if (::rename(work.c_str(), final_dir.c_str()) != 0) return fail();
    } else if (::renameat2(AT_FDCWD, work.c_str(), AT_FDCWD, final_dir.c_str(), RENAME_EXCHANGE) != 0) {
        return fail();
    } else {
        fs::remove_all(work, ec);
    }
    return made;
}

}  // namespace papirus
