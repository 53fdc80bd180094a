/*
 * Keeps the clipboard history as plain files: an index with the newest entry first, a list of
 * pinned ids, and one file per entry under items. `add` and `change` both take the folder's lock,
 * read the lists, alter them in memory and write them back whole, so the recorder and the store
 * command don't overwrite each other's changes. Item files are written before the index names them
 * and removed after it has stopped naming them.
 */
#include "apps/tanvo-clipd/store.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "sys/files/atomic.hpp"
#include "sys/files/small_file.hpp"

namespace clipstore {

namespace {

constexpr std::size_t index_max = std::size_t(1) << 24;

// The folder's lock, held while the value lives.
struct Held {
    int fd = -1;
    explicit Held(const std::string& dir) {
        std::error_code ec;
        // Makes the history folder along with items, which the lock file needs on a first run.
        std::filesystem::create_directories(dir + "/items", ec);
        fd = ::open((dir + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        // Waits until another holder lets go.
        if (fd >= 0) ::flock(fd, LOCK_EX);
    }
    ~Held() {
        // Closing the descriptor also gives up the lock.
        if (fd >= 0) ::close(fd);
    }
    // A copy would close the same descriptor twice.
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
};

std::string kind_word(Kind k) {
    return k == Kind::Image ? "image" : "text";
}

bool write_index(const std::string& dir, const std::vector<Entry>& entries) {
    std::string text;
    for (const Entry& e : entries) text += e.id + "\t" + kind_word(e.kind) + "\t" + std::to_string(e.bytes) + "\n";
    return files::write_atomic(dir + "/index", std::string_view(text)).has_value();
}

bool write_pins(const std::string& dir, const std::vector<std::string>& pins) {
    std::string text;
    for (const std::string& p : pins) text += p + "\n";
    return files::write_atomic(dir + "/pins", std::string_view(text)).has_value();
}

// Microseconds, process id and a running number, joined by dashes. The number keeps two ids made
// in the same microsecond apart, and the result has only characters `valid_id` allows.
std::string new_id() {
    static unsigned serial = 0;
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    return std::to_string(us) + "-" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
}

}  // namespace

// Without slashes, dots, tabs and line breaks an id stays inside the items folder and within its
// field of the index.
bool valid_id(std::string_view id) {
    return !id.empty() && id.size() <= 128 && std::ranges::all_of(id, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

std::vector<Entry> read_index(const std::string& dir) {
    std::vector<Entry> out;
    const std::string text = files::read_small_file(dir + "/index", index_max);
    for (std::size_t at = 0; at < text.size();) {
        // A last line without a newline ends at the end of the text.
        std::size_t nl = std::min(text.find('\n', at), text.size());
        std::string_view line(text.data() + at, nl - at);
        at = nl + 1;
        std::size_t t1 = line.find('\t'), t2 = t1 == std::string_view::npos ? t1 : line.find('\t', t1 + 1);
        if (t2 == std::string_view::npos) continue;
        // A kind other than "image" is read as text. atoll stops at the first character that isn't
        // a digit, so a further field after the size does no harm.
        Entry e{std::string(line.substr(0, t1)), line.substr(t1 + 1, t2 - t1 - 1) == "image" ? Kind::Image : Kind::Text,
                std::atoll(std::string(line.substr(t2 + 1)).c_str())};
        if (valid_id(e.id)) out.push_back(std::move(e));
    }
    return out;
}

std::vector<std::string> read_pins(const std::string& dir) {
    std::vector<std::string> out;
    const std::string text = files::read_small_file(dir + "/pins", index_max);
    for (std::size_t at = 0; at < text.size();) {
        std::size_t nl = std::min(text.find('\n', at), text.size());
        if (nl > at) out.emplace_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    return out;
}

bool add(const std::string& dir, Kind kind, std::string_view bytes, int max_entries) {
    Held lock(dir);
    std::vector<Entry> entries = read_index(dir);
    // Kind and size are compared first, so the newest item's file is read only when it could be
    // equal. Only the newest counts: copying A, B, A stores A twice.
    if (!entries.empty() && entries.front().kind == kind && entries.front().bytes == std::int64_t(bytes.size())) {
        bool ok = false;
        // One byte more than the new content, so that a longer file can't pass as equal.
        std::string newest = files::read_small_file(dir + "/items/" + entries.front().id, bytes.size() + 1, &ok);
        if (ok && newest == bytes) return true;
    }
    Entry e{new_id(), kind, std::int64_t(bytes.size())};
    // If the index can't be written afterwards, an unlisted file is left over, not an entry
    // without content.
    if (!files::write_atomic(dir + "/items/" + e.id, bytes)) return false;
    entries.insert(entries.begin(), e);
    const std::vector<std::string> pins = read_pins(dir);
    std::vector<std::string> gone;
    int kept = 0;
    std::erase_if(entries, [&](const Entry& x) {
        // A pinned entry ends the test early and isn't counted. With a maximum of 2 and new, A
        // (pinned), B, C, the count is 1 for new, 2 for B and 3 for C, so C goes. The lower limit
        // of 1 keeps the new entry even for a maximum of 0.
        if (std::ranges::find(pins, x.id) != pins.end() || ++kept <= std::max(max_entries, 1)) return false;
        gone.push_back(x.id);
        return true;
    });
    if (!write_index(dir, entries)) return false;
    for (const std::string& id : gone) ::unlink((dir + "/items/" + id).c_str());
    return true;
}

Result change(const std::string& dir, Change what, std::string_view id) {
    if (!valid_id(id)) return Result::No_Such_Entry;
    Held lock(dir);
    std::vector<Entry> entries = read_index(dir);
    auto it = std::ranges::find_if(entries, [&](const Entry& e) { return e.id == id; });
    if (it == entries.end()) return Result::No_Such_Entry;
    std::vector<std::string> pins = read_pins(dir);
    const bool pinned = std::ranges::find(pins, id) != pins.end();
    switch (what) {
        case Change::Pin:
            if (!pinned) pins.emplace_back(id);
            // Pinning what is already pinned writes nothing and counts as done; unpinning what
            // isn't pinned does the same.
            return pinned || write_pins(dir, pins) ? Result::Done : Result::Failed;
        case Change::Unpin:
            std::erase(pins, std::string(id));
            return !pinned || write_pins(dir, pins) ? Result::Done : Result::Failed;
        case Change::Delete:
            entries.erase(it);
            std::erase(pins, std::string(id));
            // The file is removed only once the lists are written, so a failed index write leaves
            // the entry whole. The pins are rewritten only if the id was among them.
            if (!write_index(dir, entries) || (pinned && !write_pins(dir, pins))) return Result::Failed;
            ::unlink((dir + "/items/" + std::string(id)).c_str());
            return Result::Done;
    }
    return Result::Failed;
}

}  // namespace clipstore
