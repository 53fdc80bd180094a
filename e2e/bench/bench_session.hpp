// The compositor the end-to-end benchmarks run their programs in.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "e2e/tests/drive.hpp"

namespace e2e {

// One compositor for every run of every benchmark in the program, in a private environment
// with the icon theme the samples use; the program is started anew each time. None (the
// benchmark skipped with the reason) when the compositor does not start.
inline Session* bench_session(benchmark::State& state) {
    static std::optional<Session> s;
    if (!s) {
        static bool isolated = (testkit::isolate_environment(), true);
        (void)isolated;
        write_icon_fixture(std::getenv("XDG_DATA_HOME"));
        std::string error;
        auto made = start_session(error);
        if (!made) {
            state.SkipWithError(error.c_str());
            return nullptr;
        }
        s.emplace(std::move(*made));
    }
    return &*s;
}

}  // namespace e2e
