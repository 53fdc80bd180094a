#include "apps/recorder/recorder.hpp"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "apps/conf/conf.hpp"
#include "sys/spawn/spawn.hpp"

namespace recorder {

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return out;
}

std::optional<std::int64_t> whole(std::string_view s) {
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
    return v;
}

std::optional<double> number(std::string_view s) {
    if (s.empty()) return std::nullopt;
    std::string t(s);
    char* end = nullptr;
    double v = std::strtod(t.c_str(), &end);
    if (*end || v != v) return std::nullopt;
    return v;
}

std::string format(const char* fmt, auto... args) {
    int n = std::snprintf(nullptr, 0, fmt, args...);
    std::string out(std::size_t(n > 0 ? n : 0), '\0');
    std::snprintf(out.data(), out.size() + 1, fmt, args...);
    return out;
}

}  // namespace

Settings read_settings(const std::string& path, std::string_view home, bool render_node_there) {
    conf::Settings kv = conf::read_all(path);
    auto get = [&](std::string_view key) -> std::optional<std::string_view> {
        auto it = kv.find(key);
        if (it == kv.end()) return std::nullopt;
        return std::string_view(it->second);
    };
    Settings s;
    if (auto f = get("format")) {
        std::string v = lower(*f);
        if (v == "mp4" || v == "mkv" || v == "webm") s.format = v;
    }
    std::string folder(get("folder").value_or(""));
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    s.folder = folder.empty() ? std::string(home) + "/Videos" : folder;
    if (auto h = get("height")) {
        // A height limit, even one out of range, leaves the scale out.
        auto v = whole(*h);
        if (v && *v >= 144 && *v <= 4320) s.height = *v;
    } else if (auto sc = get("scale")) {
        auto v = number(*sc);
        if (v && *v >= 0.25 && *v <= 1) s.scale = *v;
    }
    if (auto f = get("fps")) {
        auto v = whole(*f);
        if (v && *v >= 10 && *v <= 120) s.fps = *v;
    }
    auto encode = get("encode");
    s.gpu = encode && *encode == "cpu" ? false : render_node_there;
    if (auto c = get("codec")) {
        std::string v = lower(*c);
        if (v == "av1") s.codec = "av1_vaapi";
        if (v == "hevc" || v == "h265") s.codec = "hevc_vaapi";
    }
    auto audio = get("audio");
    s.audio = audio && *audio == "system";
    return s;
}

Settings read_settings(const std::string& path) {
    const char* home = std::getenv("HOME");
    return read_settings(path, home ? home : "", ::access(std::string(render_node).c_str(), F_OK) == 0);
}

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
    return " -F '" + filter + "'";
}

std::string screen_target(std::string_view screen) {
    return "-o " + spawn::sh_quote(screen);
}

std::string area_target(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h) {
    return format("-g '%lld,%lld %lldx%lld'", (long long)x, (long long)y, (long long)w, (long long)h);
}

std::string record_cmd(const Settings& s, std::string_view target) {
    const std::string folder = spawn::sh_quote(s.folder);
    const std::string first_scale = sized(s, s.gpu), cpu_scale = sized(s, false);
    const std::string codec = s.gpu ? " -c " + s.codec + " -d " + std::string(render_node) : "";
    const std::string audio_setup =
        s.audio ? "aud=--audio; mon=$(pactl get-default-sink 2>/dev/null) && [ -n \"$mon\" ] && "
                  "aud=\"--audio=$mon.monitor\"; "
                : "";
    const std::string audio = s.audio ? " $aud" : "";
    const std::string last_line = "$(grep -v '^ *$' \"$log\" | grep -iv 'on the fly\\|^--' | tail -n 1)";
    const std::string t(target), fps = std::to_string(s.fps);
    return "mkdir -p " + folder + " ~/.cache/tanvo; out=" + folder + "/Recording-$(date +%Y%m%d-%H%M%S)." + s.format +
           "; log=~/.cache/tanvo/recording.log; " + audio_setup + "wf-recorder " + t + " -r " + fps + first_scale +
           codec + audio + " -f \"$out\" >\"$log\" 2>&1 & pid=$!; sleep 1.2; if [ -n '" + codec +
           "' ] && ! kill -0 $pid 2>/dev/null; then card=\"" + last_line +
           "\"; rm -f \"$out\"; echo '-- again, on the processor' >>\"$log\"; wf-recorder " + t + " -r " + fps +
           cpu_scale + audio +
           " -f \"$out\" >>\"$log\" 2>&1 & pid=$!; sleep 1.2; kill -0 $pid 2>/dev/null && notify-send -a Recording -i "
           "media-record 'Recording on the processor' \"The graphics card couldn't record it: $card\" 2>/dev/null; "
           "fi; if kill -0 $pid 2>/dev/null; then echo $pid > ~/.cache/tanvo/recording.pid; echo \"$out\" >> "
           "~/.cache/tanvo/recording.pid; else rm -f \"$out\"; notify-send -a Recording -i media-record 'The "
           "recording didn'\\''t start' \"" +
           last_line + "\" 2>/dev/null; fi";
}

std::string record_not_started(std::string_view reason) {
    return "notify-send -a Recording -i media-record 'The recording didn'\\''t start' " + spawn::sh_quote(reason);
}

}  // namespace recorder
