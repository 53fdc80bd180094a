/*
 * Turns subtitles into plain files with little markup, and looks after the folder those files live
 * in. For a track, clean_copy_create opens the output and clean_track then decodes the events with
 * FFmpeg's libraries, strips each through dialogue_text and clean_text, and writes them as
 * numbered SRT cues. utf16_subtitle_copy decodes a whole file instead. Both kinds of copy go into
 * one private folder, made on first use and guarded by a mutex and a file lock. The lock is how
 * clean_remove_leftovers tells a running helper's folder from an abandoned one;
 * clean_remove_copies deletes this process's own.
 */
#include "apps/videohelper/clean.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "apps/textfile/textfile.hpp"
#include "sys/files/small_file.hpp"

namespace videohelper {

namespace {

// Names outside this list are not taken as tags, so clean_text keeps them as ordinary text,
// brackets included.
constexpr const char* TAGS[] = {"c", "v", "i", "b", "u", "s", "font", "lang", "ruby", "rt", "span"};

struct Tag {
    bool ok = false;
    bool closing = false;
    std::string_view name;  // empty for a timestamp
    std::size_t end = 0;    // the index of its ">"
};

bool alnum(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

bool same_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Expects s[at] to be "<". A tag needs its ">" within 200 characters and a known name followed by
// a dot, a space or ">"; otherwise ok stays false. "<00:01.500>" passes as a timestamp with an
// empty name, while "<3 you>" fails at the space. The name is a view into s, and clean_text relies
// on that to find where the classes begin.
Tag tag_at(std::string_view s, std::size_t at) {
    Tag t;
    std::size_t gt = s.find('>', at);
    if (gt == std::string_view::npos || gt - at > 200) return t;
    std::size_t p = at + 1;
    if (p < s.size() && s[p] == '/') {
        t.closing = true;
        ++p;
    }
    t.end = gt;
    if (p < s.size() && std::isdigit(static_cast<unsigned char>(s[p]))) {
        for (std::size_t i = p; i < gt; ++i)
            if (!std::isdigit(static_cast<unsigned char>(s[i])) && s[i] != ':' && s[i] != '.') return t;
        t.ok = true;
        return t;
    }
    std::size_t q = p;
    while (q < s.size() && alnum(s[q])) ++q;
    if (q == p || q >= s.size() || (s[q] != '.' && s[q] != '>' && s[q] != ' ')) return t;
    std::string_view name = s.substr(p, q - p);
    for (const char* known : TAGS)
        if (same_nocase(name, known)) {
            t.ok = true;
            t.name = name;
        }
    return t;
}

const char* colour_of(std::string_view cls) {
    static constexpr std::pair<const char*, const char*> table[] = {
        {"white", "#FFFFFF"},  {"lime", "#00FF00"},    {"green", "#00FF00"}, {"cyan", "#00FFFF"}, {"red", "#FF0000"},
        {"yellow", "#FFFF00"}, {"magenta", "#FF00FF"}, {"blue", "#0000FF"},  {"black", "#000000"}};
    for (const auto& [name, value] : table)
        if (same_nocase(cls, name)) return value;
    return nullptr;
}

// The output, bounded by its capacity (room for a terminating zero counted).
struct Out {
    std::string p;
    std::size_t cap;
    void put(char c) {
        // One place is kept back, so a cap of 10 holds 9 characters; whatever comes after that is
        // dropped silently.
        if (p.size() + 1 < cap) p += c;
    }
    void put(std::string_view s) {
        for (char c : s) put(c);
    }
};

// The colour an opening c tag names: the first of its classes that is known.
const char* tag_colour(std::string_view s, std::size_t name_end, std::size_t gt) {
    std::size_t i = name_end;
    while (i < gt) {
        if (s[i] != '.') {
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        while (j < gt && s[j] != '.' && s[j] != ' ') ++j;
        // In "<c.bold.yellow>" the class "bold" is not a known colour, so the scan goes on to
        // "yellow" and returns "#FFFF00".
        if (const char* c = colour_of(s.substr(i + 1, j - i - 1))) return c;
        i = j;
    }
    return nullptr;
}

// Guards the two variables below, which are set and cleared together.
std::mutex g_folder_mu;
std::string g_folder;  // the private folder of cleaned copies, once made
int g_folder_fd = -1;  // open on it, holding its lock for as long as the helper lives

}  // namespace

// Looks only for tags that tag_at accepts; blocks in braces don't count as markup here.
bool has_markup(std::string_view text) {
    for (std::size_t i = text.find('<'); i != std::string_view::npos; i = text.find('<', i + 1))
        if (tag_at(text, i).ok) return true;
    return false;
}

// Walks the text once, copying plain characters and translating ASS overrides and WebVTT tags to
// simple markup. At most one colour is open at a time, held in `colour`, so a new c tag first
// closes the font element of the one before.
std::string clean_text(std::string_view s, std::size_t cap) {
    Out o{{}, cap};
    const char* colour = nullptr;  // an open colour
    auto open_colour = [&](const char* c) {
        o.put("<font color=\"");
        o.put(c);
        o.put("\">");
    };
    for (std::size_t i = 0; i < s.size();) {
        char c = s[i];
        if (c == '{') {
            std::size_t close = s.find('}', i + 1);
            if (close != std::string_view::npos) {
                // A closed block in braces is dropped except for what is re-emitted here:
                // "{\i1\an8\fs20}" becomes "<i>{\an8}". A brace with no partner falls through and
                // is kept as text.
                for (std::size_t k = i + 1; k < close; ++k) {
                    if (s[k] != '\\') continue;
                    char tag = k + 1 < close ? s[k + 1] : 0;
                    // The 0 or 1 must directly follow the letter, so longer names such as \bord2
                    // and \shad1 don't pass for bold or strikeout.
                    if ((tag == 'b' || tag == 'i' || tag == 's' || tag == 'u') && k + 2 < close &&
                        (s[k + 2] == '0' || s[k + 2] == '1') &&
                        (k + 3 >= close || !std::isalpha(static_cast<unsigned char>(s[k + 3])))) {
                        o.put('<');
                        if (s[k + 2] == '0') o.put('/');
                        o.put(tag);
                        o.put('>');
                    } else if (tag == 'a' && k + 3 < close && s[k + 2] == 'n' && s[k + 3] >= '1' && s[k + 3] <= '9') {
                        o.put("{\\an");
                        o.put(s[k + 3]);
                        o.put('}');
                    }
                }
                i = close + 1;
                continue;
            }
        }
        if (c == '\\' && i + 1 < s.size() && (s[i + 1] == 'N' || s[i + 1] == 'n')) {
            // The font element is closed before the break and reopened after it, so that each line
            // carries its own colour.
            if (colour) o.put("</font>");
            o.put('\n');
            i += 2;
            if (i >= s.size()) break;
            // A c tag right after the break, opening or closing, settles the colour itself, so the
            // old one is not reopened.
            bool c_follows = s[i] == '<' && tag_at(s, i).ok && same_nocase(tag_at(s, i).name, "c");
            if (colour && !c_follows)
                open_colour(colour);
            else if (colour)
                colour = nullptr;
            continue;
        }
        if (c == '\\' && i + 1 < s.size() && s[i + 1] == 'h') {
            o.put(' ');
            i += 2;
            if (i >= s.size()) break;
            continue;
        }
        if (c == '<') {
            Tag t = tag_at(s, i);
            if (t.ok) {
                if (same_nocase(t.name, "c")) {
                    if (colour) o.put("</font>");
                    colour = nullptr;
                    if (!t.closing) {
                        std::size_t name_end = std::size_t(t.name.data() - s.data()) + t.name.size();
                        if (const char* found = tag_colour(s, name_end, t.end)) {
                            colour = found;
                            open_colour(found);
                        }
                    }
                } else if (t.name.size() == 1 && std::strchr("ibusIBUS", t.name[0])) {
                    o.put('<');
                    if (t.closing) o.put('/');
                    o.put(char(std::tolower(static_cast<unsigned char>(t.name[0]))));
                    o.put('>');
                }
                i = t.end + 1;
                continue;
            }
        }
        o.put(c);
        ++i;
    }
    if (colour) o.put("</font>");
    while (!o.p.empty() && (o.p.back() == '\n' || o.p.back() == ' ')) o.p.pop_back();
    return o.p;
}

// Skips the fields before the text, which may itself hold commas: "3,0,Default,,0,0,0,,Hi, you"
// gives "Hi, you" after eight. A full "Dialogue:" line has one more field to pass. With too few
// commas, what is left of the line is returned whole.
std::string_view dialogue_text(std::string_view line) {
    int commas = 8;
    if (line.starts_with("Dialogue:")) {
        line.remove_prefix(9);
        commas = 9;
    }
    std::size_t at = 0;
    for (int n = 0; n < commas; ++n) {
        std::size_t c = line.find(',', at);
        if (c == std::string_view::npos) return line;
        at = c + 1;
    }
    return line.substr(at);
}

// 3725045 ms gives "01:02:05,045"; times before zero are raised to zero, since the format has no
// sign.
std::string srt_time(long long ms) {
    if (ms < 0) ms = 0;
    char b[48];
    std::snprintf(b, sizeof b, "%02lld:%02lld:%02lld,%03lld", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
    return b;
}

namespace {

// A folder of this user's alone (made when missing), not a link to one elsewhere.
bool own_folder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st{};
    // mkdir accepts a folder that already exists, so its owner and mode are checked as well. lstat
    // looks at a link itself, which then fails the directory test, and a folder of mode 0755 is
    // refused because others can read it.
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

// The private folder, made the first time under `helpers_folder`; empty when it can't be
// made. It is locked for the helper's life: a sweep that takes the lock of a folder just
// made removes it before its helper holds it, which then makes another.
std::string private_folder() {
    std::lock_guard lock(g_folder_mu);
    if (!g_folder.empty()) return g_folder;
    const std::string base = helpers_folder();
    if (base.empty()) return {};
    for (int tries = 0; tries < 4; ++tries) {
        std::string pattern = base + "/XXXXXX";
        if (!::mkdtemp(pattern.data())) return {};
        const int fd = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return {};
        struct stat st{};
        // The wait for the lock may end only after a sweep has deleted the folder. A link count of
        // zero shows that, and the next turn makes another.
        if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &st) == 0 && st.st_nlink > 0) {
            g_folder = pattern;
            g_folder_fd = fd;
            return g_folder;
        }
        ::close(fd);
    }
    return {};
}

bool write_all(int fd, std::string_view s) {
    // write may take only part of the data, so the loop goes on from where it stopped.
    for (std::size_t done = 0; done < s.size();) {
        ssize_t w = ::write(fd, s.data() + done, s.size() - done);
        if (w <= 0) return false;
        done += std::size_t(w);
    }
    return true;
}

}  // namespace

// Returns the path of the decoded copy, or an empty string when the file can't be read, isn't
// recognised as unmarked UTF-16, or can't be written. The copy lasts until clean_remove_copies
// deletes the private folder.
std::string utf16_subtitle_copy(const std::string& path) {
    auto bytes = files::read_file_bytes(path, subtitle_bytes_max);
    if (!bytes) return {};
    const std::string_view data(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    const auto encoding = textfile::unmarked_utf16(data);
    std::string text;
    // An odd last byte can't form a UTF-16 unit, so 7 bytes are decoded as 6.
    if (!encoding || !textfile::decode_utf16(data.substr(0, data.size() & ~std::size_t{1}),
                                             *encoding == textfile::Encoding::UTF16BE, text))
        return {};
    const std::string folder = private_folder();
    if (folder.empty()) return {};
    // A folder of its own keeps the file's name, which names the track.
    std::string dir = folder + "/utf8-XXXXXX";
    if (!::mkdtemp(dir.data())) return {};
    const std::size_t slash = path.rfind('/');
    const std::string out = dir + "/" + (slash == std::string::npos ? path : path.substr(slash + 1));
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return {};
    const bool wrote = write_all(fd, text);
    ::close(fd);
    return wrote ? out : std::string();
}

// A file that can't be opened or isn't a regular file counts as not too long. Lines are counted by
// their newlines, and reading stops as soon as either limit is passed.
bool subtitle_too_long(const std::string& path) {
    // Without O_NONBLOCK, opening a FIFO that has no writer would wait here, before fstat could
    // rule it out.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st{};
    bool too_long = false;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        std::int64_t lines = 0;
        std::uint64_t bytes = 0;
        char piece[65536];
        for (;;) {
            const ssize_t n = ::read(fd, piece, sizeof piece);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            bytes += std::uint64_t(n);
            lines += std::count(piece, piece + n, '\n');
            if (lines > subtitle_lines_max || bytes > subtitle_bytes_max) {
                too_long = true;
                break;
            }
        }
    }
    ::close(fd);
    return too_long;
}

std::vector<std::string> subtitles_beside(const std::string& video) {
    std::vector<std::string> out;
    const std::size_t slash = video.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : video.substr(0, slash);
    std::string stem = slash == std::string::npos ? video : video.substr(slash + 1);
    // "film.en.mkv" gives the stem "film.en". A dot in first place is not an extension, so ".film"
    // stays whole.
    if (const std::size_t dot = stem.rfind('.'); dot != std::string::npos && dot > 0) stem.resize(dot);
    if (stem.empty()) return out;
    for (const char* sub : {"", "/Subs", "/subs", "/Subtitles", "/subtitles", "/Sub", "/sub"}) {
        const std::string dir = folder + sub;
        DIR* d = ::opendir(dir.c_str());
        if (!d) continue;
        while (dirent* e = ::readdir(d)) {
            const std::string_view name = e->d_name;
            const std::size_t dot = name.rfind('.');
            // The stem may stand anywhere in the name, so "film.en.srt" and "01 film.srt" both go
            // with "film.mkv".
            if (dot == std::string_view::npos || name.find(stem) == std::string_view::npos) continue;
            const std::string_view ext = name.substr(dot + 1);
            bool subtitle = false;
            for (std::string_view k : {"srt", "ass", "ssa", "vtt", "sub", "smi"}) subtitle |= same_nocase(ext, k);
            // Only files: reading a FIFO under a subtitle's name would wait for ever.
            struct stat st{};
            if (!subtitle || ::fstatat(::dirfd(d), e->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
            // The limit of 64 is shared by all the folders, and the folder beside the video is
            // read first. Sorting comes afterwards, so it doesn't decide which files are kept.
            if (out.size() < 64) out.push_back(dir + "/" + std::string(name));
        }
        ::closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Must come before clean_track, which writes to job.out_fd and closes it. On failure the job is
// left unchanged.
bool clean_copy_create(Clean_Job& job) {
    const std::string folder = private_folder();
    if (folder.empty()) return false;
    std::string name = folder + "/subtitles-" + std::to_string(job.track) + "-XXXXXX.srt";
    // The 4 is the length of ".srt", which mkostemps must leave alone after the six characters it
    // fills in.
    int fd = ::mkostemps(name.data(), 4, O_CLOEXEC);
    if (fd < 0) return false;
    job.out_fd = fd;
    job.out = name;
    return true;
}

// The runtime folder is preferred; if it is unset or own_folder refuses it, the temporary folder
// is used. That one may be shared between users, so the user's number goes into the name.
std::string helpers_folder() {
    const char* run = std::getenv("XDG_RUNTIME_DIR");
    if (run && *run) {
        std::string base = std::string(run) + "/tanvo-video-helper";
        if (own_folder(base)) return base;
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string base = std::string(tmp && *tmp ? tmp : "/tmp") + "/tanvo-video-helper-" + std::to_string(::geteuid());
    return own_folder(base) ? base : std::string();
}

void clean_remove_leftovers() {
    const std::string base = helpers_folder();
    if (base.empty()) return;
    DIR* d = ::opendir(base.c_str());
    if (!d) return;
    // The names are gathered first, so that nothing is deleted from the folder while readdir is
    // walking it.
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    ::closedir(d);
    for (const std::string& name : names) {
        const std::string path = base + "/" + name;
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        // Held by a helper that runs; taken, it is one a killed helper left.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            std::error_code ec;
            // The lock is held during the removal, so a helper waiting for it in private_folder
            // gets it only once the folder is gone.
            std::filesystem::remove_all(path, ec);
        }
        ::close(fd);
    }
}

void clean_remove_copies() {
    std::lock_guard lock(g_folder_mu);
    if (g_folder.empty()) return;
    std::error_code ec;
    // The folder is removed while its lock is still held, and the descriptor is closed last.
    // Clearing the name lets a later private_folder call start afresh.
    std::filesystem::remove_all(g_folder, ec);
    g_folder.clear();
    ::close(g_folder_fd);
    g_folder_fd = -1;
}

namespace {

// Reads the track into `job.out_fd`; the failure text, or nothing.
const char* clean_into(Clean_Job& job) {
    AVFormatContext* fc = nullptr;
    if (avformat_open_input(&fc, job.in.c_str(), nullptr, nullptr) < 0) return "subtitles: can't open the file";
    // Frees the decoder and then the input on every return below.
    struct Closer {
        AVFormatContext** fc;
        AVCodecContext* cc = nullptr;
        ~Closer() {
            avcodec_free_context(&cc);
            avformat_close_input(fc);
        }
    } closer{&fc};
    int si = job.stream;
    // A negative stream number leaves the choice of subtitle track to FFmpeg.
    if (si < 0) {
        avformat_find_stream_info(fc, nullptr);
        si = av_find_best_stream(fc, AVMEDIA_TYPE_SUBTITLE, -1, -1, nullptr, 0);
    }
    if (si < 0 || unsigned(si) >= fc->nb_streams || fc->streams[si]->codecpar->codec_type != AVMEDIA_TYPE_SUBTITLE)
        return "subtitles: no such track in the file";
    AVStream* st = fc->streams[si];
    const AVCodecDescriptor* desc = avcodec_descriptor_get(st->codecpar->codec_id);
    if (!desc || !(desc->props & AV_CODEC_PROP_TEXT_SUB)) return "subtitles: not a text track";
    for (unsigned i = 0; i < fc->nb_streams; ++i)
        if (int(i) != si) fc->streams[i]->discard = AVDISCARD_ALL;
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    closer.cc = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!closer.cc || avcodec_parameters_to_context(closer.cc, st->codecpar) < 0)
        return "subtitles: can't read this kind";
    // The decoder needs the packets' time base to give sub.pts in microseconds.
    closer.cc->pkt_timebase = st->time_base;
    if (avcodec_open2(closer.cc, codec, nullptr) < 0) return "subtitles: can't read this kind";
    // With a stream number given, cue times are counted from the file's own start; start_time is
    // in microseconds, hence the division. When the track was picked here, its times stay as they
    // are.
    long long origin = job.stream >= 0 && fc->start_time != AV_NOPTS_VALUE ? fc->start_time / 1000 : 0;
    if (job.out_fd < 0) return "subtitles: can't write the clean copy";
    AVPacket* pkt = av_packet_alloc();
    int cues = 0;
    bool write_failed = false;
    while (pkt && av_read_frame(fc, pkt) >= 0) {
        if (pkt->stream_index != si) {
            av_packet_unref(pkt);
            continue;
        }
        AVSubtitle sub{};
        int got = 0;
        if (avcodec_decode_subtitle2(closer.cc, &sub, &got, pkt) >= 0 && got) {
            // Times are in milliseconds from here on: the decoder's own time first, then the
            // packet's, then zero.
            long long start = sub.pts != AV_NOPTS_VALUE    ? sub.pts / 1000
                              : pkt->pts != AV_NOPTS_VALUE ? av_rescale_q(pkt->pts, st->time_base, AVRational{1, 1000})
                                                           : 0;
            // The event's display times decide the length, then the packet's duration, and failing
            // both the cue stays for three seconds.
            long long length = sub.end_display_time > sub.start_display_time
                                   ? (long long)sub.end_display_time - sub.start_display_time
                               : pkt->duration > 0 ? av_rescale_q(pkt->duration, st->time_base, AVRational{1, 1000})
                                                   : 3000;
            std::string text;
            for (unsigned r = 0; r < sub.num_rects; ++r) {
                if (!sub.rects[r]->ass) continue;
                std::string piece = clean_text(dialogue_text(sub.rects[r]->ass));
                if (piece.empty()) continue;
                if (!text.empty()) text += '\n';
                text += piece;
                // Joined pieces obey the same bound that clean_text sets for a single one.
                if (text.size() > clean_capacity - 1) text.resize(clean_capacity - 1);
            }
            if (!text.empty()) {
                // With start 5000, origin 1400 and a length of 2000, the cue runs from
                // 00:00:03,600 to 00:00:05,600.
                long long begin = start + sub.start_display_time - origin;
                std::string cue = std::to_string(++cues) + "\n" + srt_time(begin) + " --> " + srt_time(begin + length) +
                                  "\n" + text + "\n\n";
                if (!write_all(job.out_fd, cue)) write_failed = true;
            }
            avsubtitle_free(&sub);
        }
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    // Checked before the cue count, because the count rises even for cues whose write failed.
    if (write_failed) return "subtitles: can't write the clean copy";
    if (!cues) return "subtitles: nothing in the track";
    return nullptr;
}

}  // namespace

// Closes job.out_fd whether or not the cleaning worked and sets it to -1, so the job needs a new
// clean_copy_create before another run. After a failure the file named in job.out stays until the
// folder is removed.
void clean_track(Clean_Job& job) {
    const char* error = clean_into(job);
    if (job.out_fd >= 0) ::close(job.out_fd);
    job.out_fd = -1;
    job.ok = !error;
    job.error = error ? error : "";
}

}  // namespace videohelper
