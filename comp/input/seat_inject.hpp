// The `seat` command of the IPC socket: a client acts as a virtual user — pointer
// motion, buttons, drags, wheel, swipes, interactive grabs, key chords and typed text —
// through the compositor's own input handling.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace comp {

struct tanvo_server;
struct tanvo_toplevel;

// Modifier bits of injected keys.
enum : std::uint32_t { AGENT_SHIFT = 1, AGENT_CTRL = 2, AGENT_ALT = 4, AGENT_SUPER = 8, AGENT_RALT = 16 };

// Runs `seat` VERB …; words[0] is the verb. Failures are recorded with ipc_fail.
void ipc_seat_command(tanvo_server* s, const std::vector<const char*>& words);

// Delivers keysyms (a press and a release each, with `mods` held) to `window`, or to
// whatever has the keyboard focus when it is null, through a keyboard whose keymap
// holds exactly those keys. False with ipc_fail's text when nothing was sent.
bool agent_keys(tanvo_server* s, tanvo_toplevel* window, const std::uint32_t* keysyms, std::size_t count,
                std::uint32_t mods);

// The dictation program's words: `dictate-state` [WORD], `dictate-level` N and
// `dictate-type` HEX; words[0] is the command word.
void ipc_dictate_command(tanvo_server* s, const std::vector<const char*>& words);

// Frees the agent keyboard at shutdown.
void seat_inject_finish();

// Text helpers, exposed for tests.
// HEX pairs to bytes; nullopt when a digit is not hexadecimal or the count is odd.
std::optional<std::string> hex_bytes(std::string_view hex);
// UTF-8 to code points; nullopt on a truncated or invalid sequence (overlongs,
// surrogates and values past U+10FFFF included).
std::optional<std::vector<char32_t>> utf8_code_points(std::string_view text);

}  // namespace comp
