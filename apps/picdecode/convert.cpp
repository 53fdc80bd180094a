// The outside converter of pictures the toolkit's decoders don't read: ffmpeg writing one
// frame as a PNG fitted to a side.
#include <algorithm>
#include <cctype>

#include "apps/picdecode/picdecode.hpp"

namespace picdecode {

std::vector<std::string> converter_argv(const std::string& path, const std::string& out, int side, bool sandbox) {
    if (spawn::find_in_path("ffmpeg").empty()) return {};
    std::string lower = path;
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // One thread for each of its stages: each more would reserve address space out of its limit.
    std::vector<std::string> argv{"ffmpeg", "-nostdin", "-loglevel", "error",           "-y", "-protocol_whitelist",
                                  "file",   "-threads", "1",         "-filter_threads", "1"};
    // The formats of their own reader are named by the file's name (the picture reader takes a
    // GIF or an icon for none it knows). Outside a sandbox the input is one picture file: no
    // playlist or concatenation that would open other files.
    if (lower.ends_with(".gif"))
        argv.insert(argv.end(), {"-f", "gif"});
    else if (lower.ends_with(".ico"))
        argv.insert(argv.end(), {"-f", "ico"});
    else if (!sandbox)
        argv.insert(argv.end(), {"-f", "image2", "-pattern_type", "none"});
    const std::string s = std::to_string(side);
    argv.insert(argv.end(), {"-i", path, "-frames:v", "1", "-vf",
                             "scale='min(" + s + ",iw)':'min(" + s + ",ih)':force_original_aspect_ratio=decrease",
                             "-threads", "1", out});
    return argv;
}

}  // namespace picdecode
