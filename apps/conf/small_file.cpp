/*
 * Reads a regular file whole into a string, checking its size against the cap before taking memory
 * for it.
 */
#include "apps/conf/small_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>

namespace conf {

std::string read_small_file(const std::string& path, std::size_t cap) {
    std::string out;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    struct stat st{};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
        static_cast<std::uint64_t>(st.st_size) <= cap) {
        out.resize(static_cast<std::size_t>(st.st_size));
        std::size_t got = 0;
        // read may deliver less than asked, so the loop goes on until the size from fstat is
        // reached; a file that shrank meanwhile ends it early.
        while (got < out.size()) {
            auto n = read(fd, out.data() + got, out.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        out.resize(got);
    }
    close(fd);
    return out;
}

}  // namespace conf
