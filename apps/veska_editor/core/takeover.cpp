// Once per user, the older editor's recent files and unsaved work are taken over: its
// files are only read, its unsaved documents become recovery files the next question
// offers, and a marker keeps this from running again.
#include <dirent.h>
#include <sys/stat.h>

#include <ctime>
#include <format>

#include "apps/veska_editor/core/state.hpp"
#include "sys/files/atomic.hpp"
#include "sys/files/small_file.hpp"

namespace veska_editor {

namespace {

constexpr std::string_view marker = "migrated-from-morrin";
constexpr std::size_t old_file_max = std::size_t(64) << 20;

bool is_file(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

void takeover() {
    const std::string dir = editor_state_dir();
    if (dir.empty()) return;
    const std::string mark = dir + "/" + std::string(marker);
    struct stat st{};
    if (::lstat(mark.c_str(), &st) == 0) return;
    const std::string parent = dir.substr(0, dir.rfind('/'));

    if (recent_load().empty()) {
        std::vector<std::string> old = recent_parse(files::read_small_file(parent + "/editor-recent", 1 << 20));
        if (!old.empty()) recent_save(old);
    }
    if (const std::string recovery = recovery_dir(); !recovery.empty()) {
        if (DIR* d = ::opendir((parent + "/editor-unsaved").c_str())) {
            int k = 0;
            while (dirent* e = ::readdir(d)) {
                const std::string_view n = e->d_name;
                if (n == "." || n == "..") continue;
                const int number = k++;
                const std::string file = parent + "/editor-unsaved/" + std::string(n);
                if (!is_file(file)) continue;
                bool ok = false;
                std::string text = files::read_small_file(file, old_file_max, &ok);
                if (!ok || text.find_first_not_of(" \t\r\n\f\v") == std::string::npos) continue;
                const std::string name = number == 0 ? std::string("Untitled (from the old editor)")
                                                     : std::format("Untitled {} (from the old editor)", number + 1);
                (void)files::write_atomic(std::format("{}/morrin-{}.recovery", recovery, number),
                                          recovery_text("", name, Mode::Text, text, std::int64_t(std::time(nullptr))),
                                          files::Write_Options{.mode = 0600});
            }
            ::closedir(d);
        }
    }
    (void)files::write_atomic(mark, "the Morrin editor's recent files and unsaved work were taken over\n",
                              files::Write_Options{.mode = 0600});
}

}  // namespace veska_editor
