// Windows: made, opened and closed, and each message routed to the window it belongs to
// before the dispatch applies it.
#include "apps/veska_files/core/state.hpp"
#include "apps/veska_files/look/look.hpp"
#include "apps/veska_files/paths/paths.hpp"
#include "sys/spawn/spawn.hpp"
#include "veska/run/runtime.hpp"

#include <algorithm>

namespace veska_files {

Window::Window() = default;
Window::Window(Window&&) = default;
Window& Window::operator=(Window&&) = default;
Window::~Window() = default;

State::State() = default;
State::State(State&&) = default;
State& State::operator=(State&&) = default;
State::~State() = default;

void win_init_fields(Window& w) {
    w.selection = veska::Selection{};
    w.selection.multi = true;
    w.selection._init = true;
    w.edit_row = -1;
    w.ctx_row = -1;
    w.path_pick = -1;
    w.filter.secret = false;
}

Window* find_window(State& s, std::int64_t id) {
    for (auto& w : s.windows)
        if (w->id == id) return w.get();
    return nullptr;
}

Window& win_add(State& s, std::string_view path, std::string_view select) {
    auto w = std::make_unique<Window>();
    w->id = ++s.win_seq;
    win_init_fields(*w);
    w->path = std::string(path);
    if (!select.empty()) w->keep_names.emplace_back(select);
    s.win = w.get();
    s.windows.push_back(std::move(w));
    apply_folder_prefs(s);
    s.win->title = place_title(s, s.win->path);
    return *s.win;
}

Cmd win_open(State& s, std::string_view path, std::string_view select) {
    // Whether the path is a folder is found out by the listing job, off this thread: a
    // hung network mount must not freeze the windows (see load_work's home fallback).
    std::string location = path.empty() ? s.home : std::string(path);
    if (s.desktop_mode) {
        // The desktop opens no windows of its own: an ordinary file manager shows the folder.
        spawn::Options o;
        o.argv = {"tanvo-files", location};
        o.new_session = true;
        (void)spawn::start_detached(o);
        return {};
    }
    win_add(s, location, select);
    return load_checked(s, s.home);
}

Cmd win_close(State& s) {
    auto it = std::find_if(s.windows.begin(), s.windows.end(), [&](const auto& w) { return w.get() == s.win; });
    if (it == s.windows.end()) return {};
    const std::int64_t id = s.win->id;
    Cmd c = veska::batch(
        veska::cancel<Msg>(job_tag(id, Job_Kind::Listing)), veska::cancel<Msg>(job_tag(id, Job_Kind::Thumbs)),
        veska::cancel<Msg>(job_tag(id, Job_Kind::Picture_Preview)),
        veska::cancel<Msg>(job_tag(id, Job_Kind::Text_Preview)), veska::cancel<Msg>(job_tag(id, Job_Kind::Quick_Look)),
        veska::cancel<Msg>(job_tag(id, Job_Kind::Search)), veska::cancel<Msg>(job_tag(id, Job_Kind::Path_Scan)),
        veska::cancel<Msg>(job_tag(id, Job_Kind::Disk_Usage)));
    // the last window going while a folder is being optimised: the job stops waiting
    if (s.windows.size() == 1 && s.win->optimising) _opt_cancel = true;
    s.closing.push_back(std::move(*it));
    s.windows.erase(it);
    s.win = s.windows.empty() ? s.spare_win.get() : s.windows.front().get();
    return c;
}

std::int64_t msg_window(const State& s, const Msg& m) {
    switch (m.tag()) {
        case Msg_Tag::Pasted_In:
            return s.paste_win;
        case Msg_Tag::Extract_To_Picked:
            return s.extract_win;
        case Msg_Tag::Net_Mounted:
        case Msg_Tag::Net_Keyring:
        case Msg_Tag::Net_Unmounted:
            return s.net_win;
        case Msg_Tag::Bk_Restore_To_Picked:
            return s.restore_win;
        default:
            break;
    }
#define WIN_OF(name)    \
    case Msg_Tag::name: \
        return m.as<Msg_Tag::name>().win;
    switch (m.tag()) {
        WIN_OF(Loaded)
        WIN_OF(Fs_Changed)
        WIN_OF(Reload_Settle)
        WIN_OF(Desk_Menu_Answer)
        WIN_OF(Filter_Focus_Done)
        WIN_OF(Search_Go)
        WIN_OF(Usage_Progress)
        WIN_OF(Usage_Done)
        WIN_OF(Ov_Listed)
        WIN_OF(Bk_Found)
        WIN_OF(Bk_Here_In)
        WIN_OF(Transfer_Done)
        WIN_OF(Transfer_Checked)
        WIN_OF(Bin_Scanned)
        WIN_OF(Path_Matches)
        WIN_OF(Ql_Ready)
        WIN_OF(Optimise_Done)
        WIN_OF(Bulk_Done)
        WIN_OF(Thumb_Ready)
        WIN_OF(Open_With_Info)
        WIN_OF(Open_Probed)
        WIN_OF(Drive_Finished)
        WIN_OF(Rename_Done)
        WIN_OF(Template_Done)
        WIN_OF(Text_Head_Ready)
        WIN_OF(Search_Done)
        WIN_OF(Props_Info)
        default:
            return 0;
    }
#undef WIN_OF
}

namespace {

// The windows closed since the last message, given back; secret fields are wiped by
// their own types (veska::Text, secret::Bytes) as they go.
void free_closing(State& s) {
    if (s.closing.empty()) return;
    Window* was = s.win;
    for (auto& w : s.closing) {
        s.win = w.get();
        free_thumbs(s);
        veska::text_free(w->filter);
        veska::text_free(w->search_text);
        veska::text_free(w->commands_text);
    }
    s.closing.clear();
    bool still = was == s.spare_win.get() ||
                 std::any_of(s.windows.begin(), s.windows.end(), [&](const auto& w) { return w.get() == was; });
    s.win = still ? was : s.windows.empty() ? s.spare_win.get() : s.windows.front().get();
}

}  // namespace

Cmd update(State& s, Msg m) {
    free_closing(s);
    if (std::uint64_t from = veska::msg_from(); from != 0) {
        Window* w = find_window(s, std::int64_t(from));
        s.win = w ? w : s.spare_win.get();
    } else if (std::int64_t id = msg_window(s, m); id != 0) {
        Window* w = find_window(s, id);
        s.win = w ? w : s.spare_win.get();
    }
    Cmd c = update_msg(s, m);
    if (s.win == s.spare_win.get() && !s.windows.empty()) s.win = s.windows.front().get();
    return c;
}

}  // namespace veska_files
