// Seeded random edit sequences over a project, for the invariant and file round-trip tests.
#pragma once

#include <random>

#include "apps/videocore/keys/keys.hpp"

#include "apps/videocore/edit/markers.hpp"
#include "apps/videocore/edit/timing.hpp"
#include "apps/videocore/tests/fixture.hpp"

namespace videocore {

// Drives the edit functions with arguments drawn from one generator, so adding, removing or
// reordering a draw changes what every existing seed produces. Most return values are dropped,
// because an edit that is refused is as welcome as one that succeeds: what counts is the state of
// the project afterwards. The project must start with at least one track, since some_track indexes
// the list without testing for an empty one.
inline void random_edits(Project& p, std::uint32_t seed, int count, bool check_each = true) {
    std::mt19937 rng(seed);
    Fixture f(p);
    // Gives 0 to n - 1. The max keeps an n of 0 from dividing by zero, and that case yields 0.
    auto pick = [&](int n) { return int(rng() % std::uint32_t(std::max(n, 1))); };
    // With no clips the id is 0, so the edits below also get called with an id that names no clip.
    auto some_clip = [&]() -> std::uint32_t {
        return p.clips->empty() ? 0 : (*p.clips)[std::size_t(pick(int(p.clips->size())))].id;
    };
    auto some_track = [&]() -> std::uint32_t { return (*p.tracks)[std::size_t(pick(int(p.tracks->size())))].id; };
    const Media_Kind kinds[] = {Media_Kind::Video, Media_Kind::Image, Media_Kind::Audio};
    for (int i = 0; i < count; ++i) {
        // Steps of 250,000 plus 0, 7 or 14, so times run from 0 to 9,750,014. Repeated steps make
        // edits meet at the same edges, and the small offset makes them miss by a little.
        const Time t = Time(pick(40)) * 250'000 + pick(3) * 7;
        const std::string before = save_text(p, "").value_or("");
        const int op = pick(16);
        switch (op) {
            case 0:
            case 1:
            case 2: {
                const auto kind = kinds[pick(3)];
                // Kind and track are drawn separately, so a sound may be aimed at a video track.
                // Lengths run from 500,000 to 6,000,000 and widths are 640, 1280 or 1920.
                const auto m = f.media(kind, Time(pick(12) + 1) * 500'000, pick(2) == 0, 640 + pick(3) * 640, 720);
                place(p, m, some_track(), t);
                break;
            }
            case 3:
                // The length is 0 to 2,100,000, so one draw in eight is an empty range.
                clear_range(p, some_track(), t, t + Time(pick(8)) * 300'000, {});
                break;
            case 4: {
                const std::uint32_t ids[] = {some_clip()};
                // One time in three the list is empty, which calls split without naming a clip.
                split(p, pick(3) == 0 ? std::span<const std::uint32_t>() : ids, t, pick(2) == 0);
                break;
            }
            case 5: {
                // The two draws are independent and may name the same clip twice.
                const std::uint32_t ids[] = {some_clip(), some_clip()};
                pick(2) ? (void)link(p, ids) : (void)unlink(p, ids);
                break;
            }
            case 6:
                // Adding is twice as likely as removing, so the project tends to gain tracks.
                pick(3) ? track_add(p, pick(2) ? Track_Kind::Video : Track_Kind::Audio)
                        : (void)track_remove(p, some_track());
                break;
            case 7: {
                if (p.clips->empty()) break;
                Clip& c = p.clips.edit()[std::size_t(pick(int(p.clips->size())))];
                // These writes bypass the edit functions. Dividing by 37 and by 3 mostly gives
                // values with no short decimal form, which the file round trip then has to keep
                // exactly.
                c.look.bright = float(pick(100)) / 37.0f;
                c.volume_db = -float(pick(30)) / 3.0f;
                c.transition = Transition_Kind(pick(6));
                c.reverse = pick(2);
                break;
            }
            case 8:
                p.tracks.edit()[std::size_t(pick(int(p.tracks->size())))].locked = pick(4) == 0;
                break;
            case 9: {
                auto& ms = p.markers.edit();
                ms.push_back({t, pick(2) ? "m" + std::to_string(i) : ""});
                // Markers must stay ordered by time, and push_back breaks that until the sort.
                // Equal times are allowed.
                std::sort(ms.begin(), ms.end(), [](const Marker& a, const Marker& b) { return a.at < b.at; });
                break;
            }
            case 10: {
                const std::uint32_t ids[] = {some_clip()};
                paste(p, copy_clips(p, ids), t, pick(2) == 0);
                break;
            }
            case 11: {
                const std::uint32_t ids[] = {some_clip()};
                pick(2) ? (void)duplicate(p, ids) : (void)remove(p, ids, pick(2) == 0);
                break;
            }
            case 12:
                pick(2) ? (void)open_gap(p, t, Time(pick(5)) * 100'000)
                        : (void)close_gap(p, t, t + Time(pick(5)) * 100'000);
                break;
            case 13: {
                const std::uint32_t ids[] = {some_clip()};
                switch (pick(5)) {
                    case 0:
                        // Gives 0.25 to 4.0 in quarter steps.
                        set_speed(p, ids, 0.25f + float(pick(16)) / 4.0f);
                        break;
                    case 1:
                        set_transition(p, ids[0], Transition_Kind(pick(6)), Time(pick(10)) * 200'000);
                        break;
                    case 2:
                        freeze_frame(p, ids[0], t);
                        break;
                    case 3:
                        boomerang(p, ids);
                        break;
                    case 4:
                        replay(p, ids, 1 + pick(2), 0.5f);
                        break;
                }
                break;
            }
            case 14:
                marker_toggle(p, t);
                break;
            case 15: {
                Key k{};
                k.scale = 1 + float(pick(4));
                k.ease = Key_Ease(pick(5));
                key_set(p, some_clip(), t, k);
                break;
            }
        }
        // Checking after each edit pins a failure to the edit that caused it. HasFailure also sees
        // failures recorded earlier in the same test, so those stop the run here too.
        if (check_each) {
            expect_valid(p);
            if (::testing::Test::HasFailure()) {
                ADD_FAILURE() << "seed " << seed << ", edit " << i << " (kind " << op << ") at " << t
                              << ", before it:\n"
                              << before << "\nafter it:\n"
                              << save_text(p, "").value_or("");
                return;
            }
        }
    }
}

}  // namespace videocore
