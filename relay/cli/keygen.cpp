// The keygen mode: a new key pair, the secret written straight into a new key file of mode
// 0600 (never over an existing one), only the public key printed.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "relay/auth/hex.hpp"
#include "relay/auth/keyfile.hpp"
#include "relay/cli/modes.hpp"

namespace relay {

int run_keygen() {
    Key_Pair keys;
    mint_key(keys);
    std::string path = auth_key_path();
    if (auto written = write_key_file(path, keys, false); !written) {
        int code = written.error();
        std::fprintf(stderr, "keygen: %s: %s%s\n", path.c_str(), std::strerror(code),
                     code == EEXIST ? " (an existing key is never overwritten)" : "");
        return 1;
    }
    std::printf("pub %s\n", hex_encode(keys.public_key).c_str());
    std::fprintf(stderr, "# secret key stored in %s (mode 0600); add 'pub <admin|worker>' to the hub allow.conf\n",
                 path.c_str());
    return 0;
}

}  // namespace relay
