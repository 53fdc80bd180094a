// What the preview pane shows of the focused entry, prepared in the background: its
// thumbnail, the head of a text file, or a folder's size.
#include <fcntl.h>
#include <unistd.h>

#include "apps/veska_files/core/state.hpp"
#include "apps/veska_files/listing/backup.hpp"
#include "apps/veska_files/listing/entry.hpp"
#include "apps/veska_files/listing/listing.hpp"

namespace veska_files {

namespace {

// One limit for every source: it is handed to arc_members_out and bk_take_out as well as bounding
// the read in text_head, so a head is at most 8000 bytes wherever it comes from.
constexpr std::size_t head_max = 8000;
constexpr std::int64_t text_size_max = 1 << 20;

// The head of a member of an archive: the member's first bytes copied out to a private
// scratch file and read from there.
std::string member_head(const std::string& location, const std::atomic<bool>* stop) {
    auto split = arc_split(location);
    if (!split) return std::string(unreadable_text);
    // Starts as the message and is replaced only if the callback runs, so a member that is not
    // handed out still gives the pane something to say.
    std::string text(unreadable_text);
    arc_members_out(split->archive, {split->inner}, head_max, true, stop,
                    [&](std::size_t, const std::string& copy) { text = text_head(copy); });
    return text;
}

// The start of a file of a backup, copied out for the look.
std::string backup_head(const std::string& location) {
    const std::string copy = bk_take_out(location, head_max, true);
    if (copy.empty()) return std::string(unreadable_text);
    // Read before the unlink below: the copy belongs to this function, which must remove it once
    // its text is in memory.
    std::string text = text_head(copy);
    ::unlink(copy.c_str());
    return text;
}

struct Head_Job {
    std::string path;
    std::int64_t win = 0;
};

void text_head_work(veska::Job& job) {
    auto r = veska::job_take<Head_Job>(job);
    if (!r) return;
    // Decided by the path's prefix. Only the archive branch is given the job's stop flag.
    std::string text = r->path.starts_with("archive:/")   ? member_head(r->path, &job.stop)
                       : r->path.starts_with("backup://") ? backup_head(r->path)
                                                          : text_head(r->path);
    veska::job_post(job, Msg(msg::Text_Head_Ready{std::move(r->path), std::move(text), r->win}));
}

}  // namespace

std::string text_head(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting on a named pipe with no writer, and O_NOCTTY keeps a
    // terminal device from becoming the controlling one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::string(unreadable_text);
    std::string out(head_max, '\0');
    std::size_t got = 0;
    // A read may return fewer bytes than asked for, so it is repeated. The end and an error both
    // stop it, keeping what came before.
    while (got < head_max) {
        const ssize_t n = ::read(fd, out.data() + got, head_max - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    out.resize(got);
    for (char& c : out)
        if (c == '\0') c = ' ';
    // Only a full buffer can have been cut. Trailing UTF-8 continuation bytes go first, then their
    // lead byte: a head ending in E2 82, two bytes of a three-byte character, loses both.
    if (got == head_max) {
        // no character cut at the end
        while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80) out.pop_back();
        if (!out.empty() && static_cast<unsigned char>(out.back()) >= 0xC0) out.pop_back();
    }
    return out;
}

const File_Entry* focused_entry(const State& s) {
    const Window& w = *s.win;
    if (w.selection.rows.empty()) return nullptr;
    const auto rows = static_cast<std::int64_t>(w.rows.size());
    // A row holds an index into entries; one outside that range gives no entry.
    auto entry_of = [&](std::int64_t r) -> const File_Entry* {
        const std::int64_t at = w.rows[static_cast<std::size_t>(r)];
        return at >= 0 && at < static_cast<std::int64_t>(w.entries.size()) ? &w.entries[static_cast<std::size_t>(at)]
                                                                           : nullptr;
    };
    const std::int64_t c = w.selection.cursor;
    // The cursor's row wins when it is itself selected; otherwise the topmost selected row is
    // taken.
    if (c >= 0 && c < rows && w.selection.rows.contains(c)) return entry_of(c);
    for (std::int64_t r = 0; r < rows; ++r)
        if (w.selection.rows.contains(r)) return entry_of(r);
    return nullptr;
}

Cmd preview_for(State& s) {
    if (!s.preview_on && !s.win->ql_open) return {};  // quick look shows the details too
    const File_Entry* e = focused_entry(s);
    if (!e) return {};
    Window& w = *s.win;
    const std::string path = entry_path(s, *e);
    if (e->is_dir) return dir_size_ask(s, path);
    if (thumbnailable(e->name) && !is_network_path(path)) {
        // The key carries the modification time, so a changed file gets a new key and is tried
        // again even if the old one failed.
        const std::string key = thumb_key(path, e->mtime);
        if (w.thumbs.contains(key) || w.thumb_failed.contains(key)) return {};
        return thumb_job(w, {{path, key}}, Job_Kind::Picture_Preview);
    }
    if (is_textlike(e->name) && e->size < text_size_max) {
        if (path == w.text_head_path) return {};
        // Set before the job starts: a repeated call for the same path returns above, and
        // text_head_in takes only a result for this path.
        w.text_head_path = path;
        w.text_head_text.clear();
        const std::uint64_t tag = job_tag(w.id, Job_Kind::Text_Preview);
        // The cancel goes first under the same tag, so a look at the previous file does not go on
        // beside the new one.
        return veska::batch(veska::cancel<Msg>(tag), veska::job<Msg>(text_head_work, Head_Job{path, w.id}, {}, tag));
    }
    return {};
}

Cmd text_head_in(State& s, msg::Text_Head_Ready& m) {
    if (m.path == s.win->text_head_path) s.win->text_head_text = std::move(m.text);
    return {};
}

}  // namespace veska_files
