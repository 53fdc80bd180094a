// The picture as the wallpaper of the viewer's screen (the output of its window, from the
// compositor's window list) or of every screen, written into appearance.conf through
// apps/conf with the earlier lines kept for Undo, and the compositor told to reread it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "apps/tanvo_view/core/state.hpp"
#include "veska/run/job.hpp"

namespace tanvo_view {

struct Wallpaper_Job {
    std::string picture, settings;
};
// One window of the compositor's window list, as far as the viewer reads it.
struct Win {
    std::string app_id, output;
    bool focused = false;
};
std::vector<Win> parse_windows(std::string_view json);
// The output showing the viewer: its focused window's, else that of its only window; empty
// for none (then every screen's wallpaper is set).
std::string viewer_screen(const std::vector<Win>& windows);

// The setting, on the calling thread, for a screen ("" for all); tells the compositor.
msg::Done wallpaper_now(const std::string& picture, const std::string& settings, const std::string& screen);
msg::Done wallpaper_undo_now(const Undo& undo);
// Posts one Done.
void wallpaper_work(veska::Job& job);
// With an Undo of kind Wallpaper: posts one Done.
void wallpaper_undo_work(veska::Job& job);

}  // namespace tanvo_view
