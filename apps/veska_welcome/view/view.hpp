// What the pages of the welcome window share: headings and the colours given as text.
#pragma once

#include <string_view>

#include "apps/veska_welcome/core/state.hpp"
#include "veska/tree/tree.hpp"

namespace veska_welcome {

// The title as a headline and, when there is one, the subtitle below it, muted.
void heading(veska::Ui& ui, std::string_view title, std::string_view subtitle);
// A colour written as six hex digits (sRGB), in linear light; zero when it does not parse.
veska::Color hex(std::string_view text, float alpha = 1);
// The Look page's content (look_page.cpp).
void page_look(const State& s, veska::Ui& ui);
// The restore pages' content, for the page shown (restore_pages.cpp); the unlock page's
// field edits the typed password in place.
void page_restore(State& s, veska::Ui& ui);
// Whether the system runs as a live session: the kernel's command line holds "boot=live"
// (read from `cmdline` once per process).
bool live_session(const char* cmdline = "/proc/cmdline");

}  // namespace veska_welcome
