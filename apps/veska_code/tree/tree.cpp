// A project's file tree: folders listed on jobs when they open, children sorted, ignore
// marks from the .gitignore files seen, and open folders watched and listed again shortly
// after a change.
#include <algorithm>
#include <cerrno>
#include <format>
#include <unordered_map>
#include <utility>

#include "apps/veska_code/state.hpp"
#include "ostel/ucd/ucd.hpp"

namespace veska_code {

namespace {

// Set in each tag that tree_watch_tag makes, far above the node and window numbers, and masked off
// again before the window number is read.
constexpr std::uint64_t watch_marker = 1ull << 62;
// The low 24 bits hold the node index, so it must not exceed 16777215 for a tag to split back
// correctly. Dead nodes keep their slots, so indexes only grow until the tree is reset.
constexpr std::uint64_t node_mask = (1ull << 24) - 1;

// The job carries its own copy of the path and the two numbers, so it needs nothing from the
// window or its nodes, which may change or go while it runs.
struct List_Work {
    std::int64_t w = 0, node = 0;
    std::string path;
};

// Runs as the job: it reads the disk through tree_list and posts the result as a message. The tree
// itself changes only when tree_listed handles that message.
void list_work(veska::Job& j) {
    auto work = veska::job_take<List_Work>(j);
    if (!work) return;
    veska::job_post(j, Msg{tree_list(work->w, work->node, std::move(work->path))});
}

// Passes on only the tag. Which entry changed does not matter, because the whole folder is listed
// again.
Msg dir_changed_msg(const veska::Ev<veska::File_Change>& ev) {
    return msg::Dir_Changed{ev.tag};
}

// The gate for node numbers that arrive in messages, which may be out of date: out of range or
// dead gives null. The pointer holds only until a node is added, since that may move the list.
Tree_Node* live_node(Win& w, std::int64_t node) {
    if (node < 0 || node >= std::int64_t(w.tree.nodes.size())) return nullptr;
    Tree_Node& n = w.tree.nodes[std::size_t(node)];
    return n.dead ? nullptr : &n;
}

Tree_Node make_node(std::string path, bool is_dir, bool is_link, std::int64_t parent) {
    Tree_Node n;
    n.path = std::move(path);
    const std::size_t slash = n.path.rfind('/');
    // The name is kept as an offset into the path: "/a/b" has its last slash at 2, so the name
    // starts at 3. For "/" alone, or a path without a slash, the whole path is the name.
    n.name_at = slash == std::string::npos || n.path.size() == 1 ? 0 : slash + 1;
    n.is_dir = is_dir;
    n.is_link = is_link;
    n.parent = parent;
    return n;
}

// Depth of a folder's relative path: "" (the project folder) is 0, "sub" is 1, "a/b" is 2.
std::size_t depth_of(const std::string& key) {
    return key.empty() ? 0 : std::size_t(std::ranges::count(key, '/')) + 1;
}

// Builds the rules anew from all the .gitignore texts kept, shallow folders first, so that a
// deeper file can overrule those above it whatever order the folders were listed in. Equal depths
// go by name to keep the result repeatable.
void rules_rebuild(File_Tree& t) {
    std::vector<const std::string*> keys;
    for (const auto& [key, text] : t.gitignores) keys.push_back(&key);
    std::ranges::sort(keys, [](const std::string* a, const std::string* b) {
        const std::size_t da = depth_of(*a), db = depth_of(*b);
        return da != db ? da < db : *a < *b;
    });
    t.rules = {};
    for (const std::string* key : keys) codecore::ignore_add(t.rules, *key, t.gitignores[*key]);
}

// Folds ASCII letters only. Bytes of other characters pass unchanged, so names that differ in
// those are ordered by their bytes.
char fold(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Folders first; then names with letters folded; then their bytes.
bool shown_before(const Tree_Node& a, const Tree_Node& b) {
    if (a.is_dir != b.is_dir) return a.is_dir;
    const std::string_view x = a.name(), y = b.name();
    const auto folded = std::lexicographical_compare_three_way(
        x.begin(), x.end(), y.begin(), y.end(),
        [](char p, char q) { return std::uint8_t(fold(p)) <=> std::uint8_t(fold(q)); });
    // Names that differ only in case tie here and are settled by the bytes below. The names in one
    // folder are distinct, so no tie is left and the sort gives the same order each time.
    if (folded != 0) return folded < 0;
    return x < y;
}

// Brings a folder's node in line with a listing: refresh the rules, reuse the nodes whose name and
// kind still match, add the new, kill the rest, sort, mark, then open remembered folders. The
// returned command holds the listing jobs of those folders.
Cmd tree_listed(Win& w, msg::Tree_Listed& l) {
    File_Tree& t = w.tree;
    Tree_Node* n = live_node(w, l.node);
    // After tree_reset the same index may stand for another path, so a late result is dropped,
    // before it can clear the flag of a listing still under way. An empty path skips the
    // comparison.
    if (!n || (!l.path.empty() && l.path != n->path)) return {};
    n->listing = false;
    if (!l.ok) {
        // A failed listing also counts as listed, and returns before the children are compared, so
        // those already known stay.
        n->listed = true;
        // A folder the user may not open shows empty: a sentence says why, once.
        if ((l.error == EACCES || l.error == EPERM) && !std::exchange(n->unreadable, true))
            toast_add(w,
                      std::format("\u201c{}\u201d can't be read: you don't have permission to open it, so what it "
                                  "holds isn't shown.",
                                  ostel::ucd::display_file_name(n->name())),
                      veska::Tone::Warning);
        return {};
    }
    // Readable again: if access is lost later, the toast is shown once more.
    n->unreadable = false;
    // The folder's .gitignore, and the rules again when it changed.
    const std::string key = tree_rel(w, l.node);
    bool rebuilt = false;
    auto it = t.gitignores.find(key);
    // An unchanged text leaves the rules alone, which spares the rebuild and the marking of the
    // whole tree on each relisting.
    if (l.has_gitignore && (it == t.gitignores.end() || it->second != l.gitignore)) {
        t.gitignores[key] = std::move(l.gitignore);
        rebuilt = true;
    } else if (!l.has_gitignore && it != t.gitignores.end()) {
        t.gitignores.erase(it);
        rebuilt = true;
    }
    if (rebuilt) rules_rebuild(t);

    // Names copied: new nodes may move the list the old ones live in.
    std::unordered_map<std::string, std::int64_t> current;
    for (std::int64_t c : t.nodes[std::size_t(l.node)].children)
        current.emplace(std::string(t.nodes[std::size_t(c)].name()), c);
    std::vector<std::int64_t> children;
    // A copy, because adding nodes below may move the node that owns this path.
    const std::string folder = t.nodes[std::size_t(l.node)].path;
    for (const codecore::Entry& e : l.entries) {
        if (e.name == ".git") continue;
        // A link to a folder is treated as a folder: it sorts among them and can be opened.
        const bool is_dir = e.kind == codecore::Entry_Kind::Dir || e.kind == codecore::Entry_Kind::Link_Dir;
        const bool is_link = e.kind == codecore::Entry_Kind::Link_File || e.kind == codecore::Entry_Kind::Link_Dir;
        // The kind has to match too. When a file became a folder of the same name, the old node
        // stays in current and is killed below, while the folder gets a fresh node.
        if (auto found = current.find(e.name);
            found != current.end() && t.nodes[std::size_t(found->second)].is_dir == is_dir) {
            t.nodes[std::size_t(found->second)].is_link = is_link;
            children.push_back(found->second);
            current.erase(found);
            continue;
        }
        // The index is taken before the push: the current size is the slot the new node will get.
        children.push_back(std::int64_t(t.nodes.size()));
        t.nodes.push_back(make_node(join(folder, e.name), is_dir, is_link, l.node));  // may move the nodes
    }
    std::vector<std::int64_t> gone;
    for (const auto& [name, c] : current) gone.push_back(c);
    // What is left in current matched no entry. The nodes die with all below them but keep their
    // slots, so indexes held elsewhere do not shift.
    for (std::int64_t c : gone) node_kill(t, c);
    std::ranges::sort(children, [&](std::int64_t a, std::int64_t b) {
        return shown_before(t.nodes[std::size_t(a)], t.nodes[std::size_t(b)]);
    });
    // Looked up again by index: the pointer n from the top may no longer hold after the pushes.
    Tree_Node& node = t.nodes[std::size_t(l.node)];
    node.children = std::move(children);
    node.listed = true;
    // Changed rules can alter marks anywhere, so marking starts at the root; otherwise only this
    // folder's subtree needs it.
    ignore_mark(w, rebuilt ? 0 : l.node);

    Cmd out;
    for (std::int64_t c : std::vector<std::int64_t>(t.nodes[std::size_t(l.node)].children)) {
        Tree_Node& child = t.nodes[std::size_t(c)];
        // Remembered folders open level by level: listing the root opens "a" and starts its job,
        // and only that result creates the node for "a/b".
        if (!child.is_dir || child.open) continue;
        auto again = std::ranges::find(t.reopen, tree_rel(w, c));
        if (again == t.reopen.end()) continue;
        *again = std::move(t.reopen.back());
        // The last entry fills the gap, as the order does not matter. Removing it keeps a later
        // listing from opening the folder again after the user closed it.
        t.reopen.pop_back();
        t.nodes[std::size_t(c)].open = true;
        out = then(std::move(out), list_job(w, c));
    }
    return out;
}

}  // namespace

// Touches only the disk and its own result, never a window, so a job can run it and tests can call
// it directly.
msg::Tree_Listed tree_list(std::int64_t w, std::int64_t node, std::string path) {
    msg::Tree_Listed l{.w = w, .node = node};
    l.ok = codecore::list_dir(path, l.entries);
    // Read right after list_dir, since reading the .gitignore next may overwrite errno.
    if (!l.ok) l.error = errno;
    l.has_gitignore = codecore::read_small(join(path, ".gitignore"), l.gitignore);
    l.path = std::move(path);
    return l;
}

// Starts a job even when one is already running, which suits a relisting after a change that the
// running job may have missed. Callers that want only one check the listing flag first.
Cmd list_job(Win& w, std::int64_t node) {
    Tree_Node* n = live_node(w, node);
    if (!n) return {};
    n->listing = true;
    return veska::job<Msg>(list_work, List_Work{w.id, node, n->path}, veska::Handler<veska::Job_Done>{});
}

// Starts over with node 0 as the root, open and without a parent (-1). Indexes from the old tree
// mean nothing afterwards. Without a folder the tree stays empty and no job starts.
Cmd tree_reset(Win& w, std::vector<std::string> reopen) {
    w.tree = {};
    if (w.folder.empty()) return {};
    Tree_Node root = make_node(w.folder, true, false, -1);
    root.open = true;
    w.tree.nodes.push_back(std::move(root));
    w.tree.reopen = std::move(reopen);
    return list_job(w, 0);
}

Cmd tree_set_open(Win& w, std::int64_t node, bool open) {
    Tree_Node* n = live_node(w, node);
    if (!n || !n->is_dir) return {};
    n->open = open;
    Cmd out;
    // Opening lists again even if the folder was listed before: a closed folder is not watched, so
    // its children may be out of date.
    if (open && !n->listing) out = list_job(w, node);
    return then(std::move(out), save_later(w));
}

// Path relative to the project folder, which serves as the key for .gitignore texts and remembered
// folders. The root gives "", and so does an index out of range.
std::string tree_rel(const Win& w, std::int64_t node) {
    if (node < 1 || node >= std::int64_t(w.tree.nodes.size())) return {};
    const std::string& path = w.tree.nodes[std::size_t(node)].path;
    if (!w.folder.empty() && path.size() > w.folder.size() && path.starts_with(w.folder)) {
        // The slash check keeps siblings apart: with the folder "/p", "/p/src" gives "src", but
        // "/p2/x" also starts with "/p" and comes back whole.
        if (path[w.folder.size()] == '/') return path.substr(w.folder.size() + 1);
        if (w.folder.ends_with('/')) return path.substr(w.folder.size());  // the root folder "/"
    }
    return path;
}

// Dead nodes are skipped because a new node may have the same path as one that died. Gives -1 when
// nothing matches.
std::int64_t tree_find(const File_Tree& t, std::string_view path) {
    for (std::size_t i = 0; i < t.nodes.size(); ++i)
        if (!t.nodes[i].dead && t.nodes[i].path == path) return std::int64_t(i);
    return -1;
}

// Marks the node and everything below it dead without removing anything from the list. The caller
// takes the node out of its parent's children.
void node_kill(File_Tree& t, std::int64_t node) {
    std::vector<std::int64_t> stack{node};
    while (!stack.empty()) {
        const std::int64_t i = stack.back();
        stack.pop_back();
        Tree_Node& n = t.nodes[std::size_t(i)];
        n.dead = true;
        if (t.selected == i) t.selected = -1;
        // The children have to be on the stack before the list is cleared, or the levels below
        // would stay alive.
        stack.insert(stack.end(), n.children.begin(), n.children.end());
        n.children.clear();
    }
}

// Sets the marks of everything below the node and takes the node's own mark as given, so that one
// has to be right already.
void ignore_mark(Win& w, std::int64_t node) {
    File_Tree& t = w.tree;
    if (node < 0 || node >= std::int64_t(t.nodes.size())) return;
    std::vector<std::int64_t> stack{node};
    while (!stack.empty()) {
        const std::int64_t i = stack.back();
        stack.pop_back();
        const bool inside_ignored = t.nodes[std::size_t(i)].ignored;
        for (std::int64_t c : t.nodes[std::size_t(i)].children) {
            Tree_Node& child = t.nodes[std::size_t(c)];
            // A folder gets its mark before it goes on the stack, so its children inherit a
            // finished one. Inside an ignored folder no rule can bring a name back.
            child.ignored = inside_ignored || child.name() == ".git" ||
                            codecore::ignored(t.rules, tree_rel(w, c), child.is_dir);
            if (child.is_dir) stack.push_back(c);
        }
    }
}

// Node in the low 24 bits, window above it, marker on top: window 3 and node 5 give 3 * 16777216 +
// 5 = 50331653, plus bit 62.
std::uint64_t tree_watch_tag(std::int64_t w, std::int64_t node) {
    return std::uint64_t(node) | std::uint64_t(w) << 24 | watch_marker;
}

// Adds one watch for each live folder that is both open and listed. The parents are not asked, so
// a folder left open below a closed one is still included.
void tree_watches(const Win& w, std::vector<veska::Sub<Msg>>& out) {
    for (std::size_t i = 0; i < w.tree.nodes.size(); ++i) {
        const Tree_Node& n = w.tree.nodes[i];
        if (!n.dead && n.is_dir && n.listed && n.open)
            out.push_back(veska::watch_path<Msg>(n.path, veska::handler_fn(dir_changed_msg),
                                                 tree_watch_tag(w.id, std::int64_t(i))));
    }
}

// Messages name a window and a node by number, and each is looked up anew; if either is gone,
// nothing happens. Types not handled here go on to file_ops_update.
Cmd tree_update(State& s, Msg& m) {
    return std::visit(
        [&](auto& v) -> Cmd {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, msg::Dir_Changed>) {
                const auto node = std::int64_t(v.tag & node_mask);
                // The marker goes before the shift, or bit 62 would end up as bit 38 of the window
                // number.
                const auto win = std::int64_t((v.tag & ~watch_marker) >> 24);
                Win* w = win_find(s, win);
                Tree_Node* n = w ? live_node(*w, node) : nullptr;
                // A relisting already due covers this change as well, so a burst starts a single
                // delay.
                if (!n || n->relist_due) return {};
                n->relist_due = true;
                return veska::delay<Msg>(relist_delay_ms, msg::Dir_Relist{win, node});
            } else if constexpr (std::is_same_v<T, msg::Tree_Click> || std::is_same_v<T, msg::Tree_Select> ||
                                 std::is_same_v<T, msg::Tree_Expand> ||
                                 std::is_same_v<T, msg::Tree_Activate> || std::is_same_v<T, msg::Tree_Listed> ||
                                 std::is_same_v<T, msg::Dir_Relist>) {
                Win* w = win_find(s, v.w);
                Tree_Node* n = w ? live_node(*w, v.node) : nullptr;
                if (!n) return {};
                if constexpr (std::is_same_v<T, msg::Tree_Listed>) {
                    return tree_listed(*w, v);
                } else if constexpr (std::is_same_v<T, msg::Dir_Relist>) {
                    // Cleared before the job starts, so a change that comes while the folder is
                    // being read asks for another relisting.
                    n->relist_due = false;
                    return then(list_job(*w, v.node), web_reindex_ask(*w));
                } else if constexpr (std::is_same_v<T, msg::Tree_Expand>) {
                    return tree_set_open(*w, v.node, v.open);
                } else if constexpr (std::is_same_v<T, msg::Tree_Select>) {
                    w->tree.selected = v.node;
                    return {};
                } else {
                    w->tree.selected = v.node;
                    // A click opens the file as a preview, an activation opens it to stay.
                    if (!n->is_dir) return open_file(s, *w, std::string(n->path), std::is_same_v<T, msg::Tree_Click>);
                    // Only a click toggles a folder; activating one just selects it.
                    if constexpr (std::is_same_v<T, msg::Tree_Click>) return tree_set_open(*w, v.node, !n->open);
                    return {};
                }
            } else {
                return file_ops_update(s, m);
            }
        },
        static_cast<Msg_Variant&>(m));
}

}  // namespace veska_code
