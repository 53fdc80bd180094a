// The notes applet's reading of the notes folder and its requests to the notes program.
#include "apps/morrin_panel/notes/notes.hpp"

#include <fcntl.h>
#include <unistd.h>

#include "apps/conf/conf.hpp"
#include "apps/morrin_panel/core/lists.hpp"
#include "apps/morrin_panel/core/msg.hpp"
#include "apps/notestore/notestore.hpp"
#include "sys/files/small_file.hpp"
#include "sys/spawn/spawn.hpp"
#include "wl/process.hpp"
#include "wl/wl.hpp"

namespace morrin_panel {

namespace {

bool plain_name(std::string_view name) {
    return name.find('/') == std::string_view::npos && name != "." && name != "..";
}

}  // namespace

std::string note_title(std::string_view text, std::string_view name) {
    std::string_view line = conf::trim(text.substr(0, text.find('\n')));
    while (line.starts_with('#')) line.remove_prefix(1);
    line = conf::trim(line);
    if (line.empty()) return std::string(name);
    if (line.size() < 35) return std::string(line);
    std::size_t cut = 34;
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    return std::string(line.substr(0, cut)) + "…";
}

std::vector<Note_Entry> list_note_entries(const std::string& dir) {
    std::vector<Note_Entry> out;
    if (dir.empty()) return out;
    auto notes = notestore::list_notes(dir);
    if (!notes) return out;
    for (const notestore::Stamp& s : *notes) {
        bool ok = false;
        std::string text = files::read_small_file(notestore::note_path(dir, s.stem), notestore::scan_body_limit, &ok);
        out.push_back({s.stem, ok ? note_title(text, s.stem) : s.stem});
    }
    return out;
}

Notes_Window notes_win(Panel& p) {
    for (const Window& w : fetch_windows(p, true))
        if (w.app_id == "tanvo-notes") return {w.focused, w.id};
    return {};
}

void notes_goto(const std::string& dir, std::string_view text) {
    if (dir.empty()) return;
    int fd = ::open((dir + "/.goto").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return;
    [[maybe_unused]] ssize_t w = ::write(fd, text.data(), text.size());
    ::close(fd);
}

void notes_open_note(Panel& p, std::string_view name, std::int64_t win) {
    if (win >= 0) {
        notes_goto(notestore::notes_dir(), name);
        comp_cmd(p, "focus id:" + std::to_string(win));
    } else {
        wl::spawn("tanvo-notes " + spawn::sh_quote(name));
    }
}

void notes_new(Panel& p, std::int64_t win) {
    if (win >= 0) {
        notes_goto(notestore::notes_dir(), "+new");
        comp_cmd(p, "focus id:" + std::to_string(win));
    } else {
        (void)wl::tq_spawn("tanvo-notes");
    }
}

void notes_delete(const std::string& dir, std::string_view name) {
    if (dir.empty() || !plain_name(name)) return;
    ::unlink(notestore::note_path(dir, name).c_str());
}

bool notes_update(Panel& p, const Msg& m) {
    switch (m.kind) {
        case Kind::Notes_Open:
            close_popups(p, Popup::Notes);
            p.notes_open = true;
            p.notes_x = -1;
            return true;
        case Kind::Notes_Close:
            p.notes_open = false;
            return true;
        case Kind::Notes_Open_Note:
            notes_open_note(p, m.name, m.num);
            p.notes_open = false;
            return true;
        case Kind::Notes_New:
            notes_new(p, m.num);
            p.notes_open = false;
            return true;
        case Kind::Notes_App: {
            Notes_Window w = notes_win(p);
            if (w.id < 0)
                wl::spawn("tanvo-notes");
            else
                comp_cmd(p, (w.focused ? "minimize id:" : "focus id:") + std::to_string(w.id));
            return true;
        }
        case Kind::Notes_Delete:
            notes_delete(notestore::notes_dir(), m.name);
            return true;
        default:
            return false;
    }
}

}  // namespace morrin_panel
