// A program state with real tabs in a private home, for the tests of the update steps.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <filesystem>

#include "apps/veska_console/core/state.hpp"

namespace veska_console_test {

using namespace veska_console;

// HOME and XDG_CONFIG_HOME are set before init() runs, so paths it derives from them fall inside
// this test's directory. The directory is named after the running test, so the struct has to be
// built inside a test body.
struct Rig {
    State s;
    std::filesystem::path home =
        std::filesystem::path(testing::TempDir()) / testing::UnitTest::GetInstance()->current_test_info()->name();
    Rig() {
        std::filesystem::remove_all(home);
        std::filesystem::create_directories(home / ".config/tanvo");
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        s = init();
    }
    // The loop ends only because tab_close takes the tab out of the list; the commands it returns
    // are dropped.
    ~Rig() {
        while (!s.tabs.empty()) tab_close(s, s.tabs.back()->id);
    }
    Tab& open(std::vector<std::string> argv, std::string folder = {}) {
        Cmd job;
        EXPECT_TRUE(tab_open(s, argv, folder, job));
        return *s.tabs.back();
    }
    // Reads the tab's pty as Pty_Ready would until `done` holds.
    template <class F>
    bool pump(Tab& t, F done, int ms = 10000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            termcore::term_poll(*t.term);
            // Runs before `done`, so a predicate may read t.screen as well as the terminal itself.
            refresh(s, &t);
            if (done()) return true;
            pollfd p{t.term->fd, POLLIN, 0};
            // The wait is at most 20 ms, so predicates about processes, not output, are also
            // checked again while the pty is silent.
            poll(&p, 1, 20);
        }
        return done();
    }
};

inline std::string screen_row(const Tab& t, int row) {
    std::string out;
    for (int c = 0; c < t.screen.cols; ++c) {
        // Only a cell's first code point counts: an empty cell reads as a space and anything
        // beyond ASCII as '?'.
        char32_t ch = t.screen.cells[static_cast<std::size_t>(row * t.screen.cols + c)].text[0];
        out += ch == 0 ? ' ' : ch < 0x80 ? static_cast<char>(ch) : '?';
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}


}  // namespace veska_console_test
