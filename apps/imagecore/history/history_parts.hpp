// What the history's own files and the document's teardown share.
#pragma once

#include <cstdint>

#include "apps/imagecore/imagecore.hpp"

namespace imagecore {

// The next value of the process-wide state serial (the first is 1).
std::uint64_t serial_next();
std::int64_t tile_bytes(gpu::Canvas_Format f);
void step_free(Document& doc, Step& s);
// Frees layers and canvases that neither the stack nor any step refers to.
void gc(Document& doc);
// Drops oldest steps while over the limits; the number dropped.
std::int64_t trim(Document& doc, std::int64_t extra);
std::optional<veska::Canvas> pool_get(Document& doc, gpu::Canvas_Format f, bool force);
void pool_put(Document& doc, gpu::Canvas_Format f, veska::Canvas c);
// Undoes what the open edit recorded from its tile `first` on, and its structure snapshot
// unless the edit already held one (`keep_structure`), and forgets it: the history is
// left as if those changes had never been made.
void edit_rollback(Document& doc, std::size_t first, bool keep_structure);

}  // namespace imagecore
