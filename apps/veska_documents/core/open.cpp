// Opening: the main helper and the open job started, a password asked for, and the
// new document put in place of the old one, whose helpers are killed.
#include <utility>

#include "apps/veska_documents/core/state.hpp"
#include "sys/uri/uri.hpp"
#include "veska/rich/document.hpp"
#include "veska/run/cmd.hpp"

namespace veska_documents {

namespace {

Cmd open_job(State& s, std::string path, std::string password, Helper_Ref helper) {
    return veska::job<Msg>(open_work, Open_Job{std::move(path), std::move(password), std::move(helper), ++s.open_seq},
                           {});
}

void forget_document(State& s) {
    for (auto& [key, img] : s.pictures) s.leaving.push_back(std::move(img));
    s.pictures.clear();
    for (auto& [key, pieces] : s.tiles)
        for (Tile& piece : pieces) s.leaving.push_back(std::move(piece.img));
    s.tiles.clear();
    s.shown.clear();
    s.asked.clear();
    s.more_asked.clear();
    s.contents.clear();
    s.page_edits.clear();
    s.renders_out = 0;
    s.reader_stopped = false;
    s.hold_page = -1;
    s.top_page = -1;
    s.top_y = 0;
    s.hits.clear();
    s.hit = -1;
    s.found_for.clear();
    s.selecting = s.pressed = s.dragging = false;
    s.menu_open = s.more_open = false;
    s.field_page = s.field_id = -1;
    s.keyed_page = s.keyed_id = -1;
    s.choice_page = s.choice_id = -1;
    s.notes.clear();
    s.signatures.clear();
    s.sigs_details = false;
    s.sign_placing = false;
    s.mark_page = -1;
    s.mark_id.clear();
    veska::document_set_text(s.mark_note.get(), "");
    s.changing.clear();
    s.save_waits_to.clear();
    print_pics_clear(s);
    s.note_open = false;
    s.edited = false;
    thumbs_forget(s);
    s.finding = false;
    ++s.find_seq;
    if (s.saving || s.print.sending || s.sign_busy) {
        // A save, a print or a signature still needs the main helper's answers: it goes
        // with the job's hold on the document, the drawers at once.
        for (Drawer& dr : s.doc->drawers) helper_kill(dr.h);
    } else {
        doc_retire(s.doc);
    }
    s.doc.reset();
}

}  // namespace

Cmd open(State& s, const std::string& path) {
    if (s.doc && s.doc->path == path) return {};
    // Looked at first: a FIFO under a PDF's name would hold the helper's open for ever.
    if (const auto named = uri::file_to_open(path); !named) {
        if (s.doc) toast_add(s, named.error());
        s.open_err = named.error();
        return {};
    }
    helper_kill(s.opening_helper);  // the opening this one replaces ends at once
    s.opening_helper.reset();
    s.opening.clear();
    s.password_trying = false;
    s.open_err.clear();
    Helper_Ref h = helper_start(path, {});
    if (!h) {
        s.open_err = "Documents' PDF reader (tanvo-pdf-helper) couldn't be started.";
        return {};
    }
    s.opening = path;
    s.opening_helper = h;
    return open_job(s, path, {}, std::move(h));
}

Cmd opened(State& s, msg::Opened m) {
    if (m.seq != s.open_seq || s.opening.empty()) {
        // A later opening replaced this one (perhaps of the same file): its helpers go at once.
        doc_retire(m.doc);
        helper_kill(m.helper);
        return {};
    }
    s.opening.clear();
    s.opening_helper.reset();
    s.password_trying = false;
    if (!m.locked) s.locked_path.clear();
    if (m.locked) {
        // A question still open for another document holds a helper too: it goes first.
        helper_kill(s.locked_helper);
        s.locked_helper = std::move(m.helper);
        s.locked_path = std::move(m.path);
        s.password_wrong = m.wrong;
        veska::text_wipe(s.password);
        return {};
    }
    if (!m.doc) {
        // Over an open document the welcome page's line is not in sight: a toast says it.
        if (s.doc) toast_add(s, m.err);
        s.open_err = std::move(m.err);
        return {};
    }
    if (s.doc) {
        // Changes begun on the open document while this one opened are asked about first;
        // the new one goes, and opens again once the question is settled.
        Cmd typed = veska::batch<Msg>(field_commit(s), mark_close(s));
        if (s.edited) {
            doc_retire(m.doc);
            s.unsaved_open = true;
            s.then = 2;
            s.open_after = std::move(m.path);
            return typed;
        }
    }
    place_save(s);  // the outgoing document's place
    forget_document(s);
    s.doc = std::move(m.doc);
    for (Drawer& d : s.doc->drawers) {
        d.h = helper_start(s.doc->path, {});
        d.path = s.doc->path;
    }
    s.offset = {0, 0};
    place_take(s);
    // The contents when the document has them, else the pages, in sight where it opens.
    s.side_tab = s.doc->outline.empty() ? 1 : 0;
    recent_note(s, s.doc->path);
    s.title = window_title(s.doc->path);
    return veska::batch<Msg>(draw_wanted(s), s.doc->signatures > 0 ? signatures_check(s.doc) : Cmd{},
                             thumbs_follow(s));
}

Cmd password_try(State& s) {
    if (!s.locked_helper) return {};
    Helper_Ref h = std::move(s.locked_helper);
    std::string path = s.locked_path;  // still named by the question while it is tried
    s.password_trying = true;
    s.opening = path;
    s.opening_helper = h;
    std::string typed(veska::text_view(s.password));
    veska::text_wipe(s.password);
    return open_job(s, std::move(path), std::move(typed), std::move(h));
}

bool password_asked(const State& s) {
    return s.locked_helper != nullptr || s.password_trying;
}

void password_cancel(State& s) {
    if (std::exchange(s.password_trying, false)) {  // the try under way is dropped
        helper_kill(s.opening_helper);
        s.opening_helper.reset();
        s.opening.clear();
    }
    helper_kill(s.locked_helper);
    s.locked_helper.reset();
    s.locked_path.clear();
    s.password_wrong = false;
    veska::text_wipe(s.password);
}

}  // namespace veska_documents
