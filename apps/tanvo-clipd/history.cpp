/*
 * Turns the clipboard folder into a list ready to show, and changes nothing in it. `read_history`
 * loads the pins first, then walks the index line by line, checks each id and its item file, and
 * fills in either a picture's size or a text's cleaned first bytes. It takes no lock, so an entry
 * deleted meanwhile is dropped when its file is no longer found.
 */
#include "apps/tanvo-clipd/history.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <unordered_set>

#include "apps/conf/conf.hpp"
#include "sys/files/small_file.hpp"

namespace clipstore {

namespace {

// Reads four bytes, highest first, so 00 00 01 00 gives 256. The step through unsigned char keeps
// bytes from 0x80 up from turning negative; the caller makes sure that at + 4 bytes are there.
std::uint32_t be32(std::string_view b, std::size_t at) {
    auto u = [&](std::size_t i) { return std::uint32_t(static_cast<unsigned char>(b[at + i])); };
    return u(0) << 24 | u(1) << 16 | u(2) << 8 | u(3);
}

}  // namespace

std::string history_dir() {
    const char* data = std::getenv("XDG_DATA_HOME");
    // A variable set to nothing counts as unset.
    if (data && *data) return std::string(data) + "/tanvo/clipboard";
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.local/share/tanvo/clipboard";
}

std::string valid_utf8(std::string_view t) {
    std::string out;
    out.reserve(t.size());
    std::size_t i = 0;
    while (i < t.size()) {
        unsigned char c = static_cast<unsigned char>(t[i]);
        // The first byte gives the length. 0x80 to 0xbf can only continue a character, 0xc0 and
        // 0xc1 could only begin an overlong one, and from 0xf5 on the value would pass U+10FFFF,
        // so these get 0.
        std::size_t len = c < 0x80                 ? 1
                          : c >= 0xc2 && c <= 0xdf ? 2
                          : c >= 0xe0 && c <= 0xef ? 3
                          : c >= 0xf0 && c <= 0xf4 ? 4
                                                   : 0;
        if (len == 0 || i + len > t.size()) {
            ++i;
            continue;
        }
        auto cont = [&](std::size_t k) { return (static_cast<unsigned char>(t[i + k]) & 0xc0) == 0x80; };
        bool ok = true;
        for (std::size_t k = 1; k < len && ok; ++k) ok = cont(k);
        if (ok && len >= 3) {
            unsigned char c1 = static_cast<unsigned char>(t[i + 1]);
            if (c == 0xe0 && c1 < 0xa0) ok = false;  // overlong
            if (c == 0xed && c1 > 0x9f) ok = false;  // surrogates
            if (c == 0xf0 && c1 < 0x90) ok = false;  // overlong
            if (c == 0xf4 && c1 > 0x8f) ok = false;  // above U+10FFFF
        }
        if (!ok) {
            // Only one byte is skipped, because the next may begin a good character: 0xe2 followed
            // by "A" leaves "A".
            ++i;
            continue;
        }
        out.append(t.substr(i, len));
        i += len;
    }
    return out;
}

std::string read_head(const std::string& path, std::size_t n) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string out(n, '\0');
    ssize_t got = ::read(fd, out.data(), n);
    ::close(fd);
    out.resize(got > 0 ? std::size_t(got) : 0);
    return out;
}

History read_history(const std::string& dir, std::size_t head_max) {
    History out;
    struct stat st;
    // lstat doesn't follow links, so a PAUSED link that leads nowhere still pauses.
    out.paused = ::lstat((dir + "/PAUSED").c_str(), &st) == 0;

    std::unordered_set<std::string> pins;
    {
        bool ok = false;
        std::string text = files::read_small_file(dir + "/pins", conf::settings_file_max, &ok);
        conf::each_line(text, {}, [&](std::string_view line) { pins.emplace(line); });
    }

    // `index_read` lets a viewer tell an index that couldn't be read from an empty one.
    std::string index = files::read_small_file(dir + "/index", std::size_t(1) << 30, &out.index_read);
    for (std::string_view rest = index; !rest.empty();) {
        std::size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        std::size_t t1 = line.find('\t');
        if (t1 == std::string_view::npos) continue;
        std::size_t t2 = line.find('\t', t1 + 1);
        if (t2 == std::string_view::npos) continue;
        std::string_view id = line.substr(0, t1), kind = line.substr(t1 + 1, t2 - t1 - 1);
        std::string_view bytes = line.substr(t2 + 1);
        // Fields after the third are cut off and ignored.
        bytes = bytes.substr(0, bytes.find('\t'));
        // Must come before the path is built: an id with a slash or dots could name a file outside
        // the items folder.
        if (!valid_id(id)) continue;

        Item e;
        e.path = dir + "/items/" + std::string(id);
        if (::stat(e.path.c_str(), &st) != 0) continue;
        e.id = id;
        e.time = std::int64_t(st.st_mtim.tv_sec);
        e.pinned = pins.contains(e.id);
        e.bytes = conf::leading_number(bytes).value;
        if (kind == "image") {
            e.kind = Kind::Image;
            // A PNG has 8 bytes of signature, 8 of chunk length and type, then width at 16 and
            // height at 20, so 24 bytes are enough. With another start or a shorter file the size
            // stays 0 × 0 and the entry is still listed.
            std::string head = read_head(e.path, 24);
            if (head.size() == 24 && head.starts_with(std::string_view("\x89PNG\r\n\x1a\n", 8))) {
                e.width = int(be32(head, 16));
                e.height = int(be32(head, 20));
            }
        } else {
            e.head = valid_utf8(read_head(e.path, head_max));
        }
        out.items.push_back(std::move(e));
    }
    return out;
}

}  // namespace clipstore
