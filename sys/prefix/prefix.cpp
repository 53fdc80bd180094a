/*
 * Builds paths below the install prefix from folder names fixed at compile time, and finds the
 * helpers that belong to the running program. The four path builders share one join that never
 * looks at the disk; only the helper lookup does, and it falls back to the plain prefix path.
 */
#include "sys/prefix/prefix.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <array>

#include "sys/prefix/dirs.hpp"

namespace prefix {

namespace {

std::string join(std::string_view folder, std::string_view name) {
    std::string out(root());
    out.append("/").append(folder).append("/").append(name);
    return out;
}

bool is_file(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

const char* version() {
    return TANVO_VERSION;
}

std::string_view root() {
    return TANVO_PREFIX;
}
std::string_view bin_folder() {
    return TANVO_BIN_DIR;
}
std::string_view libexec_folder() {
    return TANVO_LIBEXEC_DIR;
}
std::string_view data_folder() {
    return TANVO_DATA_DIR;
}
std::string_view share_folder() {
    return TANVO_SHARE_DIR;
}

std::string bin(std::string_view name) {
    return join(bin_folder(), name);
}
std::string libexec(std::string_view name) {
    return join(libexec_folder(), name);
}
std::string data(std::string_view path) {
    return join(data_folder(), path);
}
std::string share(std::string_view path) {
    return join(share_folder(), path);
}

std::string helper(std::string_view name) {
    std::array<char, 4096> buf{};
    // readlink adds no terminator, so the view below takes its length from n.
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n > 0) {
        std::string_view exe(buf.data(), std::size_t(n));
        const std::size_t slash = exe.rfind('/');
        const std::string_view dir = slash == std::string_view::npos ? std::string_view() : exe.substr(0, slash);
        // The leading slash makes the match cover a whole folder name: with "bin", /opt/x/bin
        // leaves /opt/x, while /opt/sbin does not match.
        const std::string bin = "/" + std::string(bin_folder());
        if (dir.ends_with(bin)) {
            std::string own(dir.substr(0, dir.size() - bin.size()));
            own.append("/").append(libexec_folder()).append("/").append(name);
            if (is_file(own)) return own;
        }
    }
    return libexec(name);
}

}  // namespace prefix
