// What the server reads before a client connects: its folders, the password file, the
// command line and remote.conf's switches, and the encoded size they give.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace remote {

// The server's folders. Without a HOME the password file and the TLS key would land under
// a folder other users can write to, so the server refuses to start.
struct Paths {
    std::string config;    // $XDG_CONFIG_HOME/tanvo, else ~/.config/tanvo
    std::string remote;    // config/remote: auth, cert.pem, key.pem, the fleet files
    std::string conf;      // config/remote.conf
    std::string runtime;   // $XDG_RUNTIME_DIR, else empty
    std::string session;   // runtime/tanvo-remote.session (empty without a runtime folder)
    std::string socket;    // runtime/tanvo-remote.sock: the relay agent's way in
    std::string fleet;     // runtime/tanvo-remote.fleet: the relay's consent mode of one session
    std::string log;       // ~/.cache/tanvo/remote.log
};
enum class Paths_Error : std::uint8_t { No_Home };
// From an environment lookup (getenv's shape) so that tests need not touch the process's.
using Env = std::optional<std::string> (*)(const char* name);
std::optional<std::string> process_env(const char* name);
std::expected<Paths, Paths_Error> paths_from(Env env = process_env);

// The password file: "user=NAME" and "nthash=" 32 hex digits (the MD4 of the UTF-16LE
// password). The last user= line counts; an nthash= line counts when its first 32
// characters are hex digits.
using Nt_Hash = std::array<std::uint8_t, 16>;
struct Auth {
    std::string user;  // empty when the file names none
    std::optional<Nt_Hash> hash;
};
Auth parse_auth(std::string_view text);
std::string format_auth(std::string_view user, const Nt_Hash& hash);
// NTOWFv1 of a UTF-8 password; nullopt when it is not UTF-8.
std::optional<Nt_Hash> nt_hash(std::string_view password);
// MD4 (RFC 1320), the NT hash's digest, which OpenSSL 3 keeps only in its legacy provider.
Nt_Hash md4(std::span<const std::uint8_t> message);
std::string hex(std::span<const std::uint8_t> bytes);

// The command line.
enum class Mode : std::uint8_t { Serve, Autostart, Set_Password };
struct Options {
    Mode mode = Mode::Serve;
    std::string set_password_user;  // the word after --set-password
    std::string hub;                // --hub HOST[:PORT]; empty: listen
    int port = 3389;
};
Options parse_options(std::span<const std::string_view> args);
struct Hub_Address {
    std::string host, service;
};
// HOST:PORT when the text holds exactly one colon past its start; else the whole text and 7001.
Hub_Address split_hub(std::string_view hub);

// remote.conf's switches, each read strictly (conf::boolean; a comment is no part of a value).
struct Settings {
    bool enabled = false;
    bool unattended = false;
    std::optional<bool> fleet_unattended;  // absent or not a yes-or-no word: nullopt
    int quality_maxh = 0;                  // 0: no limit
    std::string output;
};
Settings read_settings(const std::string& conf_path);

// Maximum encoded height of a quality word: high/native 0, balanced/medium 1080, fast/low
// 720, or a leading positive number; nullopt for anything else.
std::optional<int> quality_to_maxh(std::string_view value);
// ZVO_MAXH (its leading number, no limit when none or negative), else ZVO_QUALITY, else the
// settings' quality.
int resolve_maxh(Env env, const Settings& settings);

struct Size {
    int w = 0, h = 0;
    bool operator==(const Size&) const = default;
};
// The screen scaled to the maximum height, the width kept even and at least 2.
Size encoded_size(Size screen, int maxh);

// The printable form of a peer's name: ASCII letters, digits, '-', '.', '_' kept, at most
// `max` characters; "a remote client" when nothing is kept.
std::string safe_host(std::string_view name, std::size_t max = 63);

}  // namespace remote
