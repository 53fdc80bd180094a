// Marks on the selected words and the answer of any change made in the main helper: the
// page's lists read back, its picture drawn again, its thumbnail dropped.
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "apps/veska_documents/core/state.hpp"
#include "veska/rich/document.hpp"
#include "veska/run/cmd.hpp"
#include "veska/run/job.hpp"

namespace veska_documents {

// Sends changes of marks and form fields to the helper and folds its answers back into the page's
// stored lists. A request is a list of strings led by its verb; change_job counts it in
// s.changing, change_work asks the helper and reads the list back, and changed lowers the count,
// applies the list, redraws and starts a save that was waiting. The take functions store the typed
// text and mark the document edited before the helper has answered, so the same text isn't sent
// twice.
std::uint32_t mark_colour(Mark_Kind kind) {
    return kind == Mark_Kind::Underline ? mark_blue : kind == Mark_Kind::Strike ? mark_red : mark_yellow;
}

// The mask drops the top byte, so six digits and the terminator fit in out: 0x1F00 gives 001f00.
std::string hex_colour(std::uint32_t rgb) {
    char out[8];
    std::snprintf(out, sizeof out, "%06x", rgb & 0xFFFFFF);
    return out;
}

// Makes one request for each page of the selection and sends nothing itself. A page without
// letters selected, or whose contents haven't been read, gives none.
std::vector<std::vector<std::string>> marks_on_selection(const State& s, Mark_Kind kind, std::string_view note) {
    std::vector<std::vector<std::string>> out;
    if (!s.doc || !s.selecting) return out;
    const char* user = std::getenv("USER");
    // A selection dragged backwards has its end before its anchor, so the pages are put in order
    // first.
    const int from = std::min(s.anchor_page, s.end_page), to = std::max(s.anchor_page, s.end_page);
    for (int p = from; p <= to; ++p) {
        const Letters l = page_letters(s, p);
        const auto c = s.contents.find(p);
        if (!l.ok || c == s.contents.end() || !c->second) continue;
        const std::span<const Rect> boxes(c->second->text.boxes);
        std::string rects;
        char one[96];
        // Both letter ends are included, hence the 1 added: from 5 to 9 is five boxes. The merged
        // boxes are joined by semicolons into a single mark.
        for (const Rect& r : merge_boxes(boxes.subspan(std::size_t(l.from), std::size_t(l.to - l.from + 1)))) {
            std::snprintf(one, sizeof one, "%s%.2f,%.2f,%.2f,%.2f", rects.empty() ? "" : ";", double(r[0]),
                          double(r[1]), double(r[2]), double(r[3]));
            rects += one;
        }
        if (rects.empty()) continue;
        out.push_back({"mark", std::to_string(p), std::string(mark_kinds[std::size_t(kind)]),
                       hex_colour(mark_colour(kind)), rects, std::string(note), user ? user : ""});
    }
    return out;
}

// Counted before the job starts; changed takes the count down again. The fields flag picks which
// list is read back.
Cmd change_job(State& s, int page, std::vector<std::string> request, bool fields) {
    ++s.changing[page];
    return veska::job<Msg>(change_work, Change_Job{s.doc, page, std::move(request), fields}, {});
}

void change_work(veska::Job& job) {
    std::unique_ptr<Change_Job> in = veska::job_take<Change_Job>(job);
    if (!in) return;
    msg::Changed out{.doc = in->doc, .page = in->page, .fields = in->fields};
    const Answer a = helper_ask(in->doc->helper.get(), in->request);
    // Kept apart from read, so a change that was made but whose list couldn't be read back differs
    // from one refused.
    out.ok = a.status == 0;
    const std::string page = std::to_string(in->page);
    // A list that can't be read back is not taken for an empty one: the page keeps its own.
    if (in->fields) {
        Answer f = helper_ask(in->doc->helper, {"fields", page});
        out.read = f.status == 0;
        if (out.read) out.field_list = parse_fields(f.body.text());
    } else {
        Answer m = helper_ask(in->doc->helper, {"marks", page});
        out.read = m.status == 0;
        if (out.read) out.marks = parse_marks(m.body.text(), in->page, false);
    }
    veska::job_post(job, Msg{std::move(out)});
}

namespace {

Cmd changed_apply(State& s, msg::Changed& m) {
    if (!m.ok) {
        // The page keeps what it had, a value changed here included.
        toast_add(s, m.fields ? "That field couldn't be filled in." : "That mark couldn't be made.");
        return {};
    }
    // The helper has made the change, so the document counts as edited even if the list wasn't
    // read.
    s.edited = true;
    ++s.edit_seq;
    auto& c = s.contents[m.page];
    if (!c) c = std::make_shared<Page_Contents>();
    if (!m.read) {
        if (m.fields) toast_add(s, "That field couldn't be filled in.");
    } else if (m.fields) {
        c->fields = std::move(m.field_list);
    } else {
        c->marks = std::move(m.marks);
    }
    // Raises the page's edit count, which gives it a new picture key, so it has to come before
    // draw_wanted for a new picture to be asked for.
    redraw(s, m.page);
    // Pages are matched by the names in the list just read, so this waits until it is stored.
    if (m.fields && m.read) fields_shared_redraw(s, m.page);
    Cmd notes = !m.fields && s.side_open && s.side_tab == 2 ? notes_list(s) : Cmd{};
    return veska::batch<Msg>(draw_wanted(s), thumbs_wanted(s), std::move(notes));
}

}  // namespace

Cmd changed(State& s, msg::Changed m) {
    if (m.doc != s.doc) return {};
    // An entry is erased at zero, so an empty map means no change is under way: with two out, the
    // first answer leaves 1 and the second removes the page.
    if (auto c = s.changing.find(m.page); c != s.changing.end() && --c->second <= 0) s.changing.erase(c);
    Cmd applied = changed_apply(s, m);
    // The save that waited for the changes under way, now that the last is answered.
    if (!s.changing.empty() || s.save_waits_to.empty()) return applied;
    // The exchange empties the waiting path, so later answers don't start the save again.
    return veska::batch<Msg>(std::move(applied), save_start(s, std::exchange(s.save_waits_to, {}), s.then));
}

// A note wins over other marks under the same point; otherwise the first in the list is taken. The
// pointer lasts only until changed_apply replaces the page's marks.
const Mark* mark_at(const State& s, int page, std::array<float, 2> at) {
    const auto c = s.contents.find(page);
    if (c == s.contents.end() || !c->second) return nullptr;
    const Mark* first = nullptr;
    for (const Mark& m : c->second->marks) {
        const Rect& r = m.rect;
        if (!(r[0] <= at[0] && at[0] <= r[2] && r[1] <= at[1] && at[1] <= r[3])) continue;
        if (m.kind == Mark_Kind::Note) return &m;
        if (!first) first = &m;
    }
    return first;
}

// Looked up by id on each call, since an answer may replace the list; null when the mark is no
// longer in it.
const Mark* mark_open(const State& s) {
    if (s.mark_page < 0) return nullptr;
    const auto c = s.contents.find(s.mark_page);
    if (c == s.contents.end() || !c->second) return nullptr;
    for (const Mark& m : c->second->marks)
        if (m.id == s.mark_id) return &m;
    return nullptr;
}

// Overwrites the note editor, so text typed for a mark still open must be taken first.
void mark_show(State& s, int page, const Mark& mk) {
    s.mark_page = page;
    s.mark_id = mk.id;
    veska::document_set_text(s.mark_note.get(), mk.note);
}

std::vector<std::string> mark_take(State& s) {
    // No document and no open mark both become the end iterator, so one test covers them and an
    // unread page.
    const auto c = s.doc && s.mark_page >= 0 ? s.contents.find(s.mark_page) : s.contents.end();
    if (c == s.contents.end() || !c->second) return {};
    for (Mark& mk : c->second->marks) {
        if (mk.id != s.mark_id) continue;
        const std::string typed = veska::document_text(*s.mark_note);
        if (typed == mk.note) return {};
        // Stored at once, so a second call finds no difference and returns nothing.
        mk.note = typed;
        s.edited = true;
        ++s.edit_seq;
        return {"mark-set", std::to_string(s.mark_page), mk.id, typed, hex_colour(mk.rgb)};
    }
    return {};
}

Cmd mark_close(State& s) {
    const int page = s.mark_page;
    // Taken while mark_page and mark_id still name the mark; the page was copied above for the
    // job.
    std::vector<std::string> req = mark_take(s);
    s.mark_page = -1;
    s.mark_id.clear();
    veska::document_set_text(s.mark_note.get(), "");
    return req.empty() ? Cmd{} : change_job(s, page, std::move(req), false);
}

// Collects both open editors' requests without sending them or closing the editors; the caller has
// to pass them on, as the stored values already count as changed.
Pending edits_take(State& s) {
    Pending out;
    if (std::vector<std::string> f = field_take(s); !f.empty()) out.push_back(std::move(f));
    if (std::vector<std::string> m = mark_take(s); !m.empty()) out.push_back(std::move(m));
    return out;
}

Cmd notes_list(State& s) { return s.doc ? veska::job<Msg>(notes_work, Notes_Job{s.doc}, {}) : Cmd{}; }

void notes_work(veska::Job& job) {
    std::unique_ptr<Notes_Job> in = veska::job_take<Notes_Job>(job);
    if (!in) return;
    msg::Notes_Listed out{.doc = in->doc};
    // A failed listing is still posted, with no marks in it.
    if (Answer a = helper_ask(in->doc->helper, {"marks-all"}); a.status == 0)
        out.marks = parse_marks(a.body.text(), 0, true);
    veska::job_post(job, Msg{std::move(out)});
}

const Field* field_find(const State& s, int page, int id) {
    const auto c = s.contents.find(page);
    if (c == s.contents.end() || !c->second) return nullptr;
    for (const Field& f : c->second->fields)
        if (f.id == id) return &f;
    return nullptr;
}

void field_focus(State& s, int page, const Field& f) {
    s.field_page = page;
    s.field_id = f.id;
    s.field_shown = false;
    s.field_typed = 0;
    if (f.kind == Field_Kind::Multiline && s.field_doc) veska::document_set_text(s.field_doc.get(), f.value);
    // A password's editor keeps its text in a store that is zeroed when freed.
    if (s.field_text.secret) veska::text_wipe(s.field_text);
    // Set after the wipe, which goes by the previous field's kind, and before the new value is put
    // in.
    s.field_text.secret = f.kind == Field_Kind::Password;
    veska::text_set(s.field_text, f.value);
}

std::vector<std::string> field_take(State& s) {
    if (s.field_page < 0 || !s.doc) return {};
    const auto c = s.contents.find(s.field_page);
    if (c == s.contents.end() || !c->second) return {};
    for (Field& f : c->second->fields) {
        if (f.id != s.field_id) continue;
        const std::string typed = field_editor_text(s, f);
        if (typed == f.value) return {};
        f.value = typed;
        s.edited = true;
        ++s.edit_seq;
        // Raised right away, so a picture still being drawn without this text counts as older in
        // page_done.
        ++s.page_edits[s.field_page];
        return {"set", std::to_string(f.id), typed};
    }
    return {};
}

Cmd field_commit(State& s) {
    if (s.field_page < 0) return {};
    const int page = s.field_page;
    // The text is taken before the field is forgotten and a password's editor is wiped.
    std::vector<std::string> req = field_take(s);
    s.field_page = s.field_id = -1;
    s.field_shown = false;
    if (s.field_text.secret) veska::text_wipe(s.field_text);
    if (req.empty()) return {};
    // The stored value was counted as a change already; the answer counts it again only
    // for the picture and thumbnail it redraws.
    return change_job(s, page, std::move(req), true);
}

}  // namespace veska_documents
