// The built-in faces: their paths, the compiled-in emoji face and the bytes read once.
#include "veska/text/fonts/builtin_faces.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <mutex>
#include <string>

namespace veska {

Read_Error read_font_file(std::string_view path, std::pmr::vector<std::uint8_t>& out) {
    std::string p(path);
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? Read_Error::Missing : Read_Error::Unreadable;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Read_Error::Unreadable;
    }
    if (st.st_size > max_font_file) {
        ::close(fd);
        return Read_Error::Too_Large;
    }
    out.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < out.size()) {
        ssize_t n = ::read(fd, out.data() + got, out.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    out.resize(got);
    return got == 0 ? Read_Error::Unreadable : Read_Error::None;
}

namespace {

// The colour emoji face (Twemoji Mozilla 0.7.0, COLR version 0) is compiled in; its
// licence is beside it.
const unsigned char emoji_face[] = {
#embed "TwemojiMozilla.ttf"
};

// The text engine reads each slot's own copy, so every slot is an independent Font. An
// empty path is the compiled-in emoji face.
constexpr std::array<std::string_view, font_slot_count> builtins{{
    "/usr/share/fonts/truetype/inter-vf/InterVariable.ttf",
    "/usr/share/fonts/truetype/inter-vf/InterVariable.ttf",
    "/usr/share/fonts/truetype/inter-vf/InterVariable-Italic.ttf",
    "/usr/share/fonts/truetype/inter-vf/InterVariable-Italic.ttf",
    "/usr/share/fonts/truetype/inter-vf/InterVariable.ttf",
    "/usr/share/fonts/truetype/inter-vf/InterVariable-Italic.ttf",
    "/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf",
    "",
}};

struct Face_Bytes {
    std::once_flag once;
    std::pmr::vector<std::uint8_t> bytes;
};

}  // namespace

std::string_view builtin_font_path(Font_Slot slot) {
    return builtins[static_cast<std::size_t>(slot)];
}

std::string_view builtin_family_name(bool mono) {
    return mono ? "JetBrains Mono" : "Inter Variable";
}

std::span<const std::uint8_t> builtin_emoji_face() {
    return emoji_face;
}

std::span<const std::uint8_t> builtin_face_bytes(Font_Slot slot) {
    const auto i = static_cast<std::size_t>(slot);
    if (i >= font_slot_count) return {};
    if (builtins[i].empty()) return emoji_face;
    // Kept for the program's life: fonts parsed from them point into them.
    static auto* faces = new std::array<Face_Bytes, font_slot_count>;
    Face_Bytes& f = (*faces)[i];
    std::call_once(f.once, [&] {
        if (read_font_file(builtins[i], f.bytes) != Read_Error::None) f.bytes.clear();
    });
    return f.bytes;
}

}  // namespace veska
