// The store's state: everything it shows and every operation it holds, changed only on the
// loop thread; the start argument and the toasts.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "apps/veska_store/state/msg.hpp"
#include "veska/run/cmd.hpp"

namespace veska_store {

using Cmd = veska::Cmd<Msg>;

struct Toast {
    std::int64_t id = 0;
    std::string text;
};

struct State {
    std::shared_ptr<Catalog> catalog;  // null until the load job delivers it
    Show show = Show::Explore;
    Show back = Show::Explore;
    int category = 0;
    std::string query;
    std::vector<std::int64_t> list;  // the list page's apps or the search results
    std::shared_ptr<Marks> marks;
    std::vector<Op> ops;  // oldest first; the running one, if any, is the first
    std::int64_t next_id = 0;
    std::int64_t planning = 0;  // simulations started and not yet answered
    Confirm confirm;
    std::deque<Confirm> questions;     // asked while another question is open, in order
    std::vector<std::string> planned;  // app of every operation simulated or in a question
    msg::Deb_Ready deb;                // the package file page
    bool window_open = true;
    std::vector<Toast> toasts;
    std::int64_t toast_seq = 0;
};

// The start argument, or one a second start handed over: "--updates" shows the Updates
// page, a ".deb" path the package file's page and its reader job; anything else nothing.
Cmd open_with(State& s, std::string_view arg);
// Queues a toast showing a copy of the text.
void toast(State& s, std::string_view text);
// Whether the process goes on without a window: operations queued or plans awaited.
bool keep_running(const State& s);

// Job works: `load_work` posts `Loaded` (the catalogue with the installed state written in),
// `marks_work` posts `Marks_Ready`.
void load_work(veska::Job& job);
void marks_work(veska::Job& job);

}  // namespace veska_store
