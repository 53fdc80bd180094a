// Runs programs on a terminal until they end, for the tests.
#pragma once

#include <poll.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "apps/termcore/term.hpp"

namespace termcore_test {

inline termcore::Term_Colors test_colors() {
    termcore::Term_Colors c;
    c.fg = 0xd0d0d0;
    c.bg = 0x101010;
    for (int i = 0; i < 16; ++i) c.palette[static_cast<std::size_t>(i)] = 0x010101u * static_cast<unsigned>(i * 16);
    return c;
}

// A terminal (with a sleeping child) that was fed `bytes` as if the program printed them.
inline std::unique_ptr<termcore::Term> fed(std::string_view bytes, int rows = 6, int cols = 20,
                                           int scrollback = 1000) {
    std::vector<std::string> argv = {"sleep", "30"};
    auto t = termcore::term_open(argv, "", rows, cols, scrollback, test_colors());
    if (t) termcore::term_feed(*t, bytes);
    return t;
}

// Polls until `done` holds or `ms` pass; true when it held.
template <class F>
bool pump(termcore::Term& t, F done, int ms = 10000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        termcore::term_poll(t);
        if (done()) return true;
        pollfd p{t.fd, POLLIN, 0};
        poll(&p, 1, 20);
    }
    return done();
}
// Polls until the child has ended and nothing is left to read.
inline bool drain(termcore::Term& t, int ms = 10000) {
    return pump(t, [&] { return termcore::term_child_exited(t) && termcore::term_poll(t) == 0; }, ms);
}

// The screen's rows as text, trailing blanks gone, trailing empty rows gone.
inline std::string screen_text(const termcore::Term& t) {
    long long first = static_cast<long long>(t.scrollback.size());
    std::string s = termcore::selection_text(t, {first, 0}, {first + t.rows - 1, t.cols - 1});
    return s;
}

}  // namespace termcore_test
