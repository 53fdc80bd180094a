// Settings files read line by line. A dialect says how a file is read: lines longer than
// `max_line` are cut there, and with `comments` a "#" starts a comment that runs to the
// end of its line. Lines are trimmed of white space; empty lines are skipped. A setting
// is "key = value", split at the first "=", both sides trimmed; a line without "=" is
// none. Views point into the text.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace conf {

struct Dialect {
    std::size_t max_line = std::string_view::npos;
    bool comments = false;
};

// The compositor's own settings files (compositor.conf, input.conf, …): every program that
// reads one reads it this way.
inline constexpr Dialect compositor_files{.max_line = 511, .comments = true};

struct Line {
    std::string_view key, value;
};

// The text without ASCII white space (space, tab, CR, LF, FF, VT) at either end.
std::string_view trim(std::string_view s);

// fn(line) for every line of `text` that is not empty once cut and trimmed.
template <class Fn>
void each_line(std::string_view text, Dialect d, Fn fn) {
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        if (line.size() > d.max_line) line = line.substr(0, d.max_line);
        if (d.comments) line = line.substr(0, line.find('#'));
        line = trim(line);
        if (!line.empty()) fn(line);
    }
}

// fn(key, value) for every setting line of `text`, in file order.
template <class Fn>
void each_setting(std::string_view text, Dialect d, Fn fn) {
    each_line(text, d, [&](std::string_view line) {
        std::size_t eq = line.find('=');
        if (eq != std::string_view::npos) fn(trim(line.substr(0, eq)), trim(line.substr(eq + 1)));
    });
}

// Every setting line of `text`.
std::vector<Line> lines(std::string_view text, Dialect d = {});

}  // namespace conf
