// Pastes and drops: the refusals, the bin, and the check of the destination and its name
// clashes off the UI thread before a transfer job starts; copying and cutting.
#include <sys/stat.h>

#include "apps/trash/trash.hpp"
#include "apps/veska_files/core/state.hpp"
#include "apps/veska_files/ops/bk_commands.hpp"
#include "apps/veska_files/ops/transfer.hpp"
#include "apps/veska_files/paths/paths.hpp"

namespace veska_files {

namespace {

// Turns a paste or a drop into a transfer in two steps. begin_transfer refuses what the path text
// alone rules out, sends backup entries, archive members and the bin their own way, and hands the
// rest to transfer_check_work, which asks the disk and posts Transfer_Checked. transfer_checked
// then refuses, starts the job, or stores the clash in the window's conflict fields until it is
// answered. paste_ask and pasted_in bring the clipboard in, while clip_paths and clip_cut remember
// the last copy or cut made here.
struct Check_Request {
    FS_Op op = FS_Op::Copy;
    bool by_device = false;
    std::vector<std::string> srcs;
    std::string dst;
    std::int64_t win = 0;
};

// Compares text only, without looking at the disk. The slash test keeps neighbours apart: for
// "/a/b", the path "/a/b/c" is inside, but "/a/bc" is not, as its character at index 4 is "c".
bool inside_text(std::string_view src, std::string_view dst) {
    return src == dst || (dst.size() > src.size() && dst.starts_with(src) && dst[src.size()] == '/');
}

void transfer_check_work(veska::Job& job) {
    std::unique_ptr<Check_Request> r = veska::job_take<Check_Request>(job);
    if (!r) return;
    msg::Transfer_Checked out;
    out.op = r->op;
    out.win = r->win;
    struct stat st{};
    // stat follows links, so a link to a folder passes as a destination.
    if (::stat(r->dst.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        out.not_dir = true;
    } else {
        if (r->by_device) {
            bool all_here = true;
            // One source on another device turns the whole lot into a copy: two here and one
            // elsewhere means three copies, not two moves.
            for (const std::string& src : r->srcs) all_here = all_here && fsx::dev_of(src) == st.st_dev;
            out.op = all_here ? FS_Op::Move : FS_Op::Copy;
        }
        for (const std::string& src : r->srcs) {
            // Through links too: a destination that is really inside a source.
            if (goes_inside_itself(src, r->dst)) out.inside = true;
            // An item copied within its own folder would find itself under its own name, so it
            // isn't counted as a clash.
            if (fsx::parent_of(src) == r->dst) continue;
            const std::string name = transfer_name(src);
            // For the root the folder part is left empty, otherwise the path would start with two
            // slashes.
            const std::string target = (r->dst == "/" ? "" : r->dst) + "/" + name;
            if (!fsx::lexists(target)) continue;
            // The very item, reached through a linked folder: nothing to replace or copy.
            struct stat a{}, b{};
            // lstat on both sides compares the entries themselves: a link and the file it points
            // to are different items here.
            if (::lstat(src.c_str(), &a) == 0 && ::lstat(target.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
                a.st_ino == b.st_ino) {
                if (out.itself.empty()) out.itself = name;
                continue;
            }
            // Counts every clash but keeps the first name only: if "a" and "b" both exist, n is 2
            // and first is "a".
            if (out.n++ == 0) out.first = name;
        }
    }
    // The lists are moved out last, because the loop above still reads them.
    out.srcs = std::move(r->srcs);
    out.dst = std::move(r->dst);
    veska::job_post(job, Msg(std::move(out)));
}

}  // namespace

Cmd begin_transfer(State& s, FS_Op op, const std::vector<std::string>& srcs, const std::string& dst,
                   bool by_device) {
    auto refuse = [&](std::string words, veska::Tone tone = veska::Tone::Warning) {
        push_toast(s, std::move(words), tone);
        return Cmd{};
    };
    // Entries of a backup are restored; where they can't go, the restore says why.
    if (!srcs.empty() && srcs[0].starts_with("backup://")) return bk_drop(s, srcs, dst);
    if (dst.size() >= 9 && dst.starts_with("archive:/"))
        return refuse("An archive can't be changed here. Compress a new one instead.");
    if (dst.starts_with("backup://")) return refuse("A backup can't be changed. Restore what you need from it instead.");
    if (is_virtual(dst)) return refuse("Open a folder to put files in; Recent and search results only list them.");
    // Archive members come out through an Extract job; backup entries through their own handler.
    if (!srcs.empty() && srcs[0].size() >= 9 && srcs[0].starts_with("archive:/")) return arc_drop(s, srcs, dst);
    // Moving into a bin becomes a Trash job with an empty destination, so the bin's path is not
    // used as a folder to write to. A drop that leaves the choice to the device counts as a move.
    if (trash::in_trash(dst)) {
        if (op == FS_Op::Move || by_device) return start_transfer(s, FS_Op::Trash, srcs, "", Conflict_Policy::Keep_Both);
        return refuse("Copies can't go in the Rubbish Bin. Move things there instead.");
    }
    std::vector<std::string> keep;
    for (const std::string& src : srcs) {
        // One such source refuses the whole lot, before anything has started.
        if (inside_text(src, dst)) return refuse("A folder can't go inside itself.");
        // Moving an item to the folder it is in changes nothing, so it is left out: moving "/a/x"
        // and "/b/y" to "/a" keeps only "/b/y". A plain copy stays in and makes a duplicate.
        if ((op == FS_Op::Move || by_device) && parent_of(src) == dst) continue;
        keep.push_back(src);
    }
    if (keep.empty()) return refuse("Those items are already here.", veska::Tone::Neutral);
    auto r = std::make_unique<Check_Request>();
    r->op = op;
    r->by_device = by_device;
    r->srcs = std::move(keep);
    r->dst = dst;
    r->win = s.win->id;
    return veska::job<Msg>(transfer_check_work, veska::job_data(std::move(r)), {});
}

Cmd transfer_checked(State& s, msg::Transfer_Checked& m) {
    // Must be looked at first: when the destination is no folder, the worker skipped the other
    // checks and their fields say nothing.
    if (m.not_dir) {
        push_toast(s, "The destination isn't a folder.", veska::Tone::Warning);
        return {};
    }
    if (m.inside) {
        push_toast(s, "A folder can't go inside itself.", veska::Tone::Warning);
        return {};
    }
    if (!m.itself.empty()) {
        push_toast(s,
                   "\u201c" + m.itself +
                       "\u201d is already in that folder: it's the same item, reached through a link, so nothing was "
                       "copied or moved.",
                   veska::Tone::Warning);
        return {};
    }
    // No name was taken when checked, so there is no question to ask and the job starts at once.
    if (m.n == 0) return start_transfer(s, m.op, m.srcs, m.dst, Conflict_Policy::Keep_Both);
    Window& w = *s.win;
    conflict_clear(w);
    // The lists wait in the window until conflict_resolve starts the transfer with the chosen
    // policy.
    w.conflict_srcs = std::move(m.srcs);
    w.conflict_dst = std::move(m.dst);
    w.conflict_first = std::move(m.first);
    w.conflict_op = m.op;
    w.conflict_n = m.n;
    w.conflict_open = true;
    return {};
}

Cmd copy_sel(State& s, bool cut) {
    std::vector<std::string> paths = selected_paths(s);
    if (paths.empty()) return {};
    // Remembered besides the clipboard, so that pasted_in can recognise these files and knows
    // whether they were cut.
    s.clip_paths = paths;
    s.clip_cut = cut;
    return veska::copy_files<Msg>(std::move(paths), cut);
}

namespace {
// Only whether there was text is passed on, not the text itself.
Msg pasted_msg(const veska::Ev<veska::Pasted>& e) {
    return Msg(msg::Pasted_In{e.value.files, e.value.cut, !e.value.text.empty()});
}
}  // namespace

Cmd paste_ask(State& s) {
    s.paste_win = s.win->id;
    Cmd c{veska::Cmd_Core(veska::Cmd_Kind::Paste)};
    c.core.on_paste = veska::handler_fn(pasted_msg);
    return c;
}

Cmd pasted_in(State& s, msg::Pasted_In& m) {
    // Text without files means something else was copied since, so the remembered files must not
    // be pasted in its place.
    if (m.files.empty() && m.text) {
        s.clip_paths.clear();
        s.clip_cut = false;
    }
    std::vector<std::string> srcs;
    bool move = false, forget = false;
    if (!m.files.empty()) {
        srcs = std::move(m.files);
        // A cut mark from the clipboard means a move. Without one, the files are still moved if
        // they are the same set as the last cut made here; other files are copied and leave that
        // memory alone.
        if (m.cut) move = forget = true;
        else if (same_set(srcs, s.clip_paths)) move = forget = s.clip_cut;
    } else if (!s.clip_paths.empty()) {
        // Reached when the clipboard brought neither files nor text: the remembered list stands in
        // for it.
        srcs = s.clip_paths;
        move = forget = s.clip_cut;
    } else {
        push_toast(s, "There's nothing on the clipboard to paste.", veska::Tone::Neutral);
        return {};
    }
    Cmd c = begin_transfer(s, move ? FS_Op::Move : FS_Op::Copy, srcs, s.win->path, false);
    // A copy can be pasted again and again, but a cut is forgotten, so that a second paste doesn't
    // try to move the same paths.
    if (forget) {
        s.clip_paths.clear();
        s.clip_cut = false;
    }
    return c;
}

Cmd trash_sel(State& s) {
    std::vector<std::string> paths = selected_paths(s);
    if (paths.empty()) return {};
    // Inside a bin the only way on is deleting for good, which asks first.
    if (trash::in_trash(s.win->path)) return delete_ask(s);
    return start_transfer(s, FS_Op::Trash, paths, "", Conflict_Policy::Keep_Both);
}

}  // namespace veska_files
