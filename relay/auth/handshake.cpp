/*
 * Runs the agent's side of the sign-in and supplies the message pieces that the hub's side shares.
 * client_authenticate sends its key, reads the challenge, signs what auth_msg builds and reads the
 * verdict. Both ends must get the same bytes from auth_msg, so a change to its layout breaks
 * sign-in unless both change together. Messages travel as binary frames through send_text and
 * read_binary.
 */
#include "relay/auth/handshake.hpp"

#include <sys/random.h>

#include <array>
#include <cstdlib>
#include <ctime>

#include "relay/auth/hex.hpp"
#include "relay/net/websocket.hpp"
#include "relay/secp256k1/schnorr.hpp"
#include "sys/secret/secret.hpp"

#ifndef TANVO_RELAY_HUB_HOST
#define TANVO_RELAY_HUB_HOST "hub.tanvo.org"
#endif

namespace relay {

std::int64_t realtime_ns() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // Widened before multiplying, so the product is computed in 64 bits: 2 s and 5 ns give
    // 2'000'000'005.
    return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

std::string_view default_hub_host() {
    return TANVO_RELAY_HUB_HOST;
}

std::string auth_host() {
    const char* v = std::getenv("ZVO_AUTH_HOST");
    return v && *v ? std::string(v) : std::string(default_hub_host());
}

std::string signed_hub_name(std::string_view hub_name) {
    const char* v = std::getenv("ZVO_AUTH_HOST");
    return v && *v ? std::string(v) : std::string(hub_name);
}

std::string_view auth_result_text(Auth_Result r) {
    switch (r) {
        case Auth_Result::Ok: return "signed in";
        case Auth_Result::Key_Refused: return "the hub does not know this machine's key";
        case Auth_Result::Signature_Refused: return "the hub refused the signature";
        case Auth_Result::Failed: return "the sign-in exchange with the hub failed";
    }
    return "?";
}

std::vector<std::uint8_t> auth_msg(std::span<const std::uint8_t, 32> challenge, std::string_view host,
                                   std::int64_t timestamp_ns) {
    // The host needs no separator, as the challenge before it and the timestamp after it have
    // fixed sizes: 32 + host length + 8 bytes.
    std::vector<std::uint8_t> msg(challenge.begin(), challenge.end());
    msg.insert(msg.end(), host.begin(), host.end());
    auto t = std::uint64_t(timestamp_ns);
    // Highest byte first: a timestamp of 258 becomes six zero bytes, then 1, then 2.
    for (int shift = 56; shift >= 0; shift -= 8) msg.push_back(std::uint8_t(t >> shift));
    return msg;
}

bool send_text(Conn& conn, std::string_view text, bool mask) {
    return ws_write_frame(conn, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), mask);
}

bool read_binary(Conn& conn, std::vector<std::uint8_t>& buffer, std::string_view& text) {
    Frame_Read f = ws_read_frame(conn, buffer);
    if (!f.ok || f.opcode != 2) return false;
    // The view points into buffer, so the next read into that buffer overwrites it.
    text = trim_space(std::string_view(reinterpret_cast<const char*>(buffer.data()), f.length));
    return true;
}

Auth_Result client_authenticate(Conn& conn, std::span<const std::uint8_t, 32> secret,
                                std::span<const std::uint8_t, 32> public_key, std::string_view hub_name,
                                const Clock& clock) {
    const std::string deny = std::string(auth_tag) + " DENY";
    if (!send_text(conn, std::string(auth_tag) + " HELLO " + hex_encode(public_key), true)) return Auth_Result::Failed;
    std::vector<std::uint8_t> buffer(auth_frame_cap);
    std::string_view text;
    if (!read_binary(conn, buffer, text)) return Auth_Result::Failed;
    if (text == deny) return Auth_Result::Key_Refused;
    std::array<std::string_view, 3> fields;
    std::array<std::uint8_t, 32> challenge;
    // split_fields counts fields beyond the array too, so a fourth word fails the test for 3. The
    // challenge is decoded into its own array before the buffer is reused for the verdict.
    if (split_fields(text, fields) != 3 || fields[0] != auth_tag || fields[1] != "CHALLENGE" ||
        !hex_decode_into(challenge, fields[2]))
        return Auth_Result::Failed;

    // Read once: the time signed and the time sent must be equal, or the hub rebuilds a different
    // message.
    std::int64_t now = clock();
    std::vector<std::uint8_t> msg = auth_msg(challenge, signed_hub_name(hub_name), now);
    std::array<std::uint8_t, 32> aux;
    if (getrandom(aux.data(), aux.size(), 0) != ssize_t(aux.size())) return Auth_Result::Failed;
    secp256k1::Signature_Result sig = secp256k1::sign(secret, msg, aux);
    // Wiped before the error check, so the failing path is covered too.
    secret::wipe(aux);
    if (sig.error != secp256k1::Schnorr_Error::None) return Auth_Result::Failed;
    if (!send_text(conn, std::string(auth_tag) + " RESPONSE " + std::to_string(now) + " " + hex_encode(sig.signature),
                   true))
        return Auth_Result::Failed;

    if (!read_binary(conn, buffer, text)) return Auth_Result::Failed;
    if (text.starts_with(std::string(auth_tag) + " OK")) return Auth_Result::Ok;
    // The same DENY as above now concerns the signature, as the hub had accepted the key by
    // sending a challenge.
    return text == deny ? Auth_Result::Signature_Refused : Auth_Result::Failed;
}

void auth_deny(Conn& conn) {
    // A final binary frame, unmasked, with a payload of 13 bytes: 8 for the tag and 5 for " DENY".
    // Changing the tag's length means changing 0x0D.
    const std::uint8_t header[] = {0x82, 0x0D};
    if (!send_full(conn, header)) return;
    std::string deny = std::string(auth_tag) + " DENY";
    send_full(conn, std::span(reinterpret_cast<const std::uint8_t*>(deny.data()), deny.size()));
}

}  // namespace relay
