// The player's side of the video helper for the tests: the built helper started with a
// SOCK_SEQPACKET pair on fd 3 and a memory file of four slots on fd 4, requests sent
// and messages read as the player does, and clips made by ffmpeg.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "apps/avprobe/testing/media.hpp"
#include "testkit/testkit.hpp"

namespace videohelper::testing {

inline constexpr std::size_t player_slot_bytes = 8294400;

struct Msg {
    std::vector<std::string> f;  // unescaped fields
    int fd = -1;                 // a descriptor that came with it (owned by the caller)
    std::string text() const;    // the fields joined with spaces, for messages
};

struct Helper {
    testkit::Process proc;
    int sock = -1;
    int mem = -1;
    std::uint8_t* map = nullptr;
    std::size_t map_bytes = 0;
    std::size_t slot = player_slot_bytes;
    std::vector<Msg> seen;  // every message read so far
    Helper() = default;
    Helper(Helper&&) noexcept;
    Helper& operator=(Helper&&) = delete;
    ~Helper();
    const std::uint8_t* slot_at(int n) const { return map + std::size_t(n) * slot; }
};

struct Start {
    std::vector<std::string> args = {"--slot-bytes=8294400"};
    std::vector<std::string> env;
    std::size_t mem_bytes = 4 * player_slot_bytes;
    std::filesystem::path log;
};
std::expected<Helper, std::string> start_helper(const Start& s = {});
std::filesystem::path helper_path();

bool send(Helper& h, const std::vector<std::string>& fields);
bool send_raw(Helper& h, std::string_view bytes);
// The next message, or nothing before the deadline (or when the helper closed its end).
std::optional<Msg> next(Helper& h, std::chrono::milliseconds deadline = std::chrono::seconds(20));
// Reads until a message that `pred` takes; the others stay in `seen`.
std::optional<Msg> wait_msg(Helper& h, const std::function<bool(const Msg&)>& pred,
                            std::chrono::milliseconds deadline = std::chrono::seconds(30));
std::optional<Msg> wait_verb(Helper& h, std::string_view verb,
                             std::chrono::milliseconds deadline = std::chrono::seconds(30));
// The exit status once it has ended, or -1 at the deadline.
int wait_exit(Helper& h, std::chrono::milliseconds deadline = std::chrono::seconds(20));

// ffmpeg with these arguments; empty on success, else what went wrong.
using avprobe::testing::ffmpeg;
// A testsrc2 clip with a sine track: size "640x360", seconds, extra output options.
std::string make_clip(const std::string& path, const std::string& size, double seconds,
                      const std::vector<std::string>& extra = {});

}  // namespace videohelper::testing
