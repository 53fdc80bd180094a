// A folder open as a project: its documents listed on a job in the order the folder's
// order file gives, added, reordered, renamed and moved to the Bin.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <format>

#include "apps/veska_editor/core/state.hpp"
#include "ostel/ucd/ucd.hpp"
#include "sys/files/atomic.hpp"
#include "veska/run/job.hpp"

namespace veska_editor {

namespace {

constexpr std::string_view order_header = "# The order this folder's documents are shown in, by Tanvo's text editor.";

std::string in_folder(std::string_view root, std::string_view name) {
    return std::format("{}/{}", root, name);
}

// A file the project lists: markdown or code, ".txt", or a name without a dot.
bool listed_name(std::string_view name) {
    if (name.find('.') == std::string_view::npos) return true;
    const Mode m = mode_for(name, "");
    return m == Mode::Markdown || m == Mode::Code || ostel::ucd::lower_case(name).ends_with(".txt");
}

// The scan job's own copy of what it needs, so that it doesn't read State while the editor goes on
// changing it. gen goes back with the result for listed to compare.
struct Scan_Work {
    std::string root;
    std::int64_t gen = 0;
};

void scan_work(veska::Job& j) {
    auto w = veska::job_take<Scan_Work>(j);
    if (!w) return;
    bool stopped = false;
    // project_scan returns an empty list both for an empty folder and for a stopped scan. The
    // lambda records which it was, so a stopped scan posts nothing instead of emptying the list on
    // show.
    std::vector<Project_Item> items = project_scan(w->root, [&] { return stopped = veska::job_stopped(j); });
    if (stopped) return;
    msg::Project_Listed out{w->gen, w->root, {}};
    for (Project_Item& it : items) out.items.push_back({std::move(it.name), it.words, it.mtime});
    veska::job_post(j, Msg{std::move(out)});
}

std::vector<std::string> item_names(const Project& p) {
    std::vector<std::string> out;
    for (const Project_Item& it : p.items) out.push_back(it.name);
    return out;
}

void write_order(const Project& p, const std::vector<std::string>& names) {
    (void)files::write_atomic(in_folder(p.root, order_file), order_text(names));
}

// Indexes arrive in messages or wait in State while a rescan may replace p.items, so they are
// checked before each use as a subscript.
bool valid(const Project& p, std::int64_t index) {
    return index >= 0 && index < std::int64_t(p.items.size());
}

// Raising gen makes results of scans still under way out of date: with gen going from 4 to 5, a
// list that arrives marked 4 is dropped by listed.
Cmd rescan(State& s) {
    ++s.project.gen;
    return project_scan_job(s.project.root, s.project.gen);
}

Msg folder_chosen(const veska::Ev<veska::Files>& ev) {
    // A chooser that ends without a folder gives a message with an empty root, which
    // project_update ignores, so the open project stays.
    if (!ev.value.ok || ev.value.paths.empty()) return msg::Project_Opened{};
    return msg::Project_Opened{ev.value.paths.front()};
}

// lstat looks at the name itself, so a symbolic link that points nowhere still counts as taken.
bool exists(const std::string& path) {
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0;
}

Cmd listed(State& s, msg::Project_Listed& m) {
    Project& p = s.project;
    // gen alone isn't enough: project_free resets it, so two folders opened in turn can reach the
    // same number, and the root tells them apart.
    if (p.root.empty() || m.gen != p.gen || m.root != p.root) return {};
    p.items.clear();
    p.total_words = 0;
    for (auto& it : m.items) {
        p.total_words += it.words;
        p.items.push_back({std::move(it.name), it.words, it.mtime});
    }
    cards_load(p);
    // The first document opens by itself only when the editor holds a single blank one.
    // opened_first keeps later rescans of the same project from doing it again.
    if (!p.items.empty() && s.docs.size() == 1 && doc_blank(*s.docs.front()) && !p.opened_first) {
        p.opened_first = true;
        return open_path(s, in_folder(p.root, p.items.front().name), false);
    }
    return {};
}

// Picks the first free name, makes an empty file, puts it last in the order file and opens it.
// With "Untitled.md" and "Untitled 2.md" taken, the new one is "Untitled 3.md".
Cmd new_document(State& s) {
    Project& p = s.project;
    if (p.root.empty()) return {};
    std::string name;
    for (int n = 1;; ++n) {
        name = n == 1 ? std::string("Untitled.md") : std::format("Untitled {}.md", n);
        const bool taken = std::ranges::any_of(p.items, [&](const Project_Item& it) { return it.name == name; });
        // The disk is asked as well as the list, which may be older than the folder.
        if (!taken && !exists(in_folder(p.root, name))) break;
    }
    const std::string path = in_folder(p.root, name);
    // O_EXCL makes open fail if the name has appeared since the check, so an existing file is
    // never opened here as a new one.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 || ::close(fd) != 0) {
        toast_add(s, "A new document couldn\u2019t be made in that folder.", veska::Tone::Danger);
        return {};
    }
    std::vector<std::string> names = item_names(p);
    names.push_back(name);
    write_order(p, names);
    return open_path(s, path, false);
}

Cmd rename_do(State& s) {
    Project& p = s.project;
    const std::int64_t index = s.rename_index;
    // Cleared before the checks, so the question is over whatever the outcome; a refused name has
    // to be asked for again.
    s.rename_index = -1;
    if (!valid(p, index)) return {};
    const std::string name(ostel::ucd::trim_white_space(veska::text_view(s.rename_text)));
    // This has to come before ::rename, which silently replaces a file that already has the new
    // name.
    if (std::string why = rename_trouble(p, index, name); !why.empty()) {
        toast_add(s, why, veska::Tone::Warning);
        return {};
    }
    const std::string from = in_folder(p.root, p.items[std::size_t(index)].name), to = in_folder(p.root, name);
    if (from == to) return {};
    if (::rename(from.c_str(), to.c_str()) != 0) {
        toast_add(s, "That document couldn\u2019t be renamed.", veska::Tone::Danger);
        return {};
    }
    std::vector<std::string> names = item_names(p);
    // The new name takes the old one's place in the order file. Otherwise the next scan would find
    // no match for it there and sort it in after the ordered documents.
    names[std::size_t(index)] = name;
    write_order(p, names);
    // An open tab follows the file to its new path; with the old one, saving would go to a name
    // that is no longer there.
    for (auto& d : s.docs) {
        if (d->path == from) {
            doc_set_path(*d, to);
            break;
        }
    }
    return rescan(s);
}

Cmd delete_do(State& s) {
    Project& p = s.project;
    const std::int64_t index = s.delete_index;
    s.delete_index = -1;
    if (!valid(p, index)) return {};
    const std::string path = in_folder(p.root, p.items[std::size_t(index)].name);
    // The "--" ends gio's options, so the path can't be read as one.
    Cmd trash = run_detached({"gio", "trash", "--", path});
    for (auto& d : s.docs) {
        if (d->path != path) continue;
        // The Bin's copy lacks unsaved edits: the tab stays, its file marked missing,
        // so that they can still be saved elsewhere.
        if (doc_edited(*d)) {
            d->missing = true;
            toast_add(s, std::format("\u201C{}\u201D is in the Bin; its unsaved changes are still open here.", d->name),
                      veska::Tone::Warning);
        } else {
            doc_close(s, d->id);
            // Closing the last tab would leave the editor without a document, so a blank one takes
            // its place.
            if (s.docs.empty()) doc_add(s, "", "", Mode::Text);
        }
        // Closing or adding a tab changes s.docs, which this loop walks through, so the loop must
        // end here and d must not be used again.
        break;
    }
    return veska::batch(std::move(trash), rescan(s));
}

}  // namespace

// Appends to out, whose earlier content counts towards the limit. A file of exactly limit bytes
// passes; one byte more fails. After a failure out may hold part of the file, so callers have to
// discard it.
bool read_limited(const std::string& path, std::string& out, std::int64_t limit) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[65536];
    bool ok = true;
    while (true) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // A read broken off by a signal has lost nothing and is simply tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        out.append(buf, std::size_t(n));
        if (std::int64_t(out.size()) > limit) {
            ok = false;
            break;
        }
    }
    ::close(fd);
    return ok;
}

std::vector<std::string> parse_order(std::string_view text) {
    std::vector<std::string> out;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        std::string_view line = ostel::ucd::trim_white_space(text.substr(0, nl));
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        // Entries are plain names within the folder, so a line with "/" can't name a document.
        // Lines starting with "#" are comments, such as the header order_text writes.
        if (line.empty() || line.starts_with('#') || line.find('/') != std::string_view::npos) continue;
        out.emplace_back(line);
    }
    return out;
}

// Names in order come first, each used once and only if found; the rest follow, sorted without
// regard to case. Found b.md, A.md, c.md with the order c.md, gone.md, c.md gives c.md, A.md,
// b.md.
std::vector<std::string> arrange(const std::vector<std::string>& found, const std::vector<std::string>& order) {
    std::vector<std::string> out;
    std::vector<bool> placed(found.size());
    for (const std::string& name : order) {
        for (std::size_t i = 0; i < found.size(); ++i) {
            if (!placed[i] && found[i] == name) {
                placed[i] = true;
                out.push_back(name);
                break;
            }
        }
    }
    std::vector<std::pair<std::string, std::string>> rest;
    for (std::size_t i = 0; i < found.size(); ++i)
        if (!placed[i]) rest.emplace_back(ostel::ucd::lower_case(found[i]), found[i]);
    // Pairs compare by the lower-case form first and the real name second, so names that differ
    // only in case still come out in a fixed order, whatever order readdir gave.
    std::ranges::stable_sort(rest);
    for (auto& r : rest) out.push_back(std::move(r.second));
    return out;
}

// Moves one name by that many places, stopping at the ends, and leaves the others in sequence. In
// a, b, c, d, moving index 0 by 2 gives b, c, a, d; moving index 3 by -9 stops at 0 and gives d,
// a, b, c.
std::vector<std::string> order_move(const std::vector<std::string>& names, std::int64_t index, std::int64_t by) {
    std::vector<std::string> out = names;
    const auto n = std::int64_t(names.size());
    // This also covers an empty list, for which the clamp below would have an upper bound of -1,
    // under its lower one.
    if (index < 0 || index >= n) return out;
    const std::int64_t to = std::clamp(index + by, std::int64_t(0), n - 1);
    if (to > index)
        std::rotate(out.begin() + index, out.begin() + index + 1, out.begin() + to + 1);
    else if (to < index)
        std::rotate(out.begin() + to, out.begin() + index, out.begin() + index + 1);
    return out;
}

std::string order_text(const std::vector<std::string>& names) {
    std::string out(order_header);
    out += '\n';
    for (const std::string& n : names) out += n + '\n';
    return out;
}

// Returns the message to show, or an empty string when the name can be used. A name with "/" would
// point into another folder, and one starting with a dot would vanish from the list at the next
// scan.
std::string rename_trouble(const Project& p, std::int64_t index, std::string_view name) {
    const auto taken = [&] { return std::format("\u201C{}\u201D is already in this folder.", name); };
    if (name.empty()) return "A document needs a name.";
    if (name.find('/') != std::string_view::npos) return "A name can\u2019t have a \u201C/\u201D in it.";
    if (name.starts_with('.')) return "A name starting with a dot is hidden.";
    for (std::size_t i = 0; i < p.items.size(); ++i)
        if (std::int64_t(i) != index && p.items[i].name == name) return taken();
    // Keeping the same name is allowed, and has to be settled before the disk is asked: the
    // document's own file would make the name look taken.
    if (valid(p, index) && p.items[std::size_t(index)].name == name) return {};
    // Finds what the list doesn't show, such as a subfolder or a file of another kind.
    if (exists(in_folder(p.root, name))) return taken();
    return {};
}

// Collects the names, arranges them by the order file, then reads each document to count its
// words. A folder that can't be opened gives an empty list, and so does a scan that is stopped.
std::vector<Project_Item> project_scan(const std::string& root, const std::function<bool()>& stop) {
    std::vector<std::string> found;
    DIR* dir = ::opendir(root.c_str());
    if (!dir) return {};
    while (dirent* e = ::readdir(dir)) {
        const std::string_view name = e->d_name;
        if (name.starts_with('.')) continue;
        struct stat st{};
        // With flags of 0 the link is followed, so a link to a regular file is listed, while
        // folders and broken links are left out.
        if (::fstatat(::dirfd(dir), e->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
        if (!listed_name(name)) continue;
        // The cap is applied in the order readdir gives the names, before the order file is looked
        // at.
        if (found.size() < project_max_items) found.emplace_back(name);
    }
    ::closedir(dir);
    std::string order;
    // Without a readable order file the list falls back to arrange's sorting by name.
    if (!read_limited(in_folder(root, order_file), order, project_max_file_bytes)) order.clear();
    std::vector<Project_Item> out;
    for (std::string& name : arrange(found, parse_order(order))) {
        // Asked before each document, as reading and counting them is the long part. stop may be
        // an empty function, which must not be called.
        if (stop && stop()) return {};
        Project_Item it{std::move(name)};
        const std::string path = in_folder(root, it.name);
        struct stat st{};
        if (::stat(path.c_str(), &st) == 0) {
            // Seconds and nanoseconds become one number, so 2 s and 5 ns give 2000000005. The cast
            // comes first so that the product is worked out in 64 bits.
            it.mtime = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
            std::string text;
            // The size check avoids reading a large file just to give up on it; read_limited
            // checks again because the file can grow in between. A document that fails either is
            // still listed, without a count.
            if (st.st_size <= project_max_file_bytes && read_limited(path, text, project_max_file_bytes)) {
                std::int64_t chars = 0;
                count_text(text, it.words, chars);
            }
        }
        out.push_back(std::move(it));
    }
    return out;
}

Cmd project_scan_job(const std::string& root, std::int64_t gen) {
    // The done handler is empty because the result comes back as the Project_Listed message that
    // scan_work posts.
    return veska::job<Msg>(scan_work, Scan_Work{root, gen}, veska::Handler<veska::Job_Done>{});
}

void project_free(State& s) {
    s.project = Project{};
    s.project_menu_open = false;
    // These indexes point into the item list that has just been thrown away; -1 closes the
    // questions that were using them.
    s.rename_index = s.delete_index = s.card_index = -1;
}

Cmd project_open(State& s, const std::string& folder) {
    std::error_code ec;
    // Makes one fixed spelling of the folder, since tabs and scan results are matched by comparing
    // path text. "/srv/a/../book/" becomes "/srv/book/", and the next steps drop the last slash
    // but keep a root of "/" whole.
    std::string root = std::filesystem::absolute(folder, ec).lexically_normal().string();
    if (ec) root = folder;
    if (root.size() > 1 && root.ends_with('/')) root.pop_back();
    project_free(s);
    s.project.root = root;
    s.project.name = std::string(base_name(root));
    return rescan(s);
}

std::string words_text(std::int64_t n) {
    return n == 1 ? std::string("1 word") : std::format("{} words", n);
}

// Sends each project message to its handler; other kinds fall through to an empty Cmd. The Ask
// messages only store an index, and the matching Do message acts on it later.
Cmd project_update(State& s, Msg& m) {
    Project& p = s.project;
    return std::visit(
        [&]<class T>(T& o) -> Cmd {
            if constexpr (std::is_same_v<T, msg::Project_Opened>) {
                return o.root.empty() ? Cmd{} : project_open(s, o.root);
            } else if constexpr (std::is_same_v<T, msg::Project_Listed>) {
                return listed(s, o);
            } else if constexpr (std::is_same_v<T, msg::Project_Ask>) {
                return veska::open_files<Msg>(veska::handler_fn(folder_chosen), "Open a folder as a project", false,
                                              true, {}, {}, "Use this folder");
            } else if constexpr (std::is_same_v<T, msg::Project_Close>) {
                project_free(s);
            } else if constexpr (std::is_same_v<T, msg::Project_Changed>) {
                if (!p.root.empty()) return rescan(s);
            } else if constexpr (std::is_same_v<T, msg::Project_Pick>) {
                s.project_menu_open = false;
                if (valid(p, o.index)) return open_path(s, in_folder(p.root, p.items[std::size_t(o.index)].name), false);
            } else if constexpr (std::is_same_v<T, msg::Project_New>) {
                return new_document(s);
            } else if constexpr (std::is_same_v<T, msg::Project_Menu>) {
                s.project_menu_open = true;
                s.project_menu_index = o.index;
            } else if constexpr (std::is_same_v<T, msg::Project_Menu_Close>) {
                s.project_menu_open = false;
            } else if constexpr (std::is_same_v<T, msg::Project_Move>) {
                s.project_menu_open = false;
                if (!valid(p, o.index)) return {};
                // p.items isn't reordered here: the new order goes to the file, and the rescan
                // brings it back into the list.
                write_order(p, order_move(item_names(p), o.index, o.by));
                return rescan(s);
            } else if constexpr (std::is_same_v<T, msg::Project_Rename_Ask>) {
                s.project_menu_open = false;
                if (!valid(p, o.index)) return {};
                s.rename_index = o.index;
                veska::text_set(s.rename_text, p.items[std::size_t(o.index)].name);
                s.rename_focus = true;
            } else if constexpr (std::is_same_v<T, msg::Project_Rename_Do>) {
                return rename_do(s);
            } else if constexpr (std::is_same_v<T, msg::Project_Delete_Ask>) {
                s.project_menu_open = false;
                if (valid(p, o.index)) s.delete_index = o.index;
            } else if constexpr (std::is_same_v<T, msg::Project_Delete_Do>) {
                return delete_do(s);
            } else if constexpr (std::is_same_v<T, msg::Project_Export> || std::is_same_v<T, msg::Project_Export_To> ||
                                 std::is_same_v<T, msg::Project_Exported>) {
                return project_export_msg(s, m);
            } else if constexpr (std::is_same_v<T, msg::Project_Answer_No>) {
                s.rename_index = s.delete_index = -1;
            }
            return {};
        },
        static_cast<Msg_Variant&>(m));
}

}  // namespace veska_editor
