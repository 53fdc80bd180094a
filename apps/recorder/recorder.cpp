/*
 * Keeps the user's recording choices in a settings file and runs wf-recorder from them.
 * read_choices and write_choices carry the choices from and to the file, while read_settings turns
 * the same keys into what a command needs. start refuses if running finds a live recorder;
 * otherwise it hands the shell script built by record_cmd to a detached shell. That script writes
 * the pid file itself, the pid on the first line and the output's path on the second, and
 * read_flag reads it back, so both must keep to the same form.
 */
#include "apps/recorder/recorder.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <initializer_list>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "apps/conf/conf.hpp"
#include "sys/files/small_file.hpp"
#include "sys/procfs/procfs.hpp"
#include "sys/spawn/spawn.hpp"
#include "sys/xdg/folders/folders.hpp"

namespace recorder {

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return out;
}

std::optional<double> number(std::string_view s) {
    if (s.empty()) return std::nullopt;
    std::string t(s);
    char* end = nullptr;
    double v = std::strtod(t.c_str(), &end);
    // The whole text has to be a number: "0.5x" is refused, and so is NaN, the one value unequal
    // to itself. Infinity passes and is left to the callers' range checks.
    if (*end || v != v) return std::nullopt;
    return v;
}

std::string format(const char* fmt, auto... args) {
    // The first call only measures and the second writes. The + 1 is for the closing zero, which
    // falls on the string's own terminator.
    int n = std::snprintf(nullptr, 0, fmt, args...);
    std::string out(std::size_t(n > 0 ? n : 0), '\0');
    std::snprintf(out.data(), out.size() + 1, fmt, args...);
    return out;
}

// The value of `key`, when the file sets it.
struct Read {
    // The views handed out point into this map, so they must not outlive the Read.
    conf::Settings kv;
    std::optional<std::string_view> operator()(std::string_view key) const {
        auto it = kv.find(key);
        if (it == kv.end()) return std::nullopt;
        return std::string_view(it->second);
    }
};

// The value lower-cased when it is one of `keys`; else the default.
std::string one_of(std::optional<std::string_view> v, std::initializer_list<std::string_view> keys,
                   std::string fallback) {
    // Upper case is accepted and comes back lowered, "MP4" as "mp4"; an unknown word counts like a
    // missing key.
    if (!v) return fallback;
    std::string l = lower(*v);
    for (std::string_view k : keys)
        if (l == k) return l;
    return fallback;
}

std::string folder_of(const Read& get, std::string_view home) {
    // Trailing slashes go, so that "/Recording-..." can be appended. A value of slashes alone ends
    // up empty and gives the default folder.
    std::string folder(get("folder").value_or(""));
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    return folder.empty() ? std::string(home) + "/Videos" : folder;
}

}  // namespace

Choices read_choices(const std::string& path, std::string_view home) {
    Read get{conf::read_all(path)};
    Choices c;
    c.format = one_of(get("format"), {"mp4", "webm", "mkv"}, c.format);
    if (auto h = get("height")) {
        // A height line, even one out of range, leaves the scale unread.
        auto v = conf::whole_number(*h);
        if (v && *v >= 144 && *v <= 4320) c.height = *v;
    } else if (auto sc = get("scale")) {
        auto v = number(*sc);
        // From 0.999 up the scale counts as full size and the default stays.
        if (v && *v >= 0.25 && *v < 0.999) c.scale = *v;
    }
    // A number out of range is moved to the nearest limit, 300 to 240 and 5 to 10; text that is no
    // number leaves the default.
    if (auto f = get("fps"))
        if (auto v = conf::whole_number(*f)) c.fps = std::clamp<long long>(*v, 10, 240);
    c.encode = one_of(get("encode"), {"auto", "gpu", "cpu"}, c.encode);
    c.codec = one_of(get("codec"), {"h264", "hevc", "av1"}, c.codec);
    // A missing key compares unequal to "system", so sound is off unless the file asks for it.
    c.audio = get("audio") == std::optional<std::string_view>("system");
    c.folder = folder_of(get, home);
    return c;
}

bool folder_storable(std::string_view folder) {
    // A line break would end the folder's line and let the rest of it be read as another setting.
    return folder.find_first_of("\r\n#") == std::string_view::npos;
}

std::string choices_block(const Choices& c, std::string_view size_line) {
    // size_line goes in as it is: either empty or a whole line with its newline, such as "height =
    // 720\n". Without the newline, "fps" would run on behind it.
    return "format = " + c.format + "\n" + std::string(size_line) + "fps = " + std::to_string(c.fps) +
           "\nencode = " + c.encode + "\ncodec = " + c.codec + "\naudio = " + (c.audio ? "system" : "none") +
           "\nfolder = " + c.folder + "\n";
}

std::expected<void, files::Write_Error> write_choices(const std::string& path, const Choices& c,
                                                     std::string_view size_line) {
    // Checked before the file is touched, so a refused folder leaves the old settings in place.
    if (!folder_storable(c.folder)) return std::unexpected(files::Write_Error{files::Write_Step::Content, EINVAL});
    return conf::replace_keys(path, {std::begin(choice_keys), std::end(choice_keys)}, choices_block(c, size_line));
}

Settings read_settings(const std::string& path, std::string_view home, bool render_node_there) {
    Read get{conf::read_all(path)};
    Settings s;
    s.format = one_of(get("format"), {"mp4", "mkv", "webm"}, s.format);
    s.folder = folder_of(get, home);
    if (auto h = get("height")) {
        // A height limit, even one out of range, leaves the scale out.
        auto v = conf::whole_number(*h);
        // Only a height in range is taken; otherwise the default stays, and the scale is still not
        // looked at.
        if (v && *v >= 144 && *v <= 4320) s.height = *v;
    } else if (auto sc = get("scale")) {
        auto v = number(*sc);
        if (v && *v >= 0.25 && *v <= 1) s.scale = *v;
    }
    if (auto f = get("fps")) {
        auto v = conf::whole_number(*f);
        // Unlike read_choices, this ignores a rate out of range instead of clamping it, and its
        // limit is 120: a stored 144 leaves the default.
        if (v && *v >= 10 && *v <= 120) s.fps = *v;
    }
    auto encode = get("encode");
    // "cpu" turns the graphics card off; with any other value, or none, it is used if its render
    // node exists.
    s.gpu = encode && *encode == "cpu" ? false : render_node_there;
    if (auto c = get("codec")) {
        std::string v = lower(*c);
        // Another codec, h264 included, keeps the default one.
        if (v == "av1") s.codec = "av1_vaapi";
        if (v == "hevc" || v == "h265") s.codec = "hevc_vaapi";
    }
    auto audio = get("audio");
    s.audio = audio && *audio == "system";
    return s;
}

Settings read_settings(const std::string& path) {
    return read_settings(path, xdg::home(), ::access(std::string(render_node).c_str(), F_OK) == 0);
}

// Builds the filter that shrinks the picture; a height limit wins over a scale. The trunc(.../2)*2
// rounds down to an even number: a limit of 720 leaves a screen 601 high at 600, and a scale of
// 0.5 makes a width of 1366 into 682. The -2 has the other side follow the proportions and stay
// even. The comma in min() is escaped because a bare one would separate two filters.
std::string sized(const Settings& s, bool gpu_filters) {
    std::string filter;
    if (s.height > 0)
        filter = format(
            gpu_filters ? "scale_vaapi=w=-2:h=trunc(min(ih\\,%d)/2)*2:format=nv12" : "scale=-2:trunc(min(ih\\,%d)/2)*2",
            int(s.height));
    else if (s.scale < 0.999)
        filter = format(
            gpu_filters ? "scale_vaapi=w=trunc(iw*%.3f/2)*2:h=-2:format=nv12" : "scale=trunc(iw*%.3f/2)*2:-2", s.scale);
    if (filter.empty()) return {};
    // The quotes keep the shell from reading the parentheses and the backslash; the filter holds
    // no quote of its own.
    return " -F '" + filter + "'";
}

std::string screen_target(std::string_view screen) {
    return "-o " + spawn::sh_quote(screen);
}

std::string area_target(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h) {
    // Gives for example -g '10,20 300x400'; the quotes keep position and size together as one
    // argument.
    return format("-g '%lld,%lld %lldx%lld'", (long long)x, (long long)y, (long long)w, (long long)h);
}

// `target` goes into the script unquoted, so it must be ready for a shell, as screen_target and
// area_target make it.
std::string record_cmd(const Settings& s, std::string_view target) {
    const std::string folder = spawn::sh_quote(s.folder);
    // The second try runs on the processor and needs a filter without the graphics card's scaler,
    // so both are prepared.
    const std::string first_scale = sized(s, s.gpu), cpu_scale = sized(s, false);
    // Empty without a graphics card. The script tests this same text to decide whether a second
    // try makes sense.
    const std::string codec = s.gpu ? " -c " + s.codec + " -d " + std::string(render_node) : "";
    // Starts with plain --audio and names the default sink's monitor, meaning what is being
    // played, once pactl reports a sink.
    const std::string audio_setup =
        s.audio ? "aud=--audio; mon=$(pactl get-default-sink 2>/dev/null) && [ -n \"$mon\" ] && "
                  "aud=\"--audio=$mon.monitor\"; "
                : "";
    const std::string audio = s.audio ? " $aud" : "";
    // The last log line worth showing: blank lines, lines with "on the fly" and lines that start
    // with "--", such as the script's own "-- again" mark, are left out.
    const std::string last_line = "$(grep -v '^ *$' \"$log\" | grep -iv 'on the fly\\|^--' | tail -n 1)";
    const std::string t(target), fps = std::to_string(s.fps);
    // The recorder runs in the background, and `kill -0` asks after 1.2 seconds whether it still
    // lives. If it died while using the graphics card, its last message is saved, the output
    // removed and a second try made on the processor, with 1.2 seconds more. The pid file is
    // written only for a recorder that survived; otherwise the output is deleted and a
    // notification gives the reason from the log.
    return "mkdir -p " + folder + " ~/.cache/tanvo; out=" + folder + "/Recording-$(date +%Y%m%d-%H%M%S)." + s.format +
           "; log=~/.cache/tanvo/recording.log; " + audio_setup + "wf-recorder " + t + " -r " + fps + first_scale +
           codec + audio + " -f \"$out\" >\"$log\" 2>&1 & pid=$!; sleep 1.2; if [ -n '" + codec +
           "' ] && ! kill -0 $pid 2>/dev/null; then card=\"" + last_line +
           "\"; rm -f \"$out\"; echo '-- again, on the processor' >>\"$log\"; wf-recorder " + t + " -r " + fps +
           cpu_scale + audio +
           " -f \"$out\" >>\"$log\" 2>&1 & pid=$!; sleep 1.2; kill -0 $pid 2>/dev/null && notify-send -a Recording -i "
           "media-record 'Recording on the processor' \"The graphics card couldn't record it: $card\" 2>/dev/null; "
           "fi; if kill -0 $pid 2>/dev/null; then printf '%s\\n%s\\n' $pid \"$out\" > "
           "~/.cache/tanvo/recording.pid; else rm -f \"$out\"; notify-send -a Recording -i media-record 'The "
           "recording didn'\\''t start' \"" +
           last_line + "\" 2>/dev/null; fi";
}

std::string record_not_started(std::string_view reason) {
    // Inside single quotes an apostrophe is written '\'' : close the quote, add an escaped
    // apostrophe, open it again.
    return "notify-send -a Recording -i media-record 'The recording didn'\\''t start' " + spawn::sh_quote(reason);
}

std::string pid_file(std::string_view home) {
    // Must stay the path that record_cmd's script writes under "~".
    return std::string(home) + "/.cache/tanvo/recording.pid";
}

std::optional<Rec_Flag> read_flag(const std::string& path) {
    bool ok = false;
    std::string text = files::read_small_file(path, 65536, &ok);
    if (!ok) return std::nullopt;
    std::size_t nl = text.find('\n');
    std::string_view line = conf::trim(std::string_view(text).substr(0, nl));
    std::string_view rest = nl == std::string::npos ? std::string_view() : std::string_view(text).substr(nl + 1);
    int pid = 0;
    auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), pid);
    // The first line has to be a positive number from end to end, so "123x", an empty line, 0 and
    // a number too large for int all count as no recording.
    if (ec != std::errc() || end != line.data() + line.size() || line.empty() || pid <= 0) return std::nullopt;
    return Rec_Flag{pid, std::string(conf::trim(rest.substr(0, rest.find('\n'))))};
}

bool recorder_alive(int pid, const char* proc) {
    auto st = procfs::read_process_stat(procfs::pid_entry(pid), proc);
    // A pid file can outlive its recorder and the number can pass to another process, so the
    // process's name is compared too.
    return st && st->comm == "wf-recorder" && procfs::process_running(*st);
}

std::optional<Rec_Flag> running(const std::string& pid_file, const char* proc) {
    auto flag = read_flag(pid_file);
    if (flag && recorder_alive(flag->pid, proc)) return flag;
    return std::nullopt;
}

std::expected<void, Start_Error> start(const Settings& s, std::string_view target, const std::string& pid_file) {
    // Comes first so that a second call doesn't start another recorder beside the live one.
    if (running(pid_file)) return std::unexpected(Start_Error::Already_Recording);
    spawn::Options o;
    o.argv = spawn::sh_argv(record_cmd(s, target));
    o.out = spawn::Output::Null;
    o.err = spawn::Output::Null;
    o.new_session = true;
    // Success means that the shell was started. Whether the recorder stays up is known only later,
    // and the script itself reports a failure through a notification.
    if (!spawn::start_detached(o)) return std::unexpected(Start_Error::Spawn);
    return {};
}

}  // namespace recorder
