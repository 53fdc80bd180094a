/*
 * Builds two name indexes over a ZIP directory, then serves lookups and whole-member reads from
 * them. zip_open has to run first; zip_read_named finds the entry through zip_find and reads from
 * the span kept in the Zip. That span is borrowed, so its bytes must outlive the Zip.
 */
#include "apps/bookcore/archive/zip.hpp"

#include "ostel/ucd/ucd.hpp"

namespace bookcore {

bool zip_open(Zip* zip, std::span<const std::uint8_t> data) {
    *zip = Zip{.data = data};
    auto dir = ziparchive::zip_directory(data);
    if (!dir) return false;
    zip->entries.reserve(dir->entries.size());
    zip->by_name.reserve(dir->entries.size());
    zip->folded.reserve(dir->entries.size());
    for (const Zip_Entry& e : dir->entries) {
        if (e.name.empty() || e.name.back() == '/') continue;
        const int index = static_cast<int>(zip->entries.size());
        zip->entries.push_back(e);
        // try_emplace keeps the first entry of a repeated name. "A.txt" and "a.txt" stay apart
        // here but share one slot in `folded`, held by whichever came first.
        zip->by_name.try_emplace(e.name, index);
        zip->folded.try_emplace(ostel::ucd::lower_case(e.name), index);
    }
    return !zip->entries.empty();
}

std::pair<Zip_Entry, bool> zip_find(const Zip& zip, std::string_view name) {
    if (auto it = zip.by_name.find(name); it != zip.by_name.end()) return {zip.entries[it->second], true};
    if (auto it = zip.folded.find(ostel::ucd::lower_case(name)); it != zip.folded.end())
        return {zip.entries[it->second], true};
    return {Zip_Entry{}, false};
}

std::pair<Bytes, bool> zip_read_named(const Zip& zip, std::string_view name, std::uint64_t limit) {
    auto [entry, found] = zip_find(zip, name);
    if (!found) return {Bytes{}, false};
    auto bytes = ziparchive::zip_read(zip.data, entry, limit);
    if (!bytes) return {Bytes{}, false};
    return {std::move(*bytes), true};
}

}  // namespace bookcore
