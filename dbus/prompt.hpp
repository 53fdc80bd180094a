// A Secret Service prompt run to its end: the service asks the user (a password for a new
// keyring, one that unlocks), and says how it went with the prompt's Completed signal.
#pragma once

#include <cstdint>
#include <string_view>

#include "dbus/connection.hpp"

namespace dbus {

enum class Prompt_End : std::uint8_t {
    Done,        // the user went on; `result` holds what the prompt made
    Dismissed,   // the user said no
    Unanswered,  // nothing came in the time given
    Lost,        // the bus went away while the prompt was up
    Unheard,     // the bus refused the match for its signal
    Refused,     // the service wouldn't show it
};
const char* name(Prompt_End e);

struct Prompt_Result {
    Prompt_End end = Prompt_End::Refused;
    Value result;  // Completed's value, its variant taken off
};

// Calls Prompt on the object at `prompt` and routes what the connection receives until its
// Completed comes or `limit_ms` of quiet have been counted (time spent routing is not
// counted). Only Completed from `owner`, the service's unique name, counts when it is given:
// anyone on the bus may send signals.
Prompt_Result run_secret_prompt(Connection& c, std::string_view prompt, std::string_view owner, int reply_ms,
                                std::int32_t limit_ms);

}  // namespace dbus
