// tanvo-video-helper: the video player's playback process. It plays one file through
// libmpv and talks to the player over a SOCK_SEQPACKET socket on fd 3, one datagram per
// message of TAB-separated fields; pictures go through the frame memory on fd 4 (copy
// mode) or as DMA-BUF buffers (GPU mode). README.md gives the protocol.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace videohelper {

inline constexpr int socket_fd = 3;
inline constexpr int memory_fd = 4;
inline constexpr std::size_t max_request = 65536;  // a longer request is cut by the receive
inline constexpr std::size_t max_fields = 8;
inline constexpr std::size_t min_slot_bytes = 64 * 36 * 4;

// A request datagram split into its fields (at most eight), escapes undone: "\t" TAB,
// "\n" LF, a backslash before anything else that character, a final backslash kept.
std::vector<std::string> words(std::string_view datagram);
// The fields joined with TAB, each with TAB, LF and backslash escaped.
std::string join_fields(std::span<const std::string_view> fields);

// Sends one message as one datagram, with `pass_fd` attached when it is not -1 (the
// caller keeps its copy). A message longer than the socket takes in one datagram goes
// whole in a sealed memory file attached to the one-field message "long"; a message is
// never cut. False when the send failed.
bool send_message(int sock, std::span<const std::string_view> fields, int pass_fd = -1);

// The helper's own sending to the player, serialised across threads. `say_fd` closes
// its descriptor after sending.
void say(std::initializer_list<std::string_view> fields);
void say_fd(int fd, std::initializer_list<std::string_view> fields);

// Numbers as the protocol writes them (always with a full stop, whatever the locale).
std::string num(long long v);

int run(int argc, char** argv);

}  // namespace videohelper
