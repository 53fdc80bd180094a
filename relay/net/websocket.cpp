/*
 * Speaks the client side of WebSocket over a Conn: the HTTP upgrade first, then frames written and
 * read on the same stream. The upgrade sends a random key and accepts the answer only if it
 * carries the value derived from that key. Frames leave either directly through ws_write_frame or
 * by way of a byte queue that the caller sends. The reader takes exactly the bytes of one head or
 * one frame, so the next read starts at the right place.
 */
#include "relay/net/websocket.hpp"

#include <openssl/evp.h>
#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace relay {

namespace {

constexpr std::size_t max_head = 8192;
constexpr std::size_t mask_chunk = 16384;

void random_bytes(std::span<std::uint8_t> out) {
    // getrandom may fill only part of the span or be interrupted by a signal, so the loop goes on
    // with what is left.
    while (!out.empty()) {
        ssize_t n = getrandom(out.data(), out.size(), 0);
        if (n > 0) out = out.subspan(std::size_t(n));
    }
}

std::string base64(std::span<const std::uint8_t> bytes) {
    // Four characters for every three bytes begun: the 16-byte nonce gives 24, a 20-byte SHA-1
    // digest 28. The zero that EVP_EncodeBlock adds lands on the string's own terminator.
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), int(bytes.size()));
    out.resize(std::size_t(std::max(n, 0)));
    return out;
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// HTTP header names compare without regard to case. The cast matters because tolower is undefined
// for negative char values.
bool same_letters(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The frame header: 0x82, the length in its shortest form, the key when masked.
std::size_t frame_header(std::uint8_t* out, std::size_t length, const std::uint8_t* key) {
    std::size_t n = 0;
    out[n++] = 0x82;
    std::uint8_t mask_bit = key ? 0x80 : 0;
    if (length <= 125) {
        out[n++] = std::uint8_t(mask_bit | length);
    } else if (length <= 0xFFFF) {
        out[n++] = std::uint8_t(mask_bit | 126);
        out[n++] = std::uint8_t(length >> 8);
        out[n++] = std::uint8_t(length);
    } else {
        out[n++] = std::uint8_t(mask_bit | 127);
        // Network byte order, highest byte first: 65536 becomes 0 0 0 0 0 1 0 0.
        for (int shift = 56; shift >= 0; shift -= 8) out[n++] = std::uint8_t(std::uint64_t(length) >> shift);
    }
    if (key) {
        std::copy(key, key + 4, out + n);
        n += 4;
    }
    return n;
}

}  // namespace

std::string ws_accept_key(std::string_view request_key) {
    std::string text(request_key);
    text += "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    std::array<std::uint8_t, EVP_MAX_MD_SIZE> digest{};
    unsigned size = 0;
    EVP_Digest(text.data(), text.size(), digest.data(), &size, EVP_sha1(), nullptr);
    return base64(std::span(digest.data(), size));
}

bool ws_head_accepts(std::string_view head, std::string_view request_key) {
    std::size_t end = head.find("\r\n");
    std::string_view status = head.substr(0, end);
    // "HTTP/1.1 101 Switching Protocols": the second field is the code.
    std::size_t space = status.find(' ');
    if (space == std::string_view::npos) return false;
    std::string_view code = status.substr(space + 1);
    // The whole field is cut out before comparing, so 1010 does not pass for 101.
    code = code.substr(0, code.find(' '));
    if (code != "101") return false;
    std::string expected = ws_accept_key(request_key);
    // `end` is the line break that closes the current line; each round steps over it to the next
    // line. The first header with the wanted name decides, and a later duplicate is not looked at.
    while (end != std::string_view::npos) {
        head.remove_prefix(end + 2);
        end = head.find("\r\n");
        std::string_view line = head.substr(0, end);
        std::size_t colon = line.find(':');
        if (colon != std::string_view::npos && same_letters(trim(line.substr(0, colon)), "Sec-WebSocket-Accept"))
            return trim(line.substr(colon + 1)) == expected;
    }
    return false;
}

std::vector<std::uint8_t> read_http_head(Conn& conn) {
    std::vector<std::uint8_t> head;
    while (true) {
        // One byte at a time, because a frame may follow the head directly and bytes read past the
        // blank line could not be put back.
        std::uint8_t byte;
        if (!read_exact(conn, std::span(&byte, 1))) return {};
        head.push_back(byte);
        std::size_t n = head.size();
        if (n >= 4 && head[n - 4] == '\r' && head[n - 3] == '\n' && head[n - 2] == '\r' && head[n - 1] == '\n')
            return head;
        // Tested after the blank line, so a head ending at byte 8193 is still returned; the limit
        // bounds what a peer that never ends its head can make this store.
        if (n > max_head) return {};
    }
}

bool helper_ws_handshake(Conn& conn, std::string_view host, std::string_view path) {
    std::array<std::uint8_t, 16> nonce;
    random_bytes(nonce);
    std::string key = base64(nonce);
    std::string request = "GET " + std::string(path) + " HTTP/1.1\r\nHost: " + std::string(host) +
                          "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key +
                          "\r\nSec-WebSocket-Version: 13\r\n\r\n";
    if (!send_full(conn, bytes_of(request))) return false;
    std::vector<std::uint8_t> head = read_http_head(conn);
    // Empty stands for a failed read as well as a head over the limit; a real head has at least
    // its four closing bytes.
    if (head.empty()) return false;
    return ws_head_accepts(std::string_view(reinterpret_cast<const char*>(head.data()), head.size()), key);
}

bool ws_write_frame(Conn& conn, std::span<const std::uint8_t> payload, bool mask) {
    std::array<std::uint8_t, 4> key;
    if (mask) random_bytes(key);
    // The longest header: 2 bytes, 8 of length and 4 of key.
    std::array<std::uint8_t, 14> header;
    std::size_t n = frame_header(header.data(), payload.size(), mask ? key.data() : nullptr);
    if (!send_full(conn, std::span(header.data(), n))) return false;
    if (payload.empty()) return true;
    if (!mask) return send_full(conn, payload);
    // The payload is masked in a copy, so the caller's bytes stay as they are and memory stays at
    // one chunk whatever the length.
    std::array<std::uint8_t, mask_chunk> scratch;
    for (std::size_t done = 0; done < payload.size();) {
        std::size_t chunk = std::min(mask_chunk, payload.size() - done);
        // The key position follows the offset in the whole payload, not in the chunk, as the
        // receiver unmasks it in one run.
        for (std::size_t i = 0; i < chunk; ++i) scratch[i] = payload[done + i] ^ key[(done + i) % 4];
        if (!send_full(conn, std::span(scratch.data(), chunk))) return false;
        done += chunk;
    }
    return true;
}

Frame_Read ws_read_frame(Conn& conn, std::span<std::uint8_t> buffer) {
    std::array<std::uint8_t, 8> head;
    if (!read_exact(conn, std::span(head.data(), 2))) return {};
    std::uint8_t opcode = head[0] & 0x0F;
    bool masked = head[1] & 0x80;
    std::uint64_t length = head[1] & 0x7F;
    if (length == 126) {
        if (!read_exact(conn, std::span(head.data(), 2))) return {};
        // The high byte comes first: 0x10 0x01 is 4097.
        length = std::uint64_t(head[0]) << 8 | head[1];
    } else if (length == 127) {
        if (!read_exact(conn, std::span(head.data(), 8))) return {};
        length = 0;
        for (std::uint8_t b : head) length = length << 8 | b;
    }
    std::array<std::uint8_t, 4> key{};
    if (masked && !read_exact(conn, key)) return {};
    // Checked before any payload byte is read or the length is narrowed to size_t. The payload
    // then still lies in the stream, so the connection cannot go on to another frame after this.
    if (length > buffer.size()) return {};
    if (length > 0) {
        if (!read_exact(conn, buffer.first(std::size_t(length)))) return {};
        if (masked)
            for (std::size_t i = 0; i < length; ++i) buffer[i] ^= key[i % 4];
    }
    return {opcode, std::size_t(length), true};
}

// Appends one masked frame without sending it, so several frames can go out in a single write.
// Bytes already queued are left untouched.
void ws_encode_into(std::vector<std::uint8_t>& queue, std::span<const std::uint8_t> payload) {
    std::size_t length = std::min<std::size_t>(payload.size(), 0xFFFF);
    std::array<std::uint8_t, 4> key;
    random_bytes(key);
    std::array<std::uint8_t, 14> header;
    std::size_t n = frame_header(header.data(), length, key.data());
    queue.insert(queue.end(), header.begin(), header.begin() + std::ptrdiff_t(n));
    for (std::size_t i = 0; i < length; ++i) queue.push_back(payload[i] ^ key[i % 4]);
}

}  // namespace relay
