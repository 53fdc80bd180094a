// A recording stand-in for libmpv's nine entry points: what the program set and ran, as
// lines ("set pause yes", "cmd seek 12.000 absolute"), and the playlist position it reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "apps/veska_books/core/state.hpp"

namespace veska_books::testing {

struct Fake_Mpv {
    std::vector<std::string> calls;
    std::int64_t playlist_pos = 0;
};
Fake_Mpv& fake_mpv();

// Puts the stand-in in as the process's player (calls cleared) and a virtual clock at
// `mono` ms and `wall` s; `reset` takes both away again.
void fake_install(std::int64_t mono = 1'000'000, std::int64_t wall = 1'700'000'000);
void fake_reset();
std::int64_t& virtual_mono();
std::int64_t& virtual_wall();

// A book of parts with these lengths, one chapter per `chapters` start (book time).
Book book_of(std::vector<double> parts, std::vector<double> chapters = {});

}  // namespace veska_books::testing
