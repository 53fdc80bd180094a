// Files dropped onto the window (a folder row, a file row, the background) and onto the
// sidebar's places: which items are kept, where they go (the bin, the copy-or-move
// question, the checked transfer), and the question's answer.
#include "apps/trash/trash.hpp"
#include "apps/veska_files/core/state.hpp"
#include "apps/veska_files/look/look.hpp"
#include "apps/veska_files/paths/paths.hpp"

namespace veska_files {

namespace {

// Ask moves nothing yet: it parks the list for drop_answer. An action outside the three named ones
// becomes a copy, and it alone passes true as the last argument.
Cmd transfer_for(State& s, platform::Drag_Action action, const std::vector<std::string>& kept,
                 const std::string& target) {
    switch (action) {
        case platform::Drag_Action::Move: return begin_transfer(s, FS_Op::Move, kept, target, false);
        case platform::Drag_Action::Copy: return begin_transfer(s, FS_Op::Copy, kept, target, false);
        case platform::Drag_Action::Ask: return drop_ask(s, kept, target);
        default: return begin_transfer(s, FS_Op::Copy, kept, target, true);
    }
}

}  // namespace

// Takes out the target itself, folders that hold the target, and items already directly in it. The
// test for '/' keeps look-alikes: with target "/a/bc", the path "/a/b" is a prefix but the next
// character is 'c', so it stays.
std::vector<std::string> drop_kept(std::vector<std::string> paths, std::string_view target) {
    std::erase_if(paths, [&](const std::string& p) {
        const bool inside = target.size() > p.size() && target.starts_with(p) && target[p.size()] == '/';
        return p == target || inside || parent_of(p) == target;
    });
    return paths;
}

Cmd drop_into(State& s, std::vector<std::string> paths, const std::string& target, platform::Drag_Action action,
              bool to_bin) {
    const std::vector<std::string> kept = drop_kept(std::move(paths), target);
    if (kept.empty()) return {};
    // Archive members and backup items go through begin_transfer, which says they can't.
    const bool member = kept[0].starts_with("archive:/") || kept[0].starts_with("backup://");
    // Only side_drop_into passes to_bin, so a drop on a folder inside the window never takes this
    // way. The first path decides for the whole list.
    if (to_bin && !member && trash::in_trash(target))
        return start_transfer(s, FS_Op::Trash, kept, "", Conflict_Policy::Keep_Both);
    return transfer_for(s, action, kept, target);
}

// The open folder is the target unless the row is a folder or a link to one, so a drop on a file's
// row lands beside that file. A row number out of range also falls back to the open folder.
Cmd dropped(State& s, msg::Dropped& m) {
    const Window& w = *s.win;
    std::string target = w.path;
    if (!m.background && m.target >= 0 && std::size_t(m.target) < w.rows.size()) {
        const File_Entry& e = w.entries[std::size_t(w.rows[std::size_t(m.target)])];
        if (e.is_dir || e.link_dir) target = entry_path(s, e);
    }
    return drop_into(s, std::move(m.files), target, m.action, false);
}

// Places with no real folder behind them take no drop.
Cmd side_drop_into(State& s, msg::Side_Dropped& d) {
    const std::string target = side_path(s, d.tag);
    if (target.empty() || is_virtual(target) || target.starts_with("uri:")) return {};
    return drop_into(s, std::move(d.files), target, d.action, true);
}

Cmd drop_ask(State& s, const std::vector<std::string>& paths, const std::string& target) {
    Window& w = *s.win;
    w.drop_paths = paths;
    w.drop_target = target;
    w.drop_open = true;
    return {};
}

Cmd drop_answer(State& s, Drop_Choice choice) {
    Window& w = *s.win;
    // A second answer finds the question closed and does nothing.
    if (!w.drop_open) return {};
    w.drop_open = false;
    // The lists leave the window before the transfer begins, so no stale drop stays behind,
    // whatever the choice.
    const std::vector<std::string> paths = std::move(w.drop_paths);
    const std::string target = std::move(w.drop_target);
    w.drop_paths.clear();
    w.drop_target.clear();
    switch (choice) {
        case Drop_Choice::Move: return begin_transfer(s, FS_Op::Move, paths, target, false);
        case Drop_Choice::Copy: return begin_transfer(s, FS_Op::Copy, paths, target, false);
        default: return {};
    }
}

}  // namespace veska_files
