#include "apps/veska_books/testing/books.hpp"

#include <format>
#include <fstream>

#include "apps/avprobe/testing/media.hpp"

namespace veska_books::testing {

std::string make_m4b(const std::string& path, const std::string& title, const std::string& author, double seconds,
                     const std::vector<Chapter_Mark>& chapters, const std::string& cover) {
    std::string meta = ";FFMETADATA1\n";
    for (std::size_t i = 0; i < chapters.size(); ++i) {
        const double end = i + 1 < chapters.size() ? chapters[i + 1].start : seconds;
        meta += std::format("[CHAPTER]\nTIMEBASE=1/1000\nSTART={}\nEND={}\ntitle={}\n",
                            static_cast<long long>(chapters[i].start * 1000), static_cast<long long>(end * 1000),
                            chapters[i].title);
    }
    const std::string meta_path = path + ".chapters.txt";
    std::ofstream(meta_path) << meta;
    std::vector<std::string> inputs = {"-i", meta_path};
    std::vector<std::string> extra = {"-map", "0:a", "-map_chapters", "1"};
    if (!cover.empty()) {
        inputs.insert(inputs.end(), {"-i", cover});
        extra.insert(extra.end(), {"-map", "2:v", "-c:v", "copy", "-disposition:v", "attached_pic"});
    }
    extra.insert(extra.end(), {"-c:a", "aac", "-movflags", "+faststart", "-f", "mp4"});
    return avprobe::testing::make_song(path, {{"title", title}, {"artist", author}}, seconds, inputs, extra);
}

}  // namespace veska_books::testing
