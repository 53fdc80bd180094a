// Saving a changed document: the edited PDF asked of the main helper and written over the
// file (or a copy) so that the old file or the new one is there whole whatever happens;
// a file another program changed since it was opened, or a copy's name that is taken, is
// asked about first; edits made while a save ran are saved too before a waiting close.
#include <sys/stat.h>

#include <cerrno>

#include "apps/veska_documents/core/state.hpp"
#include "sys/files/atomic.hpp"
#include "veska/run/cmd.hpp"
#include "veska/run/job.hpp"

namespace veska_documents {

bool is_there(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

namespace {}  // namespace

std::string with_pdf(std::string path) {
    std::string lower = path;
    for (char& c : lower) c = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    if (lower.size() >= 4 && lower.ends_with(".pdf")) return path;
    return path + ".pdf";
}

Over_Error write_over(const std::string& dest, std::span<const std::uint8_t> bytes) {
    const auto r = files::write_atomic(dest, bytes);
    if (r) return Over_Error::None;
    const int e = r.error().code;
    if (r.error().step == files::Write_Step::Open && (e == EACCES || e == EROFS || e == EPERM || e == ENOENT))
        return Over_Error::Folder;
    if (e == ENOSPC || e == EDQUOT || e == EFBIG) return Over_Error::Space;
    return Over_Error::Other;
}

std::string over_message(Over_Error e, const std::string&) {
    switch (e) {
        case Over_Error::None: return {};
        case Over_Error::Folder: return "That folder can't be written to.";
        case Over_Error::Space: return "The PDF couldn't be written: is the disk full?";
        case Over_Error::Other: break;
    }
    return "The PDF couldn't be put in place.";
}

Cmd save_start(State& s, std::string dest, int then) {
    if (!s.doc || dest.empty()) return {};
    if (s.saving) {
        // A save asked for while one runs is made once it has finished.
        s.save_again = true;
        if (then) s.then = then;
        return {};
    }
    if (!s.changing.empty()) {
        // A change still on its way to the helper goes into the file too: the save is made
        // once every change under way has been answered (`changed`).
        s.save_waits_to = std::move(dest);
        if (then) s.then = then;
        return {};
    }
    Pending pending = edits_take(s);
    s.saving = true;
    s.then = then;
    s.saving_seq = s.edit_seq;
    // Written over the open file only while it is still the file that was opened.
    const std::string expect = dest == s.doc->path ? s.doc->fp : std::string();
    return veska::job<Msg>(save_work, Save_Job{s.doc, std::move(dest), std::move(pending), expect, s.edit_seq}, {});
}

void save_work(veska::Job& job) {
    std::unique_ptr<Save_Job> in = veska::job_take<Save_Job>(job);
    if (!in) return;
    msg::Saved out{.doc = in->doc, .path = in->dest, .seq = in->seq};
    if (!in->expect_fp.empty() && is_there(in->dest) && fingerprint(in->dest) != in->expect_fp) {
        out.changed_outside = true;
        veska::job_post(job, Msg{std::move(out)});
        return;
    }
    pending_send(*in->doc, in->pending);
    const Answer a = helper_ask(in->doc->helper, {"save"});
    if (a.status != 0) {
        out.err = "Documents couldn't make the PDF to save.";
    } else if (const Over_Error e = write_over(in->dest, a.body.bytes()); e != Over_Error::None) {
        out.err = over_message(e, in->dest);
    } else {
        out.fp = fingerprint(in->dest);
    }
    veska::job_post(job, Msg{std::move(out)});
}

Cmd saved(State& s, msg::Saved m) {
    if (m.doc != s.doc) return {};
    s.saving = false;
    if (m.changed_outside) {
        s.outside_path = m.path;  // asked: write over it anyway?
        s.save_again = false;
        return {};
    }
    if (!m.err.empty()) {
        s.then = 0;
        s.save_again = false;
        toast_add(s, m.err);
        return {};
    }
    if (m.path != s.doc->path) {
        s.doc->path = m.path;
        s.title = window_title(m.path);
        recent_note(s, m.path);
    }
    s.doc->fp = m.fp;
    if (m.seq == s.edit_seq) s.edited = false;
    place_save(s);
    if (s.edited && (s.save_again || s.then != 0)) {
        // Changes made while it was written: saved as well before anything waits on it.
        s.save_again = false;
        return save_start(s, s.doc->path, s.then);
    }
    s.save_again = false;
    const int then = s.then;
    s.then = 0;
    if (then == 1) return veska::quit<Msg>();
    if (then == 2) {
        std::string next = std::move(s.open_after);
        s.open_after.clear();
        return open(s, next);
    }
    toast_add(s, "Saved");
    return {};
}

}  // namespace veska_documents
