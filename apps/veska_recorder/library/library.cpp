// The Recordings folder as the list shows it: the scan (dates, lengths, kept words), the
// labels of a row, renaming, the selection and the waveform peaks of the selected recording.
#include <sys/stat.h>

#include <opusfile.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <format>

#include "apps/fsx/fsx.hpp"
#include "apps/veska_recorder/core/state.hpp"
#include "ostel/ucd/ucd.hpp"

namespace veska_recorder {

namespace {

constexpr std::array<std::string_view, 7> weekdays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Peaks are counted in frames of the 48 kHz decode, so one peak covers 2,400 / 48,000 s = 50 ms
// and a second of sound gives 20 of them.
constexpr std::int64_t peak_window = 2'400;

bool digit(char c) {
    return c >= '0' && c <= '9';
}
// Neither the range nor the characters are checked here. Callers first make sure the text is long
// enough and then pass the same span through digits().
int number(std::string_view t, std::size_t at, std::size_t n) {
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) v = v * 10 + (t[i] - '0');
    return v;
}
bool digits(std::string_view t, std::size_t at, std::size_t n) {
    for (std::size_t i = at; i < at + n; ++i)
        if (!digit(t[i])) return false;
    return true;
}

// A missing tag block and a missing key both come back as an empty string, so callers need no null
// check. Index 0 picks the first value when a key is repeated.
std::string comment(const OpusTags* tags, const char* key) {
    const char* v = tags ? opus_tags_query(tags, key, 0) : nullptr;
    return v ? std::string(v) : std::string();
}

std::tm local(std::int64_t when) {
    const std::time_t t = std::time_t(when);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

struct Scan_Job {
    std::string dir, skip;
};
// The result is posted even when the list is empty, so a scan that found nothing still reports
// back.
void scan_work(veska::Job& job) {
    std::unique_ptr<Scan_Job> data = veska::job_take<Scan_Job>(job);
    if (!data) return;
    veska::job_post(job, Msg{msg::Scanned{scan_folder(data->dir, data->skip)}});
}

// Nothing is posted when peaks_of gives no value, which happens for a file that can't be opened
// and for a stopped job.
void peaks_work(veska::Job& job) {
    std::unique_ptr<std::string> path = veska::job_take<std::string>(job);
    if (!path) return;
    if (auto peaks = peaks_of(*path, &job.stop)) veska::job_post(job, Msg{msg::Peaks_Made{*path, std::move(*peaks)}});
}

}  // namespace

// The date part is required and the time is optional: ten characters give midnight, sixteen add
// hours and minutes, nineteen add seconds. The size test comes first because digits() reads
// without a bounds check.
std::optional<std::int64_t> parse_date(std::string_view t) {
    if (t.size() < 10 || !digits(t, 0, 4) || t[4] != '-' || !digits(t, 5, 2) || t[7] != '-' || !digits(t, 8, 2))
        return std::nullopt;
    std::tm tm{};
    tm.tm_year = number(t, 0, 4) - 1900;
    tm.tm_mon = number(t, 5, 2) - 1;
    tm.tm_mday = number(t, 8, 2);
    if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31) return std::nullopt;
    if (t.size() >= 16 && (t[10] == 'T' || t[10] == ' ') && digits(t, 11, 2) && digits(t, 14, 2)) {
        tm.tm_hour = number(t, 11, 2);
        tm.tm_min = number(t, 14, 2);
        if (t.size() >= 19 && digits(t, 17, 2)) tm.tm_sec = number(t, 17, 2);
    }
    // With -1 mktime works out itself whether summer time applies on that day. The 0 left by the
    // initialiser would claim standard time and shift summer dates by an hour.
    tm.tm_isdst = -1;
    const std::time_t r = std::mktime(&tm);
    if (r == std::time_t(-1)) return std::nullopt;
    return std::int64_t(r);
}

std::vector<Item> scan_folder(const std::string& dir, std::string_view skip) {
    std::vector<Item> items;
    std::error_code ec;
    // A folder that can't be opened leaves ec set and gives an empty list. An error part-way ends
    // the loop but keeps the items found so far.
    for (auto it = std::filesystem::directory_iterator(dir, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
        const std::string base = it->path().filename().string();
        const std::string path = it->path().string();
        std::error_code fe;
        // The skip test compares path text, so the caller must spell the folder the same way in
        // dir and skip. A file called just ".opus" falls to the dot rule, so a listed name is
        // never empty.
        if (!it->is_regular_file(fe) || base.starts_with('.') || base.size() < 5 || !base.ends_with(".opus") ||
            path == skip)
            continue;
        int err = 0;
        OggOpusFile* f = op_open_file(path.c_str(), &err);
        if (!f) continue;
        // The tags belong to the open file, which is why comment() copies the strings out before
        // op_free.
        const OpusTags* tags = op_tags(f, -1);
        Item item{.path = path, .name = base.substr(0, base.size() - 5)};
        // Without a DATE that parses, the file's modification time stands in.
        if (auto d = parse_date(comment(tags, "DATE")))
            item.date = *d;
        else if (struct stat st{}; ::stat(path.c_str(), &st) == 0)
            item.date = st.st_mtim.tv_sec;
        item.text = comment(tags, "TRANSCRIPT");
        // op_pcm_total returns a negative code when the length can't be told. That becomes 0, so
        // later code can count on frames >= 0.
        item.frames = std::max<std::int64_t>(op_pcm_total(f, -1), 0);
        op_free(f);
        items.push_back(std::move(item));
    }
    // File names are unique within a folder, so breaking ties by name makes the order independent
    // of the order the directory is read in.
    std::ranges::sort(items, [](const Item& a, const Item& b) {
        if (a.date != b.date) return a.date > b.date;
        return a.name > b.name;
    });
    return items;
}

std::string when_text(std::int64_t date, std::int64_t now) {
    const std::tm d = local(date), n = local(now), y = local(now - 86'400);
    const std::string time = std::format("{:02}:{:02}", d.tm_hour, d.tm_min);
    // Year and day of the year are compared together. The yesterday test has to come before the
    // same-year test, so that on 1 January the last day of December still reads as yesterday.
    if (d.tm_year == n.tm_year && d.tm_yday == n.tm_yday) return "Today, " + time;
    if (d.tm_year == y.tm_year && d.tm_yday == y.tm_yday) return "Yesterday, " + time;
    if (d.tm_year == n.tm_year)
        return std::format("{} {} {}, {}", weekdays[std::size_t(d.tm_wday)], d.tm_mday, months[std::size_t(d.tm_mon)],
                           time);
    return std::format("{} {} {}, {}", d.tm_mday, months[std::size_t(d.tm_mon)], d.tm_year + 1900, time);
}

std::string length_text(std::int64_t frames) {
    frames = std::max<std::int64_t>(frames, 0);
    // For 180,000,000 frames this is 3,750 s % 60 = 30. The hour is then 3,750 / 3,600 = 1 and the
    // minutes 62 % 60 = 2, giving "1:02:30".
    const std::int64_t seconds = frames / rate % 60;
    if (frames < 3600 * rate) return std::format("{}:{:02}", frames / (60 * rate), seconds);
    return std::format("{}:{:02}:{:02}", frames / (3600 * rate), frames / (60 * rate) % 60, seconds);
}

Name_Check name_check(std::string_view typed) {
    std::string_view t = ostel::ucd::trim_white_space(typed);
    // The extension goes before the other rules run, so ".opus" alone ends up empty and is refused
    // as having no name. The second trim handles "Talk .opus".
    if (t.size() > 4 && t.ends_with(".opus")) t = ostel::ucd::trim_white_space(t.substr(0, t.size() - 5));
    if (t.empty()) return {"It needs a name", {}};
    if (t.find('/') != std::string_view::npos) return {"A name can't have / in it", {}};
    if (t.starts_with('.')) return {"A name can't start with a dot (it would hide the file)", {}};
    // The limit counts bytes, not characters, and applies to the name without its extension.
    if (t.size() > 200) return {"That name is too long", {}};
    return {{}, std::string(t)};
}

// Returns an empty string on success and a message for the user otherwise. The name is used as it
// is, so it should have passed name_check.
std::string rename_to(const std::string& path, std::string_view name) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = path.empty() ? "." : slash == std::string::npos ? "." : path.substr(0, slash);
    const std::string target = std::format("{}/{}.opus", folder, name);
    // An unchanged name has to return here, since the rename below would find the file itself in
    // the way and report a duplicate.
    if (target == path) return {};
    const fsx::Fs_Error e = fsx::rename_noreplace(path, target);
    if (!e) return {};
    if (fsx::is_exists(e)) return "There's a recording with that name already";
    return "It couldn't be renamed";
}

// The pointer leads into s.items and goes stale as soon as that list is changed or replaced.
const Item* selected_item(const State& s) {
    if (s.selected.empty()) return nullptr;
    auto it = std::ranges::find(s.items, s.selected, &Item::path);
    return it == s.items.end() ? nullptr : &*it;
}

void set_selected(State& s, std::string_view path) {
    // Selecting the same recording again must not reset its play position.
    if (path == s.selected) return;
    s.selected = path;
    s.play_pos = 0;
    s.seek_to = -1;
    s.playing = false;
    s.scrubbing = false;
}

Cmd rescan(State& s) {
    // Only one scan runs at a time. A request during a scan just sets rescan_again and starts no
    // job.
    if (s.scanning) {
        s.rescan_again = true;
        return {};
    }
    s.scanning = true;
    return veska::job<Msg>(scan_work, Scan_Job{s.dir, s.rec_path}, {}, scan_tag);
}

Cmd peaks_for_selected(State& s) {
    // Peaks already held for this path are kept, so calling this repeatedly costs nothing.
    if (s.selected.empty() || s.peaks_path == s.selected) return {};
    s.peaks.clear();
    return veska::batch<Msg>(veska::cancel<Msg>(peaks_tag), veska::job<Msg>(peaks_work, s.selected, {}, peaks_tag));
}

std::optional<std::vector<float>> peaks_of(const std::string& path, const std::atomic<bool>* stop) {
    int err = 0;
    OggOpusFile* f = op_open_file(path.c_str(), &err);
    if (!f) return std::nullopt;
    std::vector<float> peaks;
    std::array<float, 9'600> buf;
    float peak = 0;
    std::int64_t in_window = 0;
    for (;;) {
        const int n = op_read_float_stereo(f, buf.data(), int(buf.size()));
        // Zero is the end of the file and a negative value a decoding error. Both stop the loop,
        // so a damaged file still yields the peaks read up to there.
        if (n <= 0) break;
        for (int i = 0; i < n; ++i) {
            for (int c = 0; c < 2; ++c) {
                const float v = buf[std::size_t(i * 2 + c)];
                if (!std::isnan(v)) peak = std::max(peak, std::fabs(v));
            }
            // The window count carries over from one read to the next, because reads return blocks
            // of varying size that needn't line up with 2,400 frames.
            if (++in_window == peak_window) {
                peaks.push_back(peak);
                peak = 0;
                in_window = 0;
            }
        }
        if (stop && stop->load(std::memory_order_acquire)) {
            op_free(f);
            return std::nullopt;
        }
    }
    op_free(f);
    // The rest shorter than a window gets a peak of its own: 49,000 frames give 20 full windows
    // and one more for the last 1,000.
    if (in_window > 0) peaks.push_back(peak);
    return peaks;
}

}  // namespace veska_recorder
