// The store's catalogue: one record per app it can offer, built from the Debian archive's
// DEP-11 catalogue and Flathub's AppStream catalogue and merged into one list, with the
// readers of both, the description markup turned into text and the lower-cased texts the
// search reads.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace veska_store {

// Where an app comes from. An app's `has` holds the bits `source_bit` gives.
enum class Source : std::uint8_t { Debian, Flathub };
constexpr std::uint8_t source_bit(Source s) { return std::uint8_t(1u << static_cast<unsigned>(s)); }

struct App {
    std::string id;  // the component id as the catalogue gives it; may end in ".desktop"
    std::string name, summary;
    std::string description;  // plain text
    std::string developer, license, homepage;
    std::vector<std::string> categories;   // desktop-menu category names ("AudioVideo")
    std::vector<std::string> keywords;     // untranslated ones only
    std::vector<std::string> screenshots;  // image addresses, at most 6
    std::string icon;                      // a file (begins with "/"), an icon-theme name, or empty
    std::string desktop_id;                // without ".desktop"
    std::vector<std::string> also;         // names of the package's other components
    std::uint8_t has = 0;                  // bits of `Source`
    std::int64_t langs = 0;                // translations of the name
    float pop_deb = 0, pop_flat = 0;       // popularity, 0 to 1
    std::string pkg;                       // Debian package; empty for Flathub only
    bool deb_installed = false, deb_protected = false, deb_upgradable = false;
    std::string deb_version, deb_new;
    std::string ref;  // Flatpak ref kind/id/arch/branch; empty when not on Flathub
    std::string flat_version;
    bool flat_installed = false, flat_upgradable = false, flat_system = false;
    std::string verified_by;  // the publisher Flathub checked; empty when unchecked
    // Lower-cased texts of the search (`index_text`), and all of them in one, a line feed
    // between each two: a word found neither there nor in the package's name scores nothing.
    std::string name_lc, summary_lc, kw_lc, cat_lc, id_lc, all_lc;

    bool has_source(Source s) const { return (has & source_bit(s)) != 0; }
};

struct Catalog {
    std::vector<App> apps;  // Debian apps in the reader's order, then the unmerged Flathub apps
    std::unordered_map<std::string, std::int64_t> by_id;  // id without ".desktop" → index
    // Entries left out because a package name or Flatpak ref would not be safe on a command line.
    std::int64_t refused = 0;
    // Where the apps came from: the DEP-11 files read, and whether Flathub's AppStream file was.
    std::int64_t deb_files = 0;
    bool flathub_read = false;
    // Every app's `all_lc` and package name in one text, a line feed after each, app i's
    // ending at search_ends[i] (`index_search_text`): a word is looked for in one pass
    // over it instead of in each app's own texts, spread over the heap. Empty when the
    // apps' texts are not indexed.
    std::string search_text;
    std::vector<std::uint32_t> search_ends;
    // The lengths of app i's name_lc, summary_lc, kw_lc, cat_lc and id_lc there.
    std::vector<std::array<std::uint32_t, 5>> search_lengths;
    // Whether app i's written name has a capital after a small letter (where a word may
    // begin inside it): only such a name is read from the app when a search scores it.
    std::vector<std::uint8_t> search_humps;
    // What app i's installation, popularity and translations add to its search score
    // (`index_bonus`), so that scoring reads no app record; empty when not counted. Filled
    // again wherever those change (`marks_apply`, `popularity_apply`).
    std::vector<std::int32_t> search_bonus;
    // For each printable ASCII letter typed alone, the apps it finds in catalogue order with
    // the score of their texts (`index_letters`): a one-letter query finds most of the
    // catalogue, and reads these instead of every app's texts. The hits of letter c are
    // letter_hits[letter_starts[c - '!']] up to the next start; empty when not indexed.
    struct Letter_Hit {
        std::uint32_t app;
        std::int32_t score;
    };
    std::vector<Letter_Hit> letter_hits;
    std::vector<std::uint32_t> letter_starts;
    std::size_t letter_apps = 0;  // the apps the letters were indexed over
};

// ---- helpers

// Fills name_lc, summary_lc, kw_lc, cat_lc, id_lc and all_lc from the app's other fields.
void index_text(App& app);
// Fills the catalogue's search text from its apps' (none when an app's texts are not indexed).
void index_search_text(Catalog& cat);

enum class Read_Fail : std::uint8_t { Unreadable, Not_Gzip };
// The whole file; gzip-decompressed (every member, each checked) when the path ends in ".gz".
std::expected<std::string, Read_Fail> read_maybe_gz(const std::string& path);
// gzip members one after another into one text; none on damage or when the output would pass `cap`.
std::expected<std::string, Read_Fail> gunzip(std::string_view gz, std::size_t cap);

// The application id of a Flatpak ref: its second "/"-part, or the whole ref.
std::string_view flatpak_id(std::string_view ref);
// A ref of the form kind/id/arch/branch whose parts are safe words, kind "app" or "runtime".
bool flatpak_ref_word(std::string_view ref);
// An icon file's own name: no "/", not "." or "..", not empty, not beginning with "-".
bool plain_file_name(std::string_view s);

// ---- description markup

// Joins a DEP-11 description piece onto the "C" or "en-GB" buffer (other languages dropped).
void desc_append(std::string& c, std::string& en_gb, std::string_view lang, std::string_view text);
// Description markup (paragraphs, lists, references) as plain text.
std::string strip_markup(std::string_view text);

// ---- DEP-11

// One "key: value" line split at its first ":", the value trimmed and unquoted.
struct Kv {
    std::string_view key, value;
    bool ok = false;
};
Kv split_kv(std::string_view line);
// The value of the first line of `text` that starts with `key` and ":".
std::string_view header_value(std::string_view text, std::string_view key);
int pkg_score(const App& app);

// The desktop applications of the DEP-11 catalogue files, one per Debian package.
// `TANVO_STORE_CATALOG` names one file to read instead of the system's.
struct Dep11_Read {
    std::vector<App> apps;
    std::int64_t refused = 0;
    std::int64_t files = 0;  // catalogue files read
};
// A file or folder is there at this path (an icon a catalogue names).
bool path_exists(const std::string& path);
// Where the system's DEP-11 files are looked for, in order.
inline constexpr std::string_view DEP11_DIRS[] = {"/var/lib/swcatalog/yaml", "/var/lib/app-info/yaml"};
Dep11_Read dep11_load();
// The same over given files, their icons under `icon_root` ("/var/lib/swcatalog/icons").
Dep11_Read dep11_read_files(const std::vector<std::string>& files, std::string_view icon_root);
// One file's text: appends its kept components to `out` (before de-duplication and grouping).
void dep11_scan(std::string_view text, std::string_view icon_root, std::vector<App>& out,
                std::int64_t* refused = nullptr);
// De-duplication by id, then one app per package with the others' names in `also`.
std::vector<App> dep11_group(std::vector<App> apps);

// ---- AppStream XML

// The desktop applications with a Flatpak bundle of an AppStream XML text; icons from `icon_dir`.
std::vector<App> appstream_scan(std::string_view xml, std::string_view icon_dir, std::int64_t* refused = nullptr);

// ---- the whole catalogue

// Reads the Debian catalogue and the Flathub one of `flathub_dir` (empty: none), merges them
// and adds the popularity table. Never fails: a missing source gives no apps of it.
Catalog catalog_load(const std::string& flathub_dir);
// Merges the two lists into a catalogue (by id, by name and homepage host, by name and id end).
Catalog merge(std::vector<App> deb, std::vector<App> flat);
// Why a catalogue holds no apps, in sentences for the user: where each source's data comes
// from and how to get it. `flathub_err` is the last refresh's failure, `flathub_busy` whether
// a refresh runs. Empty when the catalogue has apps.
std::vector<std::string> empty_reasons(const Catalog& cat, std::string_view flathub_err, bool flathub_busy);
// Popularity figures from a table "deb|flathub TAB name TAB count" into the apps.
void popularity_apply(Catalog& cat, std::string_view table);
std::string popularity_path();

}  // namespace veska_store
