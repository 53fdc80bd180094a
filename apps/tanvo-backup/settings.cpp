// backup.conf, the state file and the status file.
#include "apps/tanvo-backup/settings.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <thread>

#include "apps/backupcore/backupcore.hpp"
#include "apps/conf/conf.hpp"
#include "apps/json/write.hpp"
#include "apps/tanvo-backup/tool.hpp"
#include "sys/files/small_file.hpp"
#include "sys/xdg/folders/folders.hpp"

namespace backuptool {

namespace {

// A forgiving reader of one flat JSON object: members one at a time, so that what was
// read before a fault is kept.
struct Scan {
    // The text is borrowed, not copied, so it must outlive the scan. The methods keep i at or
    // below t.size(), which the substr() calls need, as they throw beyond the end.
    std::string_view t;
    std::size_t i = 0;

    void space() {
        while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\n' || t[i] == '\r')) ++i;
    }
    // Skips white space before it looks, so the position may have moved even when the answer is
    // false; callers can try one character after another without calling space() themselves.
    bool take(char c) {
        space();
        if (i < t.size() && t[i] == c) {
            ++i;
            return true;
        }
        return false;
    }
    // Appends one code point as UTF-8. Shifts bind tighter than & and | here: 0xe9 gives 0xc0 | 3
    // = 0xc3, then 0x80 | 0x29 = 0xa9.
    static void utf8(std::string& out, std::uint32_t cp) {
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xc0 | cp >> 6);
            out += char(0x80 | (cp & 0x3f));
        } else if (cp < 0x10000) {
            out += char(0xe0 | cp >> 12);
            out += char(0x80 | (cp >> 6 & 0x3f));
            out += char(0x80 | (cp & 0x3f));
        } else {
            out += char(0xf0 | cp >> 18);
            out += char(0x80 | (cp >> 12 & 0x3f));
            out += char(0x80 | (cp >> 6 & 0x3f));
            out += char(0x80 | (cp & 0x3f));
        }
    }
    // Exactly four hex digits. from_chars would be content with fewer, so the end pointer is
    // compared: "12g4" stops after two digits and is refused, with i left where it was.
    bool hex4(std::uint32_t& v) {
        if (i + 4 > t.size()) return false;
        auto r = std::from_chars(t.data() + i, t.data() + i + 4, v, 16);
        if (r.ptr != t.data() + i + 4) return false;
        i += 4;
        return true;
    }
    // Clears `out` first and fills it as it goes, so after a failure it holds a fragment; a caller
    // that wants to keep its former value reads into a local, as read_str() does. Text that ends
    // before the closing quote is a failure.
    bool string(std::string& out) {
        out.clear();
        if (!take('"')) return false;
        while (i < t.size()) {
            char c = t[i++];
            if (c == '"') return true;
            // Without the cast, bytes of 0x80 and up would be negative where char is signed, and
            // every non-ASCII letter would be refused as a control character.
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (i >= t.size()) return false;
            switch (char e = t[i++]) {
                case '"':
                case '\\':
                case '/':
                    out += e;
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    std::uint32_t cp = 0, low = 0;
                    if (!hex4(cp)) return false;
                    if (cp >= 0xd800 && cp < 0xdc00 && t.substr(i, 2) == "\\u") {
                        i += 2;
                        if (!hex4(low) || low < 0xdc00 || low >= 0xe000) return false;
                        cp = 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00);
                    }
                    utf8(out, cp);
                    break;
                }
                default:
                    return false;
            }
        }
        return false;
    }
    // An integer; a number with a fraction or exponent counts by its whole part.
    bool integer(std::int64_t& out) {
        space();
        std::size_t start = i;
        if (i < t.size() && t[i] == '-') ++i;
        while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i;
        // The digits end here; the loop below only moves past a fraction or exponent, so that the
        // next take() finds the comma or brace. "12.9e3" yields 12 with all six characters
        // consumed.
        std::size_t whole = i;
        while (i < t.size() && (std::isdigit(static_cast<unsigned char>(t[i])) || t[i] == '.' || t[i] == 'e' ||
                                t[i] == 'E' || t[i] == '+' || t[i] == '-'))
            ++i;
        // No digits at all, a lone minus and a value outside 64 bits all end in false here, as
        // from_chars reports an error for each.
        auto r = std::from_chars(t.data() + start, t.data() + whole, out);
        return r.ec == std::errc() && r.ptr == t.data() + whole;
    }
    // Compares only the word's own length; whatever follows it is left for the caller's next
    // take() to accept or refuse.
    bool word(std::string_view w) {
        space();
        if (t.substr(i, w.size()) != w) return false;
        i += w.size();
        return true;
    }
    // Moves past one value of whatever kind without keeping it, calling itself for nested arrays
    // and objects. The depth limit keeps deeply nested text from exhausting the stack.
    bool skip(int depth = 0) {
        space();
        if (i >= t.size() || depth > 64) return false;
        std::string s;
        std::int64_t n;
        switch (t[i]) {
            case '"':
                return string(s);
            case 't':
                return word("true");
            case 'f':
                return word("false");
            case 'n':
                return word("null");
            case '[':
            case '{': {
                // Chosen before the position moves on; it also tells the loop below whether each
                // element needs a key and a colon in front of it.
                const char close = t[i] == '[' ? ']' : '}';
                ++i;
                if (take(close)) return true;
                // A comma must be followed by another value, so "[1,]" fails: skip() meets the
                // bracket, takes it for a number and finds no digits.
                do {
                    if (close == '}' && (!string(s) || !take(':'))) return false;
                    if (!skip(depth + 1)) return false;
                } while (take(','));
                return take(close);
            }
            default:
                return integer(n);
        }
    }
};

// fn(key, scan) for each member of the object, which reads the value or answers false
// to have it skipped. True when the whole object read.
template <class Fn>
bool each_member(std::string_view text, Fn fn) {
    // Members go to fn in the order of the text, so for a repeated key the later value wins in the
    // parsers below. Text after the closing brace isn't looked at.
    Scan s{text};
    if (!s.take('{')) return false;
    if (s.take('}')) return true;
    std::string key;
    do {
        if (!s.string(key) || !s.take(':')) return false;
        // Where the value starts. fn may have read part of it before giving up, so skip() has to
        // begin again from here: with "last_ok": "x" the field keeps its default and the members
        // after it are still read.
        std::size_t at = s.i;
        bool read = fn(key, s);
        if (!read) {
            s.i = at;
            if (!s.skip()) return false;
        }
    } while (s.take(','));
    return s.take('}');
}

// The readers for each_member()'s callbacks: a value of the wrong kind leaves the field as it was
// and answers false, which has it skipped.
bool read_int(Scan& s, std::int64_t& out) {
    std::int64_t v = 0;
    if (!s.integer(v)) return false;
    out = v;
    return true;
}

// Reads into a local since Scan::string() empties its target first; a broken string would
// otherwise wipe what the field held.
bool read_str(Scan& s, std::string& out) {
    std::string v;
    if (!s.string(v)) return false;
    out = std::move(v);
    return true;
}

}  // namespace

std::string config_path() {
    std::string base = xdg::config_home();
    return base.empty() ? "" : backupcore::join(base, "tanvo/backup.conf");
}

std::string state_path() {
    return conf::state_path("backup.json");
}

namespace {

// A folder of this user's own in the temporary folder that only they can enter, made when
// missing; never a name others could have planted.
Runtime_Folder private_temp_folder() {
    const uid_t uid = ::getuid();
    const std::string tmp = xdg::env("TMPDIR");
    const std::string folder = backupcore::join(tmp.empty() ? "/tmp" : tmp, "tanvo-backup-" + std::to_string(uid));
    // An existing folder is no failure yet: whether it is this user's is settled below, on the
    // opened folder.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
    // O_NOFOLLOW refuses a link at this name. The checks then go through the descriptor, so what
    // was checked is what gets used, even if the name is replaced meanwhile.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st{};
    // No permission bit for group or others may be set: 0700 & 077 is 0 and passes, 0755 & 077 is
    // 055 and is refused.
    if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_uid != uid || (st.st_mode & 077) != 0) {
        if (fd >= 0) ::close(fd);
        return {};
    }
    return {folder, fd};
}

// `path` opened, when it is a folder of root's alone (it and every folder above it root's,
// no one else able to write into them), and named by its own path, which no user can
// change: not by `path`, which may lead there through a link of a user's that they can
// point elsewhere before the helper reads its plan there. Empty and -1 otherwise.
Runtime_Folder roots_alone_folder(const std::string& path) {
    // Links are followed here on purpose, as the folder is judged by its descriptor and its real
    // path is asked for afterwards.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0 && backupcore::roots_alone(fd)) {
        char own[PATH_MAX];
        // The kernel's own name for the open folder. readlink() adds no terminating zero, hence
        // the length in the string below, and a result that fills the buffer may have been cut
        // off, so it is refused.
        const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), own, sizeof own);
        if (n > 0 && std::size_t(n) < sizeof own && own[0] == '/') return {std::string(own, std::size_t(n)), fd};
    }
    // Reached when the folder was refused or its path couldn't be read; on success the returned
    // Runtime_Folder has taken the descriptor over.
    if (fd >= 0) ::close(fd);
    return {};
}

// The folder root makes for its runtime files in /run, where only root can make one: one for
// the process, taken away at its end (once its files are gone).
struct Made_Folder {
    // Empty until a folder was made, which is what keeps the destructor from removing anything
    // else.
    std::string path;
    ~Made_Folder() {
        // rmdir() takes away only an empty folder, so files still in it keep it in place.
        if (!path.empty()) ::rmdir(path.c_str());
    }
};

// Root keeps its runtime files only in a folder of root's alone: the runtime folder it was
// handed when it is one (after su or sudo -E it is often still the user's, whose links a
// write there would follow), else its own (/run/user/0), else one it makes in /run. The
// folder it was handed and didn't take is said once on standard error.
Runtime_Folder roots_runtime_folder() {
    const std::string handed = xdg::runtime_dir();
    // The first folder that passes is returned, its descriptor moved out with it. An empty path
    // becomes an empty Runtime_Folder and simply falls through to the next.
    for (const std::string& path : {handed, std::string("/run/user/0")})
        if (Runtime_Folder f = path.empty() ? Runtime_Folder() : roots_alone_folder(path); f.fd >= 0) return f;
    Runtime_Folder place;
    // Static, so later calls open the folder made the first time rather than making one per call,
    // and its destructor runs when the process exits.
    static Made_Folder made;
    if (!made.path.empty()) place = roots_alone_folder(made.path);
    // /run itself must pass the same test before anything is made in it. The descriptor of this
    // check belongs to a temporary and is closed at once.
    if (place.fd < 0 && roots_alone_folder("/run").fd >= 0) {
        char name[] = "/run/tanvo-backup-XXXXXX";
        // mkdtemp() writes the name it settled on over the X's and makes the folder with mode
        // 0700; only then is the name worth remembering.
        if (::mkdtemp(name)) {
            made.path = name;
            place = roots_alone_folder(made.path);
        }
    }
    // Callers such as status_path() look at the path alone, so it must be empty whenever there is
    // no descriptor.
    if (place.fd < 0) place.path.clear();
    // Runtime folders are opened again for every status path asked for, so without this flag the
    // message would be repeated.
    static bool said = false;
    if (!handed.empty() && !said) {
        said = true;
        struct stat st{};
        const std::string why = ::stat(handed.c_str(), &st) != 0 ? "it isn't there"
                                : st.st_uid != 0                 ? "it is user " + std::to_string(st.st_uid) + "'s"
                                                                 : "others can write to it or to a folder above it";
        say_err("tanvo-backup: XDG_RUNTIME_DIR names " + shown(handed) + ", which isn't a folder of root's alone (" +
                why + "), so as root the tool keeps its runtime files " +
                (place.fd >= 0 ? "in " + place.path + " instead."
                               : "nowhere: there is no folder of root's alone for them."));
    }
    return place;
}

}  // namespace

Runtime_Folder::~Runtime_Folder() {
    // The descriptor belongs to this object. Moving out of one leaves -1 behind, so it is closed
    // once.
    if (fd >= 0) ::close(fd);
}

// The effective user decides, so a process running with root's rights gets root's stricter rules.
// For others the path from XDG_RUNTIME_DIR is given even when opening it fails, so whoever needs
// `fd` has to check it.
Runtime_Folder open_runtime_folder() {
    if (::geteuid() == 0) return roots_runtime_folder();
    if (std::string runtime = xdg::runtime_dir(); !runtime.empty())
        return {runtime, ::open(runtime.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    return private_temp_folder();
}

// Only the name survives: the descriptor is closed when the temporary goes, at the end of the
// statement.
std::string runtime_folder() {
    return open_runtime_folder().path;
}

std::string status_path() {
    std::string folder = runtime_folder();
    return folder.empty() ? "" : backupcore::join(folder, "tanvo-backup.json");
}

// Starts from the defaults, and each line changes one field. For a repeated key the last line
// wins, except "exclude", which adds a pattern per line. Unknown keys are passed over.
Settings parse_settings(std::string_view text) {
    Settings s;
    conf::each_setting(text, conf::Dialect{}, [&](std::string_view key, std::string_view value) {
        if (key.starts_with('#')) return;
        if (key == "enabled")
            s.enabled = conf::boolean(value).value_or(false);
        else if (key == "drive")
            s.drive = value;
        else if (key == "path")
            s.path = value;
        else if (key == "uri")
            s.uri = value;
        else if (key == "name")
            s.name = value;
        else if (key == "folder") {
            // An empty value keeps the default folder name instead of leaving the backups without
            // a folder of their own.
            if (!value.empty()) s.folder = value;
        } else if (key == "exclude") {
            if (!value.empty()) s.exclude.emplace_back(value);
        } else if (key == "networks")
            s.networks = conf::boolean(value).value_or(true);
        else if (key == "machine_key")
            s.machine_key = value;
        else if (key == "flathub_host") {
            if (!value.empty()) s.flathub_host = value;
        } else if (key == "every") {
            // 0 is allowed and means only when asked; a negative or unreadable number keeps the
            // former value, 60 unless an earlier line changed it.
            if (auto n = conf::whole_number(value); n && *n >= 0) s.every = *n;
        } else if (key == "memory") {
            // From 32 MiB to 1 << 20 = 1048576 MiB. A number outside is ignored, not brought to
            // the nearest limit: "memory = 16" keeps the value held so far.
            if (auto n = conf::whole_number(value); n && *n >= 32 && *n <= (std::int64_t{1} << 20)) s.memory_mib = *n;
        }
    });
    return s;
}

Settings read_settings() {
    std::string path = config_path();
    // Without a config folder the defaults apply, in which the backup is switched off.
    if (path.empty()) return {};
    return parse_settings(files::read_small_file(path, conf::settings_file_max));
}

// machine_key, flathub_host and memory are left out here and in write_settings()'s key list, so a
// change of settings leaves their lines in the file alone.
std::string settings_text(const Settings& s) {
    std::string out;
    auto line = [&](std::string_view key, std::string_view value) {
        out.append(key).append(" = ").append(value).append("\n");
    };
    line("enabled", s.enabled ? "true" : "false");
    line("drive", s.drive);
    line("path", s.path);
    line("uri", s.uri);
    line("name", s.name);
    line("folder", s.folder);
    // One line per pattern, the form parse_settings() collects them from; an empty list writes
    // none.
    for (auto& e : s.exclude) line("exclude", e);
    line("networks", s.networks ? "true" : "false");
    line("every", std::to_string(s.every));
    return out;
}

// `ok` tells a file that couldn't be read from one that is empty; both count as unused.
bool settings_file_used() {
    std::string path = config_path();
    if (path.empty()) return false;
    bool ok = false;
    std::string text = files::read_small_file(path, conf::settings_file_max, &ok);
    return ok && !text.empty();
}

std::string fresh_settings_text(const Settings& s) {
    // Switched on whatever s.enabled says.
    std::string out = "enabled=true\n";
    // One destination only: a drive comes before a path, and the share's address is written only
    // along with the path it belongs to.
    if (!s.drive.empty())
        out += "drive=" + s.drive + "\n";
    else if (!s.path.empty()) {
        out += "path=" + s.path + "\n";
        if (!s.uri.empty()) out += "uri=" + s.uri + "\n";
    }
    out += "name=" + s.name + "\nfolder=" + (s.folder.empty() ? std::string("Tanvo Backups") : s.folder) + "\n";
    out += "every=" + std::to_string(s.every) + "\n";
    // Written only when it differs from the default, true, which parse_settings() assumes for a
    // missing line.
    if (!s.networks) out += "networks=false\n";
    for (const auto& e : s.exclude) out += "exclude=" + e + "\n";
    if (!s.machine_key.empty()) out += "machine_key=" + s.machine_key + "\n";
    return out;
}

bool write_fresh_settings(const Settings& s) {
    std::string path = config_path();
    if (path.empty() || !backupcore::make_dirs(path.substr(0, path.rfind('/')))) return false;
    // A line break inside a value would start a line of its own: the name "nas\nenabled=false"
    // would come back as a backup switched off. Values are checked before anything is written, so
    // a refusal leaves the existing file as it was.
    for (const std::string* v : {&s.drive, &s.path, &s.uri, &s.name, &s.folder, &s.machine_key})
        if (v->find_first_of("\r\n") != std::string::npos) return false;
    for (const auto& e : s.exclude)
        if (e.find_first_of("\r\n") != std::string::npos) return false;
    return backupcore::write_atomic(path, backupcore::as_bytes(fresh_settings_text(s)));
}

bool write_settings(const Settings& s) {
    std::string path = config_path();
    if (path.empty() || !backupcore::make_dirs(path.substr(0, path.rfind('/')))) return false;
    // These must stay the same keys that settings_text() writes: they name the lines to be
    // replaced, and the text supplies the new ones.
    const std::vector<std::string_view> keys = {"enabled", "drive",   "path",     "uri",  "name",
                                                "folder",  "exclude", "networks", "every"};
    return conf::replace_keys(path, keys, settings_text(s), conf::Dialect{}).has_value();
}

// The names here are the ones parse_state() compares with; a field added to one needs adding to
// the other, or it is lost between two runs.
std::string state_json(const State& s) {
    json::Writer w;
    yyjson_mut_val* o = w.object();
    w.num(o, "last_ok", s.last_ok);
    w.num(o, "last_try", s.last_try);
    w.str(o, "last_error", s.last_error);
    w.num(o, "last_thin", s.last_thin);
    w.num(o, "reminded", s.reminded);
    w.num(o, "notification", s.notification);
    w.str(o, "last_snapshot", s.last_snapshot);
    w.num(o, "last_files", s.last_files);
    w.num(o, "last_bytes", s.last_bytes);
    w.num(o, "connect_try", s.connect_try);
    w.str(o, "networks_unread", s.networks_unread);
    return w.text(o, json::Layout::Tabs);
}

State parse_state(std::string_view text) {
    State s;
    // The result is dropped on purpose: after a fault in the text, the fields read so far are kept
    // and the rest stay at their defaults.
    each_member(text, [&](const std::string& key, Scan& in) {
        if (key == "last_ok") return read_int(in, s.last_ok);
        if (key == "last_try") return read_int(in, s.last_try);
        if (key == "last_error") return read_str(in, s.last_error);
        if (key == "last_thin") return read_int(in, s.last_thin);
        if (key == "reminded") return read_int(in, s.reminded);
        if (key == "notification") {
            std::int64_t v = 0;
            // The field has 32 bits, so a larger or negative number is refused rather than cut
            // down. Answering false has the value skipped, and the members after it are still
            // read.
            if (!read_int(in, v) || v < 0 || v > UINT32_MAX) return false;
            s.notification = std::uint32_t(v);
            return true;
        }
        if (key == "last_snapshot") return read_str(in, s.last_snapshot);
        if (key == "last_files") return read_int(in, s.last_files);
        if (key == "last_bytes") return read_int(in, s.last_bytes);
        if (key == "connect_try") return read_int(in, s.connect_try);
        if (key == "networks_unread") return read_str(in, s.networks_unread);
        // An unknown key isn't a fault; its value is skipped, whatever its kind.
        return false;
    });
    return s;
}

State read_state() {
    std::string path = state_path();
    if (path.empty()) return {};
    return parse_state(files::read_small_file(path, 1 << 20));
}

// Nothing is reported on failure: the state is then simply not kept, and the caller goes on.
void write_state(const State& s) {
    std::string path = state_path();
    if (path.empty() || !backupcore::make_dirs(path.substr(0, path.rfind('/')))) return;
    (void)files::write_atomic(path, state_json(s));
}

std::string_view phase_name(backupcore::Phase p) {
    switch (p) {
        case backupcore::Phase::Starting:
            return "Starting";
        case backupcore::Phase::Scanning:
            return "Scanning";
        case backupcore::Phase::Finishing:
            return "Finishing";
        case backupcore::Phase::Done:
            return "Done";
    }
    // Reached only by a value outside the enumeration. The switch has no default, which lets the
    // compiler warn when a new phase is left out.
    return "Starting";
}

std::string status_json(const Status& s) {
    json::Writer w;
    yyjson_mut_val* o = w.object();
    w.boolean(o, "running", s.running);
    w.str(o, "phase", s.phase);
    w.num(o, "files", s.files);
    w.num(o, "bytes", s.bytes);
    w.num(o, "new_bytes", s.new_bytes);
    w.num(o, "total", s.total);
    w.num(o, "started", s.started);
    w.num(o, "pid", s.pid);
    w.boolean(o, "counted", s.counted);
    return w.text(o);
}

std::optional<Status> parse_status(std::string_view text) {
    Status s;
    // Status starts out as running, right for a report being made but not for one being read: a
    // file that doesn't mention "running" mustn't pass for a backup under way.
    s.running = false;
    bool whole = each_member(text, [&](const std::string& key, Scan& in) {
        if (key == "running") {
            // The assignment is also the answer, true, so the member counts as read.
            if (in.word("true")) return s.running = true;
            return in.word("false");
        }
        if (key == "phase") return read_str(in, s.phase);
        if (key == "files") return read_int(in, s.files);
        if (key == "bytes") return read_int(in, s.bytes);
        if (key == "new_bytes") return read_int(in, s.new_bytes);
        if (key == "total") return read_int(in, s.total);
        if (key == "started") return read_int(in, s.started);
        if (key == "pid") return read_int(in, s.pid);
        if (key == "counted") {
            if (in.word("true")) return s.counted = true;
            // Anything but true means the count is still going on. Only a missing key leaves the
            // default, true.
            s.counted = false;
            return in.word("false");
        }
        return false;
    });
    // Stricter than parse_state(): a status read halfway is no status, as its figures would belong
    // together only in part.
    if (!whole) return std::nullopt;
    return s;
}

std::optional<Status> read_status() {
    std::string path = status_path();
    if (path.empty()) return std::nullopt;
    bool ok = false;
    std::string text = files::read_small_file(path, 1 << 16, &ok);
    if (!ok) return std::nullopt;
    auto s = parse_status(text);
    // The range matters to kill(): 0 and negative numbers address process groups, and a number
    // beyond 32 bits would turn into another process's when narrowed to pid_t.
    if (!s || !s->running || s->pid <= 0 || s->pid > INT32_MAX) return std::nullopt;
    // Signal 0 sends nothing and only asks whether the process exists. Another user's process
    // answers EPERM, which still means it is alive, so only ESRCH counts as gone.
    if (::kill(pid_t(s->pid), 0) != 0 && errno == ESRCH) return std::nullopt;
    return s;
}

void report_status(const backupcore::Progress& progress, const std::atomic<bool>& stop, std::int64_t started,
                   const std::atomic<bool>* counted) {
    // Asked for once, before the loop, as each call opens the runtime folder anew. When it is
    // empty the loop still runs until `stop`, writing nothing.
    const std::string path = status_path();
    const files::Write_Options private_file{.mode = 0600, .follow_link = false};
    while (!stop.load()) {
        Status s;
        s.phase = phase_name(progress.phase.load());
        // The counters are read one by one while the backup goes on, so they may be from slightly
        // different moments; that does for a display, and nothing is ordered by them.
        s.files = progress.files.load(std::memory_order_relaxed);
        s.bytes = progress.bytes.load(std::memory_order_relaxed);
        s.new_bytes = progress.new_bytes.load(std::memory_order_relaxed);
        // What was read already is never more than the total shown.
        s.total = std::max(progress.total.load(std::memory_order_relaxed), s.bytes);
        s.started = started;
        s.pid = ::getpid();
        s.counted = !counted || counted->load();
        if (!path.empty()) (void)files::write_atomic(path, status_json(s), private_file);
        // The half second is slept in steps of 20 ms, so that whoever waits for this loop to end
        // after setting `stop` isn't held up for the rest of it. The last status written stays in
        // place until remove_status() or write_status() deals with it.
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        while (!stop.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void write_status(const Status& s) {
    if (std::string path = status_path(); !path.empty())
        (void)files::write_atomic(path, status_json(s), files::Write_Options{.mode = 0600, .follow_link = false});
}

void drop_dead_status() {
    std::string path = status_path();
    if (path.empty()) return;
    bool ok = false;
    std::string text = files::read_small_file(path, 1 << 16, &ok);
    if (!ok) return;
    auto s = parse_status(text);
    // The file is kept only for a living process other than this one. Our own number in it is
    // taken as left by an earlier process that had the same number, so this belongs before our own
    // status is written. Text that doesn't parse names no process, and the file goes as well.
    if (s && s->pid > 0 && s->pid <= INT32_MAX && s->pid != ::getpid() &&
        (::kill(pid_t(s->pid), 0) == 0 || errno != ESRCH))
        return;
    ::unlink(path.c_str());
}

namespace {

// Used as a path in the state folder for reading and as a bare name beneath the folder's
// descriptor for writing and removing; both must mean the same file.
constexpr const char* restore_begun_name = "restore-begun.json";

}  // namespace

std::string restore_begun_path() {
    return conf::state_path(restore_begun_name);
}

std::string restore_begun_json(const Restore_Begun& r) {
    json::Writer w;
    yyjson_mut_val* o = w.object();
    w.str(o, "backups", r.backups);
    w.str(o, "snapshot", r.snapshot);
    w.num(o, "made", r.made);
    w.num(o, "started", r.started);
    w.num(o, "files", r.files);
    return w.text(o, json::Layout::Tabs);
}

std::optional<Restore_Begun> parse_restore_begun(std::string_view text) {
    Restore_Begun r;
    each_member(text, [&](const std::string& key, Scan& in) {
        if (key == "backups") return read_str(in, r.backups);
        if (key == "snapshot") return read_str(in, r.snapshot);
        if (key == "made") return read_int(in, r.made);
        if (key == "started") return read_int(in, r.started);
        if (key == "files") return read_int(in, r.files);
        return false;
    });
    // Read as leniently as the state, but these two say what to carry on from; the numbers may be
    // missing and are then 0.
    if (r.backups.empty() || r.snapshot.empty()) return std::nullopt;
    return r;
}

std::optional<Restore_Begun> read_restore_begun() {
    const std::string path = restore_begun_path();
    if (path.empty()) return std::nullopt;
    return parse_restore_begun(files::read_small_file(path, 1 << 16));
}

// Written and removed beneath the state folder's descriptor, the folder owner's: run as
// root for a home of another user's, nothing goes through a name that user may swap.
bool write_restore_begun(const Restore_Begun& r, int state) {
    // Without a descriptor from the caller one is opened here, and only that one is closed below;
    // the caller's stays open for its later steps.
    const int dir = state >= 0 ? state : conf::open_state_dir();
    struct stat st{};
    // The file gets the folder's owner and group, so a mark written by root in a user's state
    // folder still belongs to that user.
    const bool ok = dir >= 0 && ::fstat(dir, &st) == 0 &&
                    replace_at(dir, restore_begun_name, restore_begun_json(r), 0600, st.st_uid, st.st_gid);
    if (dir >= 0 && dir != state) ::close(dir);
    return ok;
}

void drop_restore_begun(int state) {
    // Same rule of ownership as in write_restore_begun(). A mark that is already gone is no error,
    // so this may be called twice.
    if (const int dir = state >= 0 ? state : conf::open_state_dir(); dir >= 0) {
        ::unlinkat(dir, restore_begun_name, 0);
        if (dir != state) ::close(dir);
    }
}

void remove_status() {
    if (std::string path = status_path(); !path.empty()) ::unlink(path.c_str());
}

}  // namespace backuptool
