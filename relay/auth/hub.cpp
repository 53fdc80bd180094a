/*
 * Decides on the hub's side whether an agent may sign in and with which role. hub_authenticate
 * checks the agent's key against the allow and revoked lists, sends a random challenge, then
 * checks the form, time and signature of the response, in that order. Both lists come from text
 * files read through each_line, which skips lines it cannot use.
 */
#include "relay/auth/hub.hpp"

#include <sys/random.h>

#include <cstdlib>
#include <vector>

#include "relay/auth/hex.hpp"
#include "relay/net/websocket.hpp"
#include "relay/secp256k1/schnorr.hpp"
#include "sys/files/small_file.hpp"

namespace relay {

namespace {

constexpr std::size_t list_cap = 4 << 20;

std::string list_path(const char* variable, const char* name) {
    const char* v = std::getenv(variable);
    if (v && *v) return v;
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.config/tanvo-hub/" + name;
}

// Calls each with the key, the number of words on the line and the second word, which is empty if
// there is none. That word is a view into the local text and ends with this function, so a
// callback must copy what it keeps.
template <class Each>
void each_line(const std::string& path, Each each) {
    std::string text = files::read_small_file(path, list_cap);
    std::string_view rest = text;
    while (!rest.empty()) {
        std::size_t end = rest.find('\n');
        std::string_view line = trim_space(rest.substr(0, end));
        // A last line without a line end leaves rest empty, which ends the loop.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.empty() || line.front() == '#') continue;
        std::array<std::string_view, 2> fields;
        std::size_t n = split_fields(line, fields);
        Public_Key key;
        if (n < 1 || !is_hex_of(fields[0], 64) || !hex_decode_into(key, fields[0])) continue;
        each(key, n, fields[1]);
    }
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

}  // namespace

std::map<Public_Key, Role> load_allow() {
    std::map<Public_Key, Role> allow;
    each_line(list_path("ZVO_AUTH_ALLOW", "allow.conf"),
              [&](const Public_Key& key, std::size_t n, std::string_view word) {
                  // A key without a role grants nothing. An unknown role is ignored as well, and
                  // for a key listed twice the last valid role wins.
                  if (n < 2) return;
                  std::string role = lower(word);
                  if (role == "admin")
                      allow[key] = Role::Admin;
                  else if (role == "worker")
                      allow[key] = Role::Worker;
              });
    return allow;
}

std::set<Public_Key> load_revoked() {
    std::set<Public_Key> revoked;
    // The key alone is enough here; words after it are ignored.
    each_line(list_path("ZVO_AUTH_REVOKED", "revoked.conf"),
              [&](const Public_Key& key, std::size_t, std::string_view) { revoked.insert(key); });
    return revoked;
}

Hub_Result hub_authenticate(Conn& conn, const Clock& clock, const std::string& own_name) {
    std::vector<std::uint8_t> buffer(auth_frame_cap);
    std::string_view text;
    if (!read_binary(conn, buffer, text)) return {};
    std::array<std::string_view, 4> fields;
    Public_Key key;
    if (split_fields(text, fields) != 3 || fields[0] != auth_tag || fields[1] != "HELLO" ||
        !hex_decode_into(key, fields[2])) {
        auth_deny(conn);
        return {};
    }
    // Both lists are read anew during a handshake, so an edited file counts from the next sign-in
    // on.
    std::map<Public_Key, Role> allow = load_allow();
    auto granted = allow.find(key);
    // Revocation beats the allow list: a key in both is denied, before any challenge is sent.
    if (granted == allow.end() || load_revoked().contains(key)) {
        auth_deny(conn);
        return {};
    }
    std::array<std::uint8_t, 32> challenge;
    if (getrandom(challenge.data(), challenge.size(), 0) != ssize_t(challenge.size())) return {};
    if (!send_text(conn, std::string(auth_tag) + " CHALLENGE " + hex_encode(challenge), false)) return {};

    if (!read_binary(conn, buffer, text)) return {};
    std::int64_t timestamp = 0;
    secp256k1::Signature sig;
    if (split_fields(text, fields) != 4 || fields[0] != auth_tag || fields[1] != "RESPONSE" ||
        !parse_i64(fields[2], timestamp) || !hex_decode_into(sig, fields[3])) {
        auth_deny(conn);
        return {};
    }
    std::int64_t now = clock();
    // Compared as differences in 128 bits: no timestamp near the ends of the range overflows.
    __int128 skew = __int128(timestamp) - now;
    // Both bounds are allowed: a timestamp exactly 300 s off passes, one 301 s behind is denied.
    if (skew < -auth_window_ns || skew > auth_window_ns) {
        auth_deny(conn);
        return {};
    }
    // Uses the agent's timestamp but the hub's own name and challenge, so a signature made for
    // another host name or an earlier challenge does not verify.
    std::vector<std::uint8_t> msg = auth_msg(challenge, own_name, timestamp);
    if (secp256k1::verify(key, msg, sig) != secp256k1::Schnorr_Error::None) {
        auth_deny(conn);
        return {};
    }
    send_text(conn, std::string(auth_tag) + " OK " + (granted->second == Role::Admin ? "admin" : "worker"), false);
    return {granted->second, true};
}

}  // namespace relay
