// Moving the current picture to the rubbish bin with `gio trash` and finding the record
// the move made (apps/trash), so that Undo can move it back.
#pragma once

#include <string>

#include "apps/tanvo_view/core/state.hpp"
#include "veska/run/job.hpp"

namespace tanvo_view {

inline constexpr int bin_seconds = 12;

struct Bin_Job {
    std::string path;
};
// Posts one Binned.
void bin_work(veska::Job& job);
// With an Undo of kind Unbin: posts one Unbinned.
void unbin_work(veska::Job& job);
// The two halves, on the calling thread.
msg::Binned bin_now(const std::string& path);
msg::Unbinned unbin_now(const Undo& undo);

}  // namespace tanvo_view
