// tanvo-enroll: joins this machine to a remote-support fleet: a new key for the relay
// agent, and the fleet marker naming the fleet's hub.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "relay/auth/hex.hpp"
#include "relay/auth/keyfile.hpp"
#include "sys/files/atomic.hpp"
#include "sys/secret/secret.hpp"
#include "sys/xdg/folders/folders.hpp"

namespace {

constexpr const char* usage =
    "usage: tanvo-enroll [--force] NAME\n"
    "Joins this machine, under NAME, to the fleet whose hub ZVO_HUB_HOST names, with the join\n"
    "code read from standard input: a new key in tanvo/remote/nostr.sec of the settings folder\n"
    "($XDG_CONFIG_HOME, else ~/.config; mode 0600) and the fleet marker fleet-enrolled beside it.\n"
    "Prints the key's public half.\n"
    "  --force  replace a key this machine already has (it is kept otherwise)\n";

// A host name or a machine name as it goes into a file or a line: printable, no blanks.
bool plain_word(std::string_view s) {
    if (s.empty() || s.size() > 253) return false;
    for (unsigned char c : s)
        if (c <= ' ' || c == 0x7f) return false;
    return true;
}

// The first line of standard input (up to 4096 bytes), white space around it dropped.
std::string read_code() {
    std::string text;
    char c;
    while (text.size() < 4096) {
        ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || c == '\n') break;
        text.push_back(c);
    }
    std::string code(relay::trim_space(text));
    secret::wipe(text);
    return code;
}

int fail(const std::string& what) {
    std::fprintf(stderr, "tanvo-enroll: error: %s\n", what.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    bool force = false;
    std::string name;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(usage, stdout);
            return 0;
        }
        if (a == "--force") {
            force = true;
        } else if (a.starts_with("-") || !name.empty()) {
            std::fprintf(stderr, "tanvo-enroll: error: unknown argument \"%s\"\n%s", argv[i], usage);
            return 2;
        } else {
            name = a;
        }
    }
    if (name.empty()) {
        std::fprintf(stderr, "tanvo-enroll: error: no machine name\n%s", usage);
        return 2;
    }
    if (!plain_word(name)) return fail("the machine name \"" + name + "\" has blanks or control characters");
    std::string hub = xdg::env("ZVO_HUB_HOST");
    if (hub.empty()) return fail("no fleet hub: ZVO_HUB_HOST is not set");
    if (!plain_word(hub)) return fail("the hub address \"" + hub + "\" is not a host name");
    std::string code = read_code();
    bool has_code = !code.empty();
    secret::wipe(code);
    if (!has_code) return fail("no join code on standard input");

    std::string config = xdg::config_home();
    if (config.empty()) return fail("no settings folder: neither XDG_CONFIG_HOME nor HOME is set");
    std::string folder = config + "/tanvo/remote";
    std::string key_path = folder + "/nostr.sec", marker = folder + "/fleet-enrolled";

    relay::Key_Pair keys;
    relay::mint_key(keys);
    if (auto written = relay::write_key_file(key_path, keys, force); !written) {
        if (written.error() == EEXIST)
            return fail("this machine already has a key at " + key_path +
                        "; it is kept (--force replaces it, and the fleet then knows this machine no more)");
        return fail(key_path + ": " + std::strerror(written.error()));
    }
    if (auto marked = files::write_atomic(marker, hub + "\n", {.follow_link = false}); !marked) {
        // A key made now goes again, so that the next try starts as this one did.
        if (!force) ::unlink(key_path.c_str());
        return fail(marker + ": " + files::error_text(marked.error()));
    }
    std::printf("enrolled %s with %s\npub %s\n", name.c_str(), hub.c_str(), relay::hex_encode(keys.public_key).c_str());
    return 0;
}
