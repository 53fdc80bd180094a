// Window pictures for the taskbar's window list: one job a window asks the compositor for
// a thumbnail over its IPC socket, receives the pixels in a memory file and posts them
// back; the update step keeps them only while the list is open.
#pragma once

#include <cstdint>
#include <optional>

#include "apps/tanvo_shell/core/state.hpp"
#include "apps/tanvo_shell/taskbar/taskbar.hpp"
#include "veska/run/cmd.hpp"
#include "veska/run/job.hpp"

namespace tanvo_shell {

// What one thumbnail job owns: the window (the key its picture is filed under) and the
// compositor's number of its foreign-toplevel object.
struct Thumb_Job {
    std::uint64_t window = 0;
    std::uint32_t handle = 0;
};
// The largest picture taken: stride × height in bytes.
inline constexpr std::uint64_t thumb_max_bytes = 16u << 20;

// The thumbnail of the window behind `handle`, asked of the compositor at TANVOSOCK; none
// on any failure (no socket, a short or foreign reply, no memory file, impossible sizes, a
// memory file smaller than the picture).
std::optional<veska::Image> thumb_fetch(std::uint32_t handle);
// The job: posts Taskbar_Thumb on success, nothing otherwise; frees its Thumb_Job.
void thumb_work(veska::Job& job);
// One job a window of the group (a Batch for several, nothing for none).
veska::Cmd<Msg> taskbar_thumbs_fetch(const Taskbar_Group& g);
// A picture that arrived: kept while the window list is open, else destroyed at once.
void taskbar_thumb_take(Taskbar_Popup& p, Taskbar_Thumb& m);

}  // namespace tanvo_shell
