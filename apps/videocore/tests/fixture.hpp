// A small project builder for the tests, and the invariant check run after edits.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "apps/videocore/edit/cut.hpp"
#include "apps/videocore/file/file.hpp"
#include "apps/videocore/history/history.hpp"
#include "apps/videocore/model/project.hpp"

namespace videocore {

// Goes beyond valid() by spelling out the order of keys and markers, so a failure says which rule
// broke. Equal neighbours are allowed in both lists.
inline void expect_valid(const Project& p) {
    EXPECT_TRUE(valid(p)) << "the project breaks its invariants";
    for (const auto& c : *p.clips) {
        EXPECT_GE(c.key_count, 0);
        EXPECT_LE(c.key_count, MAX_KEYS);
        for (std::int64_t k = 1; k < c.key_count; ++k)
            EXPECT_LE(c.keys[std::size_t(k - 1)].src, c.keys[std::size_t(k)].src) << "keys sorted";
        // Slots past key_count must have their src back at 0, so an edit that removes keys has to
        // clear what it leaves behind.
        for (std::int64_t k = c.key_count; k < MAX_KEYS; ++k)
            EXPECT_EQ(c.keys[std::size_t(k)].src, 0) << "unused keys zero";
    }
    for (std::size_t i = 1; i < p.markers->size(); ++i) EXPECT_LE((*p.markers)[i - 1].at, (*p.markers)[i].at);
}

// Keeps a reference, so the project must outlive it. The made counter belongs to the fixture: a
// second one on the same project starts again at clip0 and repeats paths.
struct Fixture {
    Project& p;
    int made = 0;
    explicit Fixture(Project& project) : p(project) {}

    std::uint32_t media(Media_Kind kind, Time length, bool sound = false, std::int64_t w = 1920,
                        std::int64_t h = 1080) {
        Media m;
        m.path = "/v/clip" + std::to_string(made++) + (kind == Media_Kind::Audio ? ".ogg" : ".mp4");
        // Drops the leading "/v/", so "/v/clip0.mp4" is named "clip0.mp4".
        m.name = m.path.substr(3);
        m.kind = kind;
        m.duration = length;
        // Sounds get no picture size, whatever the caller passed.
        m.width = kind == Media_Kind::Audio ? 0 : w;
        m.height = kind == Media_Kind::Audio ? 0 : h;
        m.fps = 25;
        m.has_audio = sound;
        return media_add(p, m);
    }
    // A video with sound on a video lane; the picture clip's id.
    std::uint32_t place_video(int lane, Time length, Time at = 0, bool sound = true) {
        const auto m = media(Media_Kind::Video, length, sound);
        const auto r = place(p, m, at_lane(p, Track_Kind::Video, lane, true), at);
        EXPECT_EQ(r.result, Edit_Result::Done);
        // A refused placement is recorded above and gives id 0, which keeps the index off an empty
        // list.
        return r.ids.empty() ? 0 : r.ids[0];
    }
    std::uint32_t place_sound(int lane, Time length, Time at = 0) {
        const auto m = media(Media_Kind::Audio, length);
        const auto r = place(p, m, at_lane(p, Track_Kind::Audio, lane, true), at);
        EXPECT_EQ(r.result, Edit_Result::Done);
        return r.ids.empty() ? 0 : r.ids[0];
    }
    const Clip& clip(std::uint32_t id) const {
        const Clip* c = find_clip(p, id);
        EXPECT_NE(c, nullptr) << "clip " << id;
        // Static, so the reference returned for an unknown id stays valid and the test can go on
        // to report more.
        static const Clip none{};
        return c ? *c : none;
    }
    // The id must belong to a clip: unlike clip(), the index is used here without a check.
    Clip& edit_clip(std::uint32_t id) { return p.clips.edit()[std::size_t(clip_index(p, id))]; }
};

}  // namespace videocore
