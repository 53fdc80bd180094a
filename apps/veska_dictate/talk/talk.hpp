// What the dictation program tells the desktop: text typed into the focused field, its
// state and the microphone level through the compositor, notices as notifications.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace veska_dictate {

inline constexpr std::size_t piece_max = 600;  // bytes of text in one "dictate-type"

// Where the next piece of `rest` ends: all of it when it is at most `piece_max` bytes, else
// the start of the character that holds byte 600. 0 when bytes 2 to 601 are all
// continuation bytes and no cut can be placed.
std::size_t piece_end(std::string_view rest);
// "dictate-type " and the piece's bytes as lower-case hexadecimal pairs.
std::string type_command(std::string_view piece);
// Types the text piece by piece, each after the answer to the one before; returns why it
// stopped ("it isn't text", "the compositor didn't answer", the compositor's reason, "it
// was refused"), empty when every piece went in.
std::string type_text(std::string_view text);
// "listening", "writing" or "idle"; a lost report is not retried.
void tell_state(std::string_view word);
void tell_level(int level);
// A notification through notify-send, then the same line on standard error.
void say(std::string_view text);

}  // namespace veska_dictate
