// The greeter's client of greetd: one login as one connection to the socket GREETD_SOCK
// names, run to its end on the calling thread. Frames are a 32-bit length in the machine's
// order and that many bytes of JSON. Requests, replies and the password's copies live in
// zeroing memory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sys/secret/secret.hpp"

namespace morrin_greeter {

// Bytes on the wire, zeroed whenever they let go of memory.
using Wire = std::basic_string<char, std::char_traits<char>, secret::Allocator<char>>;

inline constexpr std::uint32_t greetd_frame_max = 1'048'576;

struct Login_Result {
    bool ok = false;
    std::string message;  // empty when ok
};

// Creates a session for `user`, answers secret questions with `password` and every other
// question or note with an empty answer, then starts `cmd`.
Login_Result greetd_login(std::string_view user, std::string_view password, const std::vector<std::string>& cmd);

// The requests as they go out.
Wire create_session_request(std::string_view user);
Wire answer_request(std::string_view answer);
Wire start_session_request(const std::vector<std::string>& cmd);
inline constexpr std::string_view cancel_request = R"({"type":"cancel_session"})";

// One frame's payload; nothing when the connection ends first or the frame is too long.
std::optional<Wire> greetd_recv(int fd);
// The top-level string member `name` of a JSON object; empty for anything else.
std::string resp_field(std::string_view payload, const char* name);

}  // namespace morrin_greeter
