// Copying and pasting clips, removing them and closing or opening gaps.
#pragma once

#include <vector>

#include "apps/videocore/edit/cut.hpp"

namespace videocore {

// Copies of clips with their partners, `at` relative to the earliest of them.
using Clipboard = std::vector<Clip>;

Clipboard copy_clips(const Project& p, std::span<const std::uint32_t> ids);
// Puts a clipboard at `t`, over what is there or (insert) pushing later clips aside. Every
// check runs before the first change. The ids: the pasted clips.
Edit_Ids paste(Project& p, const Clipboard& board, Time t, bool insert);
// Pastes copies right after the clips (inserting). The ids: the copies.
Edit_Ids duplicate(Project& p, std::span<const std::uint32_t> ids);
// Deletes clips with their partners; with ripple the gaps close, and the ids are the clips
// that stayed in place.
Edit_Ids remove(Project& p, std::span<const std::uint32_t> ids, bool ripple);
// Moves later clips on every free track; the ids of clips that stayed where they were.
Ids close_gap(Project& p, Time from, Time to);
Ids open_gap(Project& p, Time t, Time length);

}  // namespace videocore
