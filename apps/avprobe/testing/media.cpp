#include "apps/avprobe/testing/media.hpp"

#include <cstdio>

#include "testkit/testkit.hpp"

namespace avprobe::testing {

std::string ffmpeg(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    testkit::Run_Result r = testkit::run(argv, {}, std::chrono::seconds(120));
    return r.status == 0 ? std::string() : "ffmpeg failed (" + std::to_string(r.status) + "): " + r.output;
}

std::string make_song(const std::string& path, const Tags& tags, double seconds, const std::vector<std::string>& inputs,
                      const std::vector<std::string>& extra) {
    char tone[64];
    std::snprintf(tone, sizeof tone, "sine=frequency=440:sample_rate=8000:duration=%.3f", seconds);
    std::vector<std::string> args = {"-f", "lavfi", "-i", tone};
    args.insert(args.end(), inputs.begin(), inputs.end());
    for (const auto& [key, value] : tags) {
        if (key.starts_with("s:"))
            args.insert(args.end(), {"-metadata:s:a:0", key.substr(2) + "=" + value});
        else
            args.insert(args.end(), {"-metadata", key + "=" + value});
    }
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(path);
    return ffmpeg(args);
}

std::string make_picture(const std::string& path, const std::string& colour) {
    return ffmpeg({"-f", "lavfi", "-i", "color=c=" + colour + ":s=16x16", "-frames:v", "1", path});
}

}  // namespace avprobe::testing
