// The update step: every message handled here or handed to the part that owns it.
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "apps/veska_documents/core/state.hpp"
#include "apps/veskatheme/veskatheme.hpp"
#include "veska/rich/document.hpp"
#include "veska/run/cmd.hpp"

namespace veska_documents {

namespace {

inline constexpr std::string_view reader_stopped_text =
    "Documents' PDF reader stopped. Open the PDF again to carry on.";

// Plain functions that turn the file dialog's answer into a message. The handlers of Picked and
// Save_As_Picked check whether a file was really chosen.
Msg files_picked(const veska::Ev<veska::Files>& ev) { return msg::Picked{ev.value}; }
Msg save_as_picked(const veska::Ev<veska::Files>& ev) { return msg::Save_As_Picked{ev.value}; }

// The visitor update runs on each message. The overload for the message's type changes s in place
// and returns the work to be done next. Messages come by plain reference so that large ones can be
// moved out of. There is no catch-all overload, so a new message type doesn't compile until it is
// handled here.
struct Step {
    State& s;
    Cmd operator()(msg::Opened& m) { return opened(s, std::move(m)); }
    Cmd operator()(msg::Page_Done& m) {
        // These three are read before page_done, which is given the message by move and may leave
        // it empty.
        const bool told = s.reader_stopped;
        const bool mine = m.doc == s.doc;
        const bool gone = m.gone && mine;
        page_done(s, std::move(m));
        // The toast is shown once for a stopped reader: later answers find reader_stopped already
        // set. From then on the return below asks for no more drawing either.
        if (gone && !told) {
            s.reader_stopped = true;
            toast_add(s, std::string(reader_stopped_text));
            return {};
        }
        return mine && !s.reader_stopped ? draw_wanted(s) : Cmd{};
    }
    Cmd operator()(msg::More_Done& m) {
        // Contents for a document that is no longer open are dropped, as its page numbers would
        // name pages of the new one.
        if (m.doc == s.doc) s.contents[m.page] = std::move(m.contents);
        return {};
    }
    Cmd operator()(msg::Found& m) {
        // Each new search, and closing the search box, raises find_seq, so an answer carrying an
        // older number belongs to a search nobody waits for.
        if (m.doc != s.doc || m.seq != s.find_seq) return {};
        // In page order (the view finds a page's hits by halving), and no more than it can show.
        std::stable_sort(m.hits.begin(), m.hits.end(), [](const Hit& a, const Hit& b) { return a.page < b.page; });
        // Cutting after the sort means the hits lost are those of the last pages, not whichever
        // happened to arrive last.
        if (m.hits.size() > hits_max) {
            m.hits.resize(hits_max);
            toast_add(s, "Found in more places than can be shown: the first " + std::to_string(hits_max) + " are.");
        }
        s.hits = std::move(m.hits);
        s.finding = false;
        s.hit = -1;
        return find_step(s, 1);
    }
    Cmd operator()(msg::Find_Open&) {
        if (!s.doc) return {};
        s.find_open = true;
        return draw_wanted(s);
    }
    Cmd operator()(msg::Find_Close&) {
        s.find_open = false;
        s.hits.clear();
        s.hit = -1;
        ++s.find_seq;  // an answer still on its way is stale
        s.finding = false;
        return draw_wanted(s);
    }
    Cmd operator()(msg::Find_Run&) {
        if (!s.doc) return {};
        std::string_view typed = veska::text_view(s.find_text);
        // The words are trimmed first, so " cat " and "cat" count as the same search below. Blank
        // text returns early and leaves the earlier hits as they were.
        const auto first = typed.find_first_not_of(" \t\n\r\f\v");
        if (first == std::string_view::npos) return {};
        typed = typed.substr(first, typed.find_last_not_of(" \t\n\r\f\v") - first + 1);
        // Searching again for the same words steps to the next hit. If the last search found
        // nothing, or is still running, the hits are empty and a new search starts.
        if (typed == s.found_for && !s.hits.empty()) return find_step(s, 1);
        s.found_for = std::string(typed);
        ++s.find_seq;
        s.finding = true;
        s.hits.clear();
        s.hit = -1;
        // The job takes the number raised just above, and the Found handler compares it with
        // find_seq when the answer comes.
        return veska::job<Msg>(find_work, Find_Job{s.doc, s.found_for, s.find_seq}, {});
    }
    // The size of the step is ignored and just its sign counts, so -5 goes back a single hit; 0
    // does nothing.
    Cmd operator()(msg::Find_Step& m) { return m.step == 0 ? Cmd{} : find_step(s, m.step < 0 ? -1 : 1); }
    Cmd operator()(msg::Go_Top&) { return go_page(s, 0, 0); }
    Cmd operator()(msg::Go_End&) { return s.doc ? go_page(s, static_cast<int>(s.doc->pages.size()) - 1, 0) : Cmd{}; }
    Cmd operator()(msg::Go_Open&) {
        if (!s.doc) return {};
        s.go_open = true;
        s.go_err.clear();
        veska::text_set(s.go_text, "");
        return {};
    }
    Cmd operator()(msg::Go_Close&) {
        s.go_open = false;
        return {};
    }
    Cmd operator()(msg::Go_Do&) {
        if (!s.doc) return {};
        const auto n = page_number(veska::text_view(s.go_text));
        // Pages are typed from 1 and kept from 0: in a document of 40 pages, 40 goes to index 39,
        // while 0 and 41 are refused. A refusal leaves the box open with the message in it.
        if (!n || *n < 1 || *n > static_cast<long>(s.doc->pages.size())) {
            s.go_err = "That isn't a page of this document.";
            return {};
        }
        s.go_open = false;
        return go_page(s, static_cast<int>(*n - 1), 0);
    }
    Cmd operator()(msg::Window_Changed& m) {
        // A size or scale not known yet (0) keeps the last one.
        const std::array<float, 2> size =
            m.state.size[0] > 0 && m.state.size[1] > 0 ? std::array<float, 2>{m.state.size[0], m.state.size[1]} : s.window;
        const float scale = m.state.scale > 0 ? m.state.scale : s.ui_scale;
        // An unchanged window returns here, before the pages are laid out again.
        if (size == s.window && scale == s.ui_scale) return {};
        // The point at the top centre of the view stays where it is.
        const float from = s.shown_scale, from_w = s.view_w;
        s.window = size;
        s.ui_scale = scale;
        lay_out(s);
        // Needs the scale and view width from before lay_out, because the point to hold is given
        // in the old view. Reading them after lay_out would lose the reader's place.
        keep_place(s, from, from_w, {from_w / 2, 0});
        return draw_wanted(s);
    }
    Cmd operator()(msg::Appearance_Changed&) {
        veska::Theme t = veskatheme::tanvo_theme();
        // Themes are compared by name, so a call that brings the same one leaves s.theme alone.
        if (t.name != s.theme.name) s.theme = std::move(t);
        return {};
    }
    // Closing: asked about first while the document has changes, a value typed into the
    // open field counted among them (it is sent to the helper before the answer comes).
    Cmd operator()(msg::Ask_Close&) {
        Cmd typed = s.doc ? veska::batch<Msg>(field_commit(s), mark_close(s)) : Cmd{};
        // Tested after field_commit and mark_close have run, since what they send counts as a
        // change too.
        if (s.doc && s.edited) {
            s.unsaved_open = true;
            // What happens after the question: 1 quits, 2 opens open_after, 0 does nothing more.
            // Unsaved_Drop acts on it directly, Unsaved_Save passes it to save_start, and
            // Unsaved_Cancel and Ask_Done set it back to 0.
            s.then = 1;
            return typed;
        }
        place_save(s);
        return veska::quit<Msg>();
    }
    // Another document to open: asked about first while this one has changes.
    Cmd open_next(const std::string& path) {
        if (s.doc && path != s.doc->path) {
            Cmd typed = veska::batch<Msg>(field_commit(s), mark_close(s));
            if (s.edited) {
                s.unsaved_open = true;
                s.then = 2;
                s.open_after = path;
                return typed;
            }
        }
        return open(s, path);
    }
    Cmd operator()(msg::Mark_Add& m) {
        if (!s.doc) return {};
        Cmd out{veska::Cmd_Core(veska::Cmd_Kind::Batch)};
        for (auto& req : marks_on_selection(s, m.kind, {})) {
            // The second string of a request is its page number. It is read in a statement of its
            // own because req is moved in the call below, and the order in which arguments are
            // evaluated isn't fixed.
            const int page = std::stoi(req[1]);
            out.core.cmds.push_back(std::move(change_job(s, page, std::move(req), false).core));
        }
        s.selecting = false;
        return out;
    }
    Cmd operator()(msg::Changed& m) { return changed(s, std::move(m)); }
    Cmd operator()(msg::Note_Here& m) {
        if (!s.doc) return {};
        s.note_open = true;
        s.note_shown = false;
        s.note_page = m.page;
        s.note_at = m.at;
        s.note_on_words = false;
        veska::document_set_text(s.note_doc.get(), "");
        return {};
    }
    Cmd operator()(msg::Note_On_Words&) {
        if (!s.doc || !s.selecting) return {};
        s.note_open = true;
        s.note_shown = false;
        // A selection may be dragged backwards: one from page 7 up to page 5 puts the note on page
        // 5.
        s.note_page = std::min(s.anchor_page, s.end_page);
        // Note_Add doesn't use this place when note_on_words is set; the selection itself says
        // where the marks go.
        s.note_at = {0, 0};
        s.note_on_words = true;
        veska::document_set_text(s.note_doc.get(), "");
        return {};
    }
    Cmd operator()(msg::Note_Add&) {
        if (!s.doc || !s.note_open) return {};
        s.note_open = false;
        const std::string note = veska::document_text(*s.note_doc);
        // A view into note, not a copy, so note has to live until the requests below are built.
        std::string_view typed = note;
        const auto first = typed.find_first_not_of(" \t\r\n\f\v");
        typed = first == std::string_view::npos
                    ? std::string_view()
                    : typed.substr(first, typed.find_last_not_of(" \t\r\n\f\v") - first + 1);
        Cmd out{veska::Cmd_Core(veska::Cmd_Kind::Batch)};
        // A blank note on selected words still highlights them. A blank note at a place on the
        // page adds nothing.
        if (s.note_on_words) {
            for (auto& req : marks_on_selection(s, Mark_Kind::Highlight, typed)) {
                const int page = std::stoi(req[1]);
                out.core.cmds.push_back(std::move(change_job(s, page, std::move(req), false).core));
            }
            s.selecting = false;
        } else if (!typed.empty()) {
            // The name goes last in the request. getenv gives null when USER isn't set, and a
            // string can't be built from null, so an empty one is sent instead.
            const char* user = std::getenv("USER");
            char box[96];
            // The note's box is 20 units square from the chosen point: (100, 200) gives
            // "100.00,200.00,120.00,220.00".
            std::snprintf(box, sizeof box, "%.2f,%.2f,%.2f,%.2f", double(s.note_at[0]), double(s.note_at[1]),
                          double(s.note_at[0] + 20), double(s.note_at[1] + 20));
            out.core.cmds.push_back(std::move(change_job(s, s.note_page,
                                                         {"mark", std::to_string(s.note_page), "note",
                                                          hex_colour(mark_yellow), box, std::string(typed),
                                                          user ? user : ""},
                                                         false)
                                                  .core));
        }
        veska::document_set_text(s.note_doc.get(), "");
        return out;
    }
    Cmd operator()(msg::Note_Cancel&) {
        s.note_open = false;
        return {};
    }
    Cmd operator()(msg::Notes_Listed& m) {
        if (m.doc == s.doc) s.notes = std::move(m.marks);
        return {};
    }
    Cmd operator()(msg::Mark_Recolour& m) {
        const Mark* mk = s.doc ? mark_open(s) : nullptr;
        // A page with a change still under way takes no second one, so the request is dropped and
        // the mark stays open.
        if (!mk || s.changing.contains(s.mark_page)) return {};
        // The note as edited goes with the new colour.
        return change_job(s, s.mark_page,
                          {"mark-set", std::to_string(s.mark_page), mk->id, veska::document_text(*s.mark_note),
                           hex_colour(m.rgb)},
                          false);
    }
    Cmd operator()(msg::Mark_Remove&) {
        const Mark* mk = s.doc ? mark_open(s) : nullptr;
        if (!mk || s.changing.contains(s.mark_page)) return {};
        // The page is copied because mark_page is set to -1 before change_job needs it. The
        // request takes its copy of the id before mark_id is cleared for the same reason.
        const int page = s.mark_page;
        std::vector<std::string> req{"mark-remove", std::to_string(page), mk->id};
        s.mark_page = -1;
        s.mark_id.clear();
        return change_job(s, page, std::move(req), false);
    }
    Cmd operator()(msg::Mark_Close&) { return mark_close(s); }
    Cmd operator()(msg::Mark_Go& m) {
        if (!s.doc) return {};
        Cmd went = go_page(s, m.page, m.y);
        // A row of the Notes tab opens its mark too, while the list still matches its page.
        if (m.note < 0 || std::size_t(m.note) >= s.notes.size() || s.notes[std::size_t(m.note)].page != m.page)
            return went;
        // A copy, so that whatever mark_close does to the state, mark_show still has the mark that
        // was chosen.
        const Mark mk = s.notes[std::size_t(m.note)];
        Cmd closed = mark_close(s);
        // While the page is being changed the mark isn't opened, but the view still goes to it.
        if (!s.changing.contains(m.page)) mark_show(s, m.page, mk);
        return veska::batch<Msg>(std::move(closed), std::move(went));
    }
    Cmd operator()(msg::Field_Leave&) { return field_commit(s); }
    Cmd operator()(msg::Field_Focus& m) {
        // The id is compared together with the page, so both must match for this to be the field
        // now open.
        const bool open_one = m.page == s.field_page && m.id == s.field_id;
        // Leaving the open field's editor sends what was typed; the keyboard coming to
        // another field's box opens it.
        if (m.editor) return !m.has && open_one ? field_commit(s) : Cmd{};
        // A check box, radio button or choice field's box holds the keyboard (Space or
        // Enter works it) until the focus leaves it.
        if (!m.has && m.page == s.keyed_page && m.id == s.keyed_id) s.keyed_page = s.keyed_id = -1;
        if (!s.doc || open_one || !m.has || !m.by_key) return {};
        const Field* f = field_find(s, m.page, m.id);
        if (!f || f->read_only) return {};
        if (!field_typed_in(f->kind)) {
            // These kinds are worked by keys without an editor, so the state just remembers which
            // one has the keyboard. Other kinds that aren't typed in leave no trace.
            if (f->kind == Field_Kind::Check || f->kind == Field_Kind::Radio || f->kind == Field_Kind::Combo ||
                f->kind == Field_Kind::List) {
                s.keyed_page = m.page;
                s.keyed_id = m.id;
            }
            return {};
        }
        // The open field's value is sent before field_focus makes another field the open one.
        Cmd sent = field_commit(s);
        // Looked up again because field_commit may have changed the fields, which would leave the
        // earlier pointer dangling.
        if ((f = field_find(s, m.page, m.id))) field_focus(s, m.page, *f);
        return sent;
    }
    Cmd operator()(msg::Choice_Pick& m) { return choice_pick(s, m.item); }
    Cmd operator()(msg::Choice_Close&) {
        s.choice_page = s.choice_id = -1;
        return {};
    }
    // The print messages are wrapped in a Msg again because print_update takes the whole variant.
    // Moving out of m is fine, as it refers to the message update owns and nothing here reads it
    // afterwards.
    Cmd operator()(msg::Print_Open& m) {
        Msg box{std::move(m)};
        return print_update(s, box);
    }
    Cmd operator()(msg::Print_Close& m) {
        Msg box{std::move(m)};
        return print_update(s, box);
    }
    Cmd operator()(msg::Print_Printer& m) {
        Msg box{std::move(m)};
        return print_update(s, box);
    }
    Cmd operator()(msg::Print_Copies& m) {
        Msg box{std::move(m)};
        return print_update(s, box);
    }
    Cmd operator()(msg::Print_Which& m) {
        Msg box{std::move(m)};
        return print_update(s, box);
    }
    Cmd operator()(msg::Print_Sides_Set& m) {
        Msg box{std::move(m)};
        return print_update(s, box);
    }
    Cmd operator()(msg::Print_Mono& m) {
        Msg box{std::move(m)};
        return print_update(s, box);
    }
    Cmd operator()(msg::Print_Actual& m) {
        Msg box{std::move(m)};
        return print_update(s, box);
    }
    Cmd operator()(msg::Print_Go& m) {
        Msg box{std::move(m)};
        return print_update(s, box);
    }
    Cmd operator()(msg::Printers_Found& m) {
        Msg box{std::move(m)};
        return print_update(s, box);
    }
    Cmd operator()(msg::Print_Thumb& m) {
        Msg box{std::move(m)};
        return print_update(s, box);
    }
    Cmd operator()(msg::Printed& m) {
        Msg box{std::move(m)};
        return print_update(s, box);
    }

    Cmd operator()(msg::Print_Setup& m) {
        Msg box{std::move(m)};
        return print_update(s, box);
    }
    // The three form messages share one overload. The constraint names them one by one, so this
    // template can't swallow a message type that nobody has handled.
    template <class M>
        requires std::same_as<M, msg::Field_Typed> || std::same_as<M, msg::Field_Settle> ||
                 std::same_as<M, msg::Field_Activate>
    Cmd operator()(M& m) {
        Msg box{std::move(m)};
        return forms_update(s, box);
    }

    // Takes the message types that satisfy Sign_Msg. An overload written for one exact type would
    // win over this one, but a type that also met the form constraint above would be ambiguous.
    template <Sign_Msg M>
    Cmd operator()(M& m) {
        Msg box{std::move(m)};
        return sign_update(s, box);
    }

    Cmd operator()(msg::Save&) { return s.doc ? save_start(s, s.doc->path, 0) : Cmd{}; }
    Cmd operator()(msg::Save_As&) {
        if (!s.doc) return {};
        const std::string& p = s.doc->path;
        const std::size_t slash = p.rfind('/');
        // The dialog starts in the document's own folder with its name filled in: "docs/a.pdf"
        // offers "a.pdf" in "docs". A path without a slash offers itself in the current folder.
        return veska::save_file<Msg>(veska::handler_fn(save_as_picked), "Save a copy",
                                     slash == std::string::npos ? p : p.substr(slash + 1),
                                     {{"PDF documents", {"*.pdf", "*.PDF"}}},
                                     slash == std::string::npos ? std::string(".") : p.substr(0, slash));
    }
    Cmd operator()(msg::Save_As_Picked& m) {
        // A cancelled dialog ends here, and so does a choice made while another save is still
        // running.
        if (!s.doc || !m.files.ok || m.files.paths.empty() || s.saving) return {};
        const std::string& picked = m.files.paths.front();
        std::string dest = with_pdf(picked);
        // The dialog asked about the name it was given; one made longer here is asked about.
        if (dest != picked && ::access(dest.c_str(), F_OK) == 0) {
            // The path waits here for the answer: Replace_Yes saves to it and Ask_Done clears it.
            s.replace_path = std::move(dest);
            return {};
        }
        return save_start(s, std::move(dest), 0);
    }
    Cmd operator()(msg::Replace_Yes&) {
        std::string dest = std::move(s.replace_path);
        // A string that was moved from holds no promised value, so it is cleared by hand; other
        // code tests these paths for being empty.
        s.replace_path.clear();
        return save_start(s, std::move(dest), 0);
    }
    Cmd operator()(msg::Save_Anyway&) {
        if (!s.doc || s.outside_path.empty()) return {};
        std::string dest = std::move(s.outside_path);
        s.outside_path.clear();
        s.doc->fp = fingerprint(dest);  // taken as it is now: written over on purpose
        // Passes on s.then, so a close or an opening that was waiting for this save can still
        // follow it.
        return save_start(s, std::move(dest), s.then);
    }
    Cmd operator()(msg::Ask_Done&) {
        s.replace_path.clear();
        s.outside_path.clear();
        s.then = 0;
        return {};
    }
    Cmd operator()(msg::Saved& m) { return saved(s, std::move(m)); }
    Cmd operator()(msg::Unsaved_Save&) {
        s.unsaved_open = false;
        return s.doc ? save_start(s, s.doc->path, s.then) : Cmd{};
    }
    Cmd operator()(msg::Unsaved_Drop&) {
        s.unsaved_open = false;
        // Cleared first, so the changes just given up don't count as unsaved any more.
        s.edited = false;
        const int then = s.then;
        s.then = 0;
        if (then == 1) {
            place_save(s);
            return veska::quit<Msg>();
        }
        if (then == 2) {
            // Taken out of the state before open runs, so open isn't reading a string that is
            // being cleared or replaced under it.
            std::string next = std::move(s.open_after);
            s.open_after.clear();
            return open(s, next);
        }
        return {};
    }
    Cmd operator()(msg::Unsaved_Cancel&) {
        s.unsaved_open = false;
        s.then = 0;
        s.open_after.clear();
        return {};
    }
    Cmd operator()(msg::Save_Tick&) {
        place_save(s);
        return {};
    }
    Cmd operator()(msg::Recent_Loaded& m) {
        // Documents opened meanwhile stay first.
        for (std::string& p : m.paths)
            if (s.recent.size() < recent_kept && std::find(s.recent.begin(), s.recent.end(), p) == s.recent.end())
                s.recent.push_back(std::move(p));
        return {};
    }
    Cmd operator()(msg::Open_Recent& m) {
        // Checked against the list as it is now, so an index outside it does nothing.
        if (m.index < 0 || std::size_t(m.index) >= s.recent.size()) return {};
        return open_next(s.recent[std::size_t(m.index)]);
    }
    // Shared by the sidebar's toggle and its width. The caller passes the view width from before
    // the change, since lay_out replaces it, and the top centre of the view is held in place.
    Cmd side_changed(float from_w) {
        const float from = s.shown_scale;
        lay_out(s);
        keep_place(s, from, from_w, {from_w / 2, 0});
        // The thumbnails' width follows the sidebar's, so they are looked at again too. With the
        // sidebar closed or on another tab that call adds no work.
        return veska::batch<Msg>(draw_wanted(s), thumbs_wanted(s));
    }
    Cmd operator()(msg::Signatures_Checked& m) {
        if (m.doc != s.doc) return {};  // another document is open now
        s.signatures = std::move(m.sigs);
        lay_out(s);
        return draw_wanted(s);
    }
    Cmd operator()(msg::Sigs_Details&) {
        if (!s.doc) return {};
        s.sigs_details = !s.sigs_details;
        lay_out(s);
        return draw_wanted(s);
    }
    Cmd operator()(msg::Side_Toggle&) {
        if (!s.doc) return {};
        const float from_w = s.view_w;
        s.side_open = !s.side_open;
        Cmd c = side_changed(from_w);
        // The notes are listed again when the sidebar opens on them.
        if (s.side_open && s.side_tab == 2) return veska::batch<Msg>(std::move(c), notes_list(s));
        if (s.side_open && s.side_tab == 1) {
            // Shown on the pages: with the current page's thumbnail in sight.
            Msg pages{msg::Side_Tab_Set{1}};
            // Choosing the tab that is already chosen changes nothing, but its handler returns the
            // command that reveals the current page's row.
            return veska::batch<Msg>(std::move(c), thumbs_update(s, pages));
        }
        return c;
    }
    Cmd operator()(msg::Sidebar_Width& m) {
        if (!s.doc) return {};
        const float w = std::clamp(m.w, side_min, side_max);
        // The width is clamped before this test, so dragging on past a limit doesn't lay the pages
        // out again.
        if (w == s.side_w) return {};
        const float from_w = s.view_w;
        s.side_w = w;
        return side_changed(from_w);
    }
    Cmd operator()(msg::Side_Tab_Set& m) {
        Msg box{m};
        // Has to run before the test below, because it clamps the tab and stores it in s.side_tab.
        Cmd c = thumbs_update(s, box);
        // Nothing is lost by dropping c here: it holds a reveal for tab 1 and is empty for tab 2.
        return s.doc && s.side_open && s.side_tab == 2 ? notes_list(s) : c;
    }
    Cmd operator()(msg::Thumbs_Range& m) {
        Msg box{m};
        return thumbs_update(s, box);
    }
    Cmd operator()(msg::Thumb_Go& m) {
        Msg box{m};
        return thumbs_update(s, box);
    }
    Cmd operator()(msg::Thumb_Done& m) {
        Msg box{std::move(m)};
        return thumbs_update(s, box);
    }
    Cmd operator()(msg::Toc_Go& m) {
        if (!s.doc || m.index < 0 || std::size_t(m.index) >= s.doc->outline.size()) return {};
        const Outline_Entry& e = s.doc->outline[std::size_t(m.index)];
        // An outline entry with a negative page has no place to go to, so choosing it does
        // nothing.
        return e.page >= 0 ? go_page(s, e.page, e.y) : Cmd{};
    }
    Cmd operator()(msg::More_Open&) {
        if (!s.doc) return {};
        s.more_open = !s.more_open;
        return {};
    }
    Cmd operator()(msg::Menu_Close&) {
        s.more_open = s.menu_open = false;
        return {};
    }
    Cmd operator()(msg::Menu_Open& m) {
        if (!s.doc) return {};
        s.menu_open = true;
        s.menu_page = m.page;
        s.menu_at = m.at;
        return {};
    }
    Cmd operator()(msg::Key_Pan& m) {
        if (!s.doc) return {};
        s.offset[0] += m.step * 48;
        clamp_offset(s);
        return draw_wanted(s);
    }
    Cmd operator()(msg::Escape&) {
        // One press undoes one thing: first placing a signature, then the selection, then the
        // search box. With all three active it takes three presses.
        if (s.sign_placing) {
            s.sign_placing = false;
            return {};
        }
        if (s.selecting) {
            s.selecting = s.caret_selecting = false;
            return {};
        }
        if (s.find_open) {
            msg::Find_Close close;
            // Goes through the handler, so the hits are cleared and an answer on its way is made
            // stale, just as when the box is closed directly.
            return (*this)(close);
        }
        return {};
    }
    Cmd operator()(msg::Page_Samples& m) { return page_samples(s, m.page, m.samples); }
    Cmd operator()(msg::Caret_Move& m) {
        if (caret_move(s, m)) return draw_wanted(s);
        // A page without text: the keys move the view as before.
        using msg::Caret_Step;
        switch (m.step) {
            case Caret_Step::Left:
            case Caret_Step::Right: {
                msg::Key_Pan pan{m.step == Caret_Step::Left ? -1.0f : 1.0f};
                return (*this)(pan);
            }
            case Caret_Step::Up:
            case Caret_Step::Down: {
                msg::Key_Scroll scroll{m.step == Caret_Step::Up ? -1 : 1};
                return (*this)(scroll);
            }
            case Caret_Step::Line_Start:
            case Caret_Step::Start: {
                msg::Go_Top top;
                return (*this)(top);
            }
            case Caret_Step::Line_End:
            case Caret_Step::End: {
                msg::Go_End end;
                return (*this)(end);
            }
        }
        return {};
    }
    Cmd operator()(msg::Page_Focused& m) {
        // The caret goes to the first letter just when the page changes. Focus coming back to the
        // same page leaves the caret and its selection alone.
        if (m.page >= 0 && m.page != s.caret_page) {
            s.caret_page = m.page;
            s.caret_letter = 0;
            s.caret_selecting = false;
        }
        return {};
    }
    Cmd operator()(msg::Select_All&) {
        if (!s.doc) return {};
        s.anchor_page = s.anchor_letter = 0;
        s.end_page = static_cast<int>(s.doc->pages.size()) - 1;
        // Stands for the end of the last page, so its letters needn't be counted here.
        s.end_letter = std::numeric_limits<int>::max();
        s.selecting = true;
        s.caret_selecting = false;
        return {};
    }
    Cmd operator()(msg::Copy&) { return s.doc ? copy_selected(s) : Cmd{}; }
    Cmd operator()(msg::Copied& m) { return copied(s, std::move(m)); }
    Cmd operator()(msg::Link_Open&) {
        // The address is taken out and cleared, so a second Link_Open finds nothing to open.
        std::string uri = std::move(s.link_asked);
        s.link_asked.clear();
        return uri.empty() ? Cmd{} : veska::open_url<Msg>(std::move(uri));
    }
    Cmd operator()(msg::Link_Ask_Done&) {
        s.link_asked.clear();
        return {};
    }
    Cmd operator()(msg::Pick&) {
        return veska::open_files<Msg>(veska::handler_fn(files_picked), "Open a PDF", false, false,
                                      {{"PDF documents", {"*.pdf", "*.PDF"}}, {"All files", {"*"}}});
    }
    Cmd operator()(msg::Picked& m) {
        if (!m.files.ok || m.files.paths.empty()) return {};
        return open_next(m.files.paths.front());
    }
    Cmd operator()(msg::Password_Try&) { return password_try(s); }
    Cmd operator()(msg::Password_Cancel&) {
        password_cancel(s);
        return {};
    }
    Cmd operator()(msg::Wheel& m) {
        if (!s.doc) return {};
        if (m.ctrl) {
            // One notch (48 units) zooms by 1.1, about the pointer.
            const float notches = -m.delta[1] / 48;
            if (notches == 0) return {};
            // The power makes notches multiply: a delta of -96 is two notches and zooms by 1.21,
            // and two notches back undo it.
            set_scale(s, s.shown_scale * std::pow(1.1f, notches), m.pos);
        } else {
            s.hold_page = -1;  // the reader's own scrolling ends a jump still held
            s.offset[0] += m.delta[0];
            s.offset[1] += m.delta[1];
            clamp_offset(s);
        }
        return draw_wanted(s);
    }
    Cmd operator()(msg::Zoom_Step& m) {
        if (!s.doc) return {};
        // A factor of 0 means a scale of 1; other factors multiply the scale now shown. The top
        // centre of the view is the point held.
        set_scale(s, m.factor == 0 ? 1 : s.shown_scale * m.factor, {s.view_w / 2, 0});
        return draw_wanted(s);
    }
    Cmd operator()(msg::Zoom_Rule& m) {
        if (!s.doc) return {};
        // Laid out once before the scale is read, so that from is the scale of the present window,
        // and again below under the new rule.
        lay_out(s);
        const float from = s.shown_scale;
        s.zoom = m.rule;
        lay_out(s);
        keep_place(s, from, s.view_w, {s.view_w / 2, 0});
        return draw_wanted(s);
    }
    // A step of 1 or -1 is a line. Larger steps are halved into views, so 2 is one view down and
    // -2 one up: in a view 800 high that moves 752. The floor of 48 keeps a very low view moving.
    Cmd operator()(msg::Key_Scroll& m) {
        if (!s.doc) return {};
        s.hold_page = -1;
        // A line is 48 units; a view keeps 48 of the last one in sight.
        s.offset[1] += m.step == 1 || m.step == -1 ? float(m.step) * 48 : float(m.step / 2) * std::max(s.view_h - 48, 48.0f);
        clamp_offset(s);
        return draw_wanted(s);
    }
    Cmd operator()(msg::View_Moved&) {
        if (!s.doc) return {};
        clamp_offset(s);
        return draw_wanted(s);
    }
    Cmd operator()(msg::Toast_Done& m) {
        // Removed by id rather than position, because toasts can go in a different order from the
        // one they came in.
        std::erase_if(s.toasts, [&](const Toast& t) { return t.id == m.id; });
        return {};
    }
};

}  // namespace

// Reads a page number typed by hand, with blanks around it allowed: " 12 " is 12 and "0x10" is 16.
// Empty text, "12a" and "+5" give nothing. "-3" is read as -3, so the caller has to check the
// range.
std::optional<long> page_number(std::string_view typed) {
    const auto first = typed.find_first_not_of(" \t\n\r\f\v");
    if (first == std::string_view::npos) return std::nullopt;
    typed = typed.substr(first, typed.find_last_not_of(" \t\n\r\f\v") - first + 1);
    int base = 10;
    // Something must follow the prefix. A bare "0x" stays decimal, where reading stops at the x
    // and the text is refused below.
    if (typed.size() > 2 && typed[0] == '0' && (typed[1] == 'x' || typed[1] == 'X')) typed.remove_prefix(2), base = 16;
    long n = 0;
    const auto [end, err] = std::from_chars(typed.data(), typed.data() + typed.size(), n, base);
    // The error covers text without digits and numbers too large for a long; the end check covers
    // digits with something after them.
    if (err != std::errc{} || end != typed.data() + typed.size()) return std::nullopt;
    return n;
}

Cmd update(State& s, Msg m) {
    // Noted before the message is handled, so that a move of the page shows whichever handler
    // caused it.
    const int page = s.page;
    Cmd c = std::visit(Step{s}, static_cast<Msg_Variant&>(m));
    // The Pages tab keeps the current page's thumbnail in sight as the column moves.
    if (s.page == page) return c;  // returned as itself: a job's data may be moved, never copied
    return veska::batch<Msg>(std::move(c), thumbs_follow(s));
}

}  // namespace veska_documents
