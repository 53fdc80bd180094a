// Word matching for the launcher's lists, and the table of system actions it offers.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace launchsearch {

// What a system entry does; None opens the settings program.
enum class Power_Action : std::uint8_t { None, Lock, Suspend, Log_Out, Restart, Shut_Down };

struct System_Entry {
    std::string_view name, description, keywords;
    Power_Action action;
};

// Addressed by row number (0 to 5) by the launcher's update step and its power menu.
inline constexpr std::array<System_Entry, 6> system_entries = {{
    {"Lock Screen", "Lock this session", "lock secure away", Power_Action::Lock},
    {"Suspend", "Sleep, and carry on where you left off", "sleep suspend zzz", Power_Action::Suspend},
    {"Log Out", "End this session", "logout log out sign out exit quit session", Power_Action::Log_Out},
    {"Restart", "Restart the computer", "restart reboot", Power_Action::Restart},
    {"Shut Down", "Turn the computer off", "shutdown shut down power off turn off halt", Power_Action::Shut_Down},
    {"Settings", "Open Tanvo Settings", "settings preferences control panel config options", Power_Action::None},
}};

// The text lower-cased code point by code point (the simple Unicode mapping).
std::string lower(std::string_view s);

// Every blank-separated word of the query occurs in the text, both lower-cased; a query
// without words matches everything.
bool matches(std::string_view query, std::string_view text);

// A query lower-cased and split once, for matching many texts.
struct Query_Words {
    std::string lowered;
    std::vector<std::string_view> words;  // views into `lowered`
    Query_Words() = default;
    explicit Query_Words(std::string_view query);
    Query_Words(const Query_Words&) = delete;
    Query_Words& operator=(const Query_Words&) = delete;
};
bool matches(const Query_Words& query, std::string_view text);

// Calls fn(word) for each word of `s` split at ASCII white space.
template <class Fn>
void each_word(std::string_view s, Fn fn) {
    std::size_t i = 0;
    auto white = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (i < s.size()) {
        while (i < s.size() && white(s[i])) ++i;
        std::size_t j = i;
        while (j < s.size() && !white(s[j])) ++j;
        if (j > i) fn(s.substr(i, j - i));
        i = j;
    }
}

}  // namespace launchsearch
