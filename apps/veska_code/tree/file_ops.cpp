// The tree's context menu and what it does: paths copied and shown in the file manager,
// files and folders made, renamed and moved to the Rubbish Bin. The name dialog's checks,
// the job that does the work, and what its result changes (the tree relisted, a new file
// opened, open documents moved along with a rename or marked gone with a deletion).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <format>

#include "apps/fsx/fsx.hpp"
#include "apps/veska_code/state.hpp"
#include "ostel/ucd/ucd.hpp"
#include "sys/spawn/spawn.hpp"

namespace veska_code {

namespace {

// A context menu or dialog message is checked here against the live tree and turned into a job
// that carries its own copies of the paths. The job takes one step on disk through file_op and
// posts a File_Op_Done, which returns through file_ops_update and is applied to the window in
// file_op_done. The dialogs' state sits in the window between messages, so each step looks its
// window and node up again rather than trusting an earlier answer. Name_Kind::None has two
// meanings: no name dialog in the window, and a move to the Rubbish Bin as an operation.
struct File_Op_Work {
    std::int64_t w = 0;
    Name_Kind kind = Name_Kind::None;
    std::string path, target;
};

// Works from File_Op_Work alone, not from State or Win. The window goes along as an id and is
// looked up again when the result arrives, so a result for a window no longer found is dropped.
void file_op_work(veska::Job& j) {
    auto work = veska::job_take<File_Op_Work>(j);
    if (!work) return;
    veska::job_post(j, Msg{file_op(work->w, work->kind, work->path, work->target)});
}

// Node numbers come from messages and stored fields, so one may be negative, past the end or
// belong to a row since removed. All three give null.
Tree_Node* live(Win& w, std::int64_t node) {
    if (node < 0 || node >= std::int64_t(w.tree.nodes.size())) return nullptr;
    Tree_Node& n = w.tree.nodes[std::size_t(node)];
    return n.dead ? nullptr : &n;
}

// "/p/src/main.c" gives "main.c" and a path without a slash is returned whole. An empty path or
// one ending in a slash gives ".", so a message has something to show.
std::string last_part(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return name.empty() ? "." : std::string(name);
}

// The path itself or a path below it.
bool at_or_below(std::string_view path, std::string_view top) {
    // The character after the shared start must be a slash: "/p/srcs/x" starts with "/p/src" but
    // has an "s" there, so it isn't below it. The size test comes first to keep that index in
    // range.
    return path == top || (path.size() > top.size() && path.starts_with(top) && path[top.size()] == '/');
}

bool exists(const std::string& path) {
    // lstat doesn't follow links, so a link whose target is gone still counts as taking the name.
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0;
}

// The folder a name is made in or renamed within.
std::string name_base(const Win& w, Name_Kind kind, std::int64_t node) {
    // Indexes without a check, so the caller must have passed the node through live first. For a
    // new item the node is the folder itself, as Name_Ask stored it; for a rename it is the item,
    // and the folder is its parent's path.
    const Tree_Node& n = w.tree.nodes[std::size_t(node)];
    if (kind != Name_Kind::Rename) return n.path;
    return n.parent >= 0 ? w.tree.nodes[std::size_t(n.parent)].path : folder_of(n.path);
}

// A refused name leaves name_kind set, which keeps the dialog open with name_error. Otherwise the
// dialog closes, with a job only if there is something to do.
Cmd name_submit(Win& w) {
    if (w.name_kind == Name_Kind::None || !live(w, w.name_node)) return {};
    // Trimmed before the checks, so a name of spaces alone is refused as empty.
    const std::string name(ostel::ucd::trim_white_space(veska::text_view(w.name_text)));
    if (std::string trouble = name_trouble(name); !trouble.empty()) {
        w.name_error = std::move(trouble);
        return {};
    }
    const Tree_Node& n = w.tree.nodes[std::size_t(w.name_node)];
    const std::string target = join(name_base(w, w.name_kind, w.name_node), name);
    const Name_Kind kind = w.name_kind;
    // Must come before the look on disk: an unchanged name exists already and would be refused as
    // taken.
    if (kind == Name_Kind::Rename && target == n.path) {
        w.name_kind = Name_Kind::None;
        return {};
    }
    // An early answer while the dialog is still open. The name can be taken between here and the
    // job, so file_op refuses an existing target again by itself.
    if (exists(target)) {
        w.name_error = std::format("There's already something called \u201c{}\u201d here.", name);
        return {};
    }
    // Closed before the job has run, so a later failure shows as a toast and not in the dialog.
    // The kind was copied above because this line clears it.
    w.name_kind = Name_Kind::None;
    return file_op_job(w.id, kind, n.path, target);
}

// The result's filled fields choose the case: error, then binned, then renamed_from, and otherwise
// something newly made. After an error the window only gains a toast.
Cmd file_op_done(State& s, Win& w, msg::File_Op_Done& r) {
    if (!r.error.empty()) {
        toast_add(w, r.error, veska::Tone::Danger);
        return {};
    }
    Cmd out;
    if (!r.binned.empty()) {
        // The documents stay open with their paths; they are only flagged.
        for (auto& d : w.docs)
            if (at_or_below(d->path, r.binned)) d->missing_on_disk = true;
    } else if (!r.renamed_from.empty()) {
        const std::string& from = r.renamed_from;
        // The old start of the path is swapped for the new one: with "/p/src" renamed to "/p/lib",
        // "/p/src/main.c" keeps "/main.c" and becomes "/p/lib/main.c". For the renamed file itself
        // the kept rest is empty.
        for (auto& d : w.docs)
            if (at_or_below(d->path, from)) doc_set_path(*d, r.made + d->path.substr(from.size()));
        // The server's problems of a moved file stay with it until the server speaks again.
        for (auto it = w.ols.diags.begin(); it != w.ols.diags.end();) {
            if (at_or_below(it->first, from)) {
                // The iterator steps on before its entry is taken out, since extracting makes an
                // iterator to that entry invalid. If the loop meets the entry again under its new
                // key, that key is no longer below the old path and is passed over.
                auto moved = w.ols.diags.extract(it++);
                moved.key() = r.made + moved.key().substr(from.size());
                w.ols.diags.insert(std::move(moved));
            } else {
                ++it;
            }
        }
        if (!w.folder.empty()) out = save_later(w);
    } else if (is_file(r.made)) {
        // A new folder fails the is_file test and opens nothing. The false asks for a kept tab,
        // not a preview.
        out = open_file(s, w, r.made, false);
    }
    // One folder is enough to list again, as a rename stays within its folder. After a deletion
    // made is empty, so the folder comes from binned.
    const std::int64_t parent = tree_find(w.tree, folder_of(r.made.empty() ? r.binned : r.made));
    if (Tree_Node* p = live(w, parent)) {
        p->open = true;
        // A folder already being listed doesn't get a second listing job.
        if (!p->listing) out = then(std::move(out), list_job(w, parent));
    }
    return out;
}

}  // namespace

// An empty answer means the name can be used. A slash would put the item in another folder, and a
// NUL would cut the name short at c_str(), making "a" out of "a\0b".
std::string name_trouble(std::string_view name) {
    if (name.empty()) return "Give it a name.";
    if (name == "." || name == "..") return "That name can't be used.";
    if (name.contains('/')) return "A name can't have \u201c/\u201d in it.";
    if (name.contains('\0')) return "That name can't be used.";
    // Counts bytes: 255 pass and 256 don't, so 128 letters of two bytes each are already too many.
    if (name.size() >= 256) return "That name is too long.";
    return {};
}

// Touches no window state, so it can run in a job or be called directly. Success fills made or
// binned, failure only error.
msg::File_Op_Done file_op(std::int64_t w, Name_Kind kind, const std::string& path, const std::string& target,
                          std::int64_t bin_deadline) {
    msg::File_Op_Done r{.w = w};
    const std::string shown = last_part(target.empty() ? path : target);
    switch (kind) {
        case Name_Kind::New_File: {
            // O_EXCL makes the call fail if the name exists, so a file made since the dialog's
            // look is neither opened nor emptied.
            const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0) {
                r.error = std::format("\u201c{}\u201d couldn't be made.", shown);
            } else {
                ::close(fd);
                r.made = target;
            }
            break;
        }
        case Name_Kind::New_Folder:
            if (::mkdir(target.c_str(), 0777) != 0)
                r.error = std::format("The folder \u201c{}\u201d couldn't be made.", shown);
            else
                r.made = target;
            break;
        case Name_Kind::Rename:
            // One step that never replaces: another program may have made the name since the dialog looked.
            if (const fsx::Fs_Error e = fsx::rename_noreplace(path, target); fsx::is_exists(e)) {
                r.error = std::format("There's already something called \u201c{}\u201d there.", shown);
            } else if (e) {
                r.error = std::format("\u201c{}\u201d couldn't be renamed.", last_part(path));
            } else {
                r.made = target;
                // Marks the result as a rename; without it file_op_done would take made for a new
                // file and open it.
                r.renamed_from = path;
            }
            break;
        // The "--" ends gio's options, so a path starting with a dash is still read as a path.
        case Name_Kind::None: {
            // The outside program by its words, no shell between; only its exit status counts.
            auto ran = spawn::run({.argv = {"gio", "trash", "--", path},
                                   .out = spawn::Output::Null,
                                   .err = spawn::Output::Null,
                                   .new_group = true},
                                  std::chrono::milliseconds(bin_deadline));
            if (ran && ran->exit.exited && ran->exit.code == 0)
                r.binned = path;
            else
                r.error = std::format("\u201c{}\u201d couldn't be moved to the Rubbish Bin, so it's still there.", shown);
            break;
        }
    }
    return r;
}

// The real answer is the message file_op_work posts, so the handler for the job's end is left
// empty.
Cmd file_op_job(std::int64_t w, Name_Kind kind, std::string path, std::string target) {
    return veska::job<Msg>(file_op_work, File_Op_Work{w, kind, std::move(path), std::move(target)},
                           veska::Handler<veska::Job_Done>{});
}

// A live row other than the project folder's row 0 wins, then the active document's row if it has
// a path. The result is -1 when neither gives a row.
std::int64_t rename_target(Win& w) {
    const std::int64_t selected = w.tree.selected;
    const bool picked = selected >= 1 && live(w, selected);
    if (const Doc* d = doc_active(w); d && !d->path.empty())
        return picked ? selected : tree_find(w.tree, d->path);
    return picked ? selected : -1;
}

Cmd file_ops_update(State& s, Msg& m) {
    return std::visit(
        [&](auto& v) -> Cmd {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, msg::Tree_Menu> || std::is_same_v<T, msg::Copy_Path> ||
                          std::is_same_v<T, msg::Reveal> || std::is_same_v<T, msg::Delete_Ask>) {
                Win* w = win_find(s, v.w);
                if constexpr (std::is_same_v<T, msg::Tree_Menu>) {
                    // The welcome page's menu of recent project i is node -100 - i.
                    if (w && v.node <= welcome_menu_first && -(v.node - welcome_menu_first) < std::int64_t(s.recent.size()))
                        w->menu_node = v.node;
                    // Negative numbers aren't tree rows, so the selection stays as it was. Node
                    // -102, for instance, has opened the menu of recent project 2 above if the
                    // list holds at least three.
                    if (v.node < 0) return {};
                }
                Tree_Node* n = w ? live(*w, v.node) : nullptr;
                if (!n) return {};
                if constexpr (std::is_same_v<T, msg::Tree_Menu>) {
                    w->menu_node = w->tree.selected = v.node;
                    return {};
                } else if constexpr (std::is_same_v<T, msg::Delete_Ask>) {
                    if (v.node == 0) return {};  // never the project folder
                    w->menu_node = -1;
                    w->delete_node = v.node;
                    return {};
                } else if constexpr (std::is_same_v<T, msg::Copy_Path>) {
                    w->menu_node = -1;
                    return veska::copy_text<Msg>(std::string(v.relative ? rel_path(w->folder, n->path) : n->path));
                } else {
                    w->menu_node = -1;
                    return veska::reveal_path<Msg>(n->path);
                }
            } else if constexpr (std::is_same_v<T, msg::Tree_Menu_Close> || std::is_same_v<T, msg::Delete_Cancel> ||
                                 std::is_same_v<T, msg::Delete_Do>) {
                Win* w = win_find(s, v.w);
                if (!w) return {};
                if constexpr (std::is_same_v<T, msg::Tree_Menu_Close>) {
                    w->menu_node = -1;
                } else {
                    // Cleared for both answers, so a second Delete_Do finds -1 and starts nothing.
                    const std::int64_t node = std::exchange(w->delete_node, -1);
                    if (std::is_same_v<T, msg::Delete_Do> && node >= 1 && live(*w, node))
                        return file_op_job(w->id, Name_Kind::None, w->tree.nodes[std::size_t(node)].path, "");
                }
                return {};
            } else if constexpr (std::is_same_v<T, msg::Name_Ask> || std::is_same_v<T, msg::Name_Submit> ||
                                 std::is_same_v<T, msg::Name_Cancel> || std::is_same_v<T, msg::File_Op_Done>) {
                Win* w = win_find(s, v.w);
                if (!w) return {};
                if constexpr (std::is_same_v<T, msg::Name_Ask>) {
                    Tree_Node* n = live(*w, v.node);
                    if (!n || v.kind == Name_Kind::None || (v.kind == Name_Kind::Rename && v.node == 0)) return {};
                    w->menu_node = -1;
                    w->name_kind = v.kind;
                    w->name_error.clear();
                    if (v.kind == Name_Kind::Rename) {
                        w->name_node = v.node;
                        veska::text_set(w->name_text, n->name());
                    } else {
                        // A new item needs a folder: a file's row stands for the folder it is in.
                        // name_base relies on this.
                        w->name_node = n->is_dir ? v.node : n->parent;
                        veska::text_set(w->name_text, "");
                    }
                } else if constexpr (std::is_same_v<T, msg::Name_Cancel>) {
                    w->name_kind = Name_Kind::None;
                } else if constexpr (std::is_same_v<T, msg::Name_Submit>) {
                    return name_submit(*w);
                } else {
                    return file_op_done(s, *w, v);
                }
            }
            return {};
        },
        static_cast<Msg_Variant&>(m));
}

}  // namespace veska_code
