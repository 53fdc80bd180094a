// Links between clips (a video's picture and its sound): the clips an edit acts on, and the
// tidying after clips are removed or copied.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "apps/videocore/model/project.hpp"

namespace videocore {

using Ids = std::vector<std::uint32_t>;

// The given clips with their linked partners, each once, in order of first appearance;
// ids of no clip are passed over.
Ids with_links(const Project& p, std::span<const std::uint32_t> ids);
// with_links, or with `alone` only the given ids that name clips, each once.
Ids group_of(const Project& p, std::span<const std::uint32_t> ids, bool alone);
// Clears links held by one clip and drops titles and follow paths no clip uses.
void tidy_links(Project& p);
Edit_Result link(Project& p, std::span<const std::uint32_t> ids);
Edit_Result unlink(Project& p, std::span<const std::uint32_t> ids);

}  // namespace videocore
