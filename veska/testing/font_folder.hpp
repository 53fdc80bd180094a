// A private folder of installed fonts for text engine tests: the data, cache and system
// data folders point into it while it lives, and it holds copies of the named files of
// the build root's font files (absolute paths, or paths below /usr/share/fonts/truetype).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>

namespace veska_test {

struct Font_Folder {
    std::filesystem::path root;
    std::string saved[3];
    static constexpr const char* keys[3] = {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CACHE_HOME"};

    Font_Folder(const char* name, std::initializer_list<const char*> files) {
        namespace fs = std::filesystem;
        for (int i = 0; i < 3; ++i) saved[i] = std::getenv(keys[i]) ? std::getenv(keys[i]) : "";
        root = fs::path(std::getenv("HOME")) / name;
        fs::remove_all(root);
        fs::create_directories(root / "data" / "fonts");
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        setenv("XDG_DATA_DIRS", (root / "none").c_str(), 1);
        setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
        for (const char* f : files)
            fs::copy_file(fs::path(f).is_absolute() ? fs::path(f) : fs::path("/usr/share/fonts/truetype") / f,
                          root / "data" / "fonts" / fs::path(f).filename());
    }
    ~Font_Folder() {
        for (int i = 0; i < 3; ++i) setenv(keys[i], saved[i].c_str(), 1);
    }
    Font_Folder(const Font_Folder&) = delete;
    Font_Folder& operator=(const Font_Folder&) = delete;
};

}  // namespace veska_test
