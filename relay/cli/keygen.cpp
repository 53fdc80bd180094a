// The keygen mode: a new key pair, the secret written straight into a new key file of mode
// 0600 (never over an existing one), only the public key printed.
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "relay/auth/hex.hpp"
#include "relay/auth/keyfile.hpp"
#include "relay/cli/modes.hpp"
#include "relay/secp256k1/schnorr.hpp"
#include "sys/secret/secret.hpp"

namespace relay {

namespace {
// Makes the folders above the key file that are missing, for the user alone.
void make_parents(const std::string& path) {
    std::filesystem::path parent = std::filesystem::path(path).parent_path();
    std::string built;
    for (const auto& part : parent) {
        built = (std::filesystem::path(built) / part).string();
        ::mkdir(built.c_str(), 0700);
    }
}
}  // namespace

int run_keygen() {
    Key_Pair keys;
    mint_key(keys);
    std::string path = auth_key_path();
    make_parents(path);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::fprintf(stderr, "keygen: %s: %s%s\n", path.c_str(), std::strerror(errno),
                     errno == EEXIST ? " (an existing key is never overwritten)" : "");
        return 1;
    }
    std::array<char, 65> text;
    static constexpr char digits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < 32; ++i) {
        text[2 * i] = digits[keys.secret[i] >> 4];
        text[2 * i + 1] = digits[keys.secret[i] & 15];
    }
    text[64] = '\n';
    bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    secret::wipe(text.data(), text.size());
    written = ::fsync(fd) == 0 && written;
    ::close(fd);
    if (!written) {
        std::fprintf(stderr, "keygen: write %s failed\n", path.c_str());
        ::unlink(path.c_str());
        return 1;
    }
    std::printf("pub %s\n", hex_encode(keys.public_key).c_str());
    std::fprintf(stderr, "# secret key stored in %s (mode 0600); add 'pub <admin|worker>' to the hub allow.conf\n",
                 path.c_str());
    return 0;
}

}  // namespace relay
