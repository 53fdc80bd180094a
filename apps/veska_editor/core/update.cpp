// The one place where the editor's state changes: each message goes to its arm.
#include <algorithm>
#include <concepts>
#include <format>

#include "apps/veska_editor/core/state.hpp"
#include "apps/veskatheme/veskatheme.hpp"

namespace veska_editor {

namespace {

// Takes one message at a time, picks the arm by the type the message holds, changes the State in
// place and returns a Cmd for work that goes on afterwards. Short changes are made in the arm
// itself; larger ones are handed to functions that get the same State. Families of related
// messages are matched by the concepts below and passed on whole. Delayed work comes back as
// messages carrying a generation or a version, so that a tick overtaken by a later edit can be
// told and dropped. Arms joins the lambdas into one overload set, and std::visit won't compile if
// a message type has no arm.
template <class... F>
struct Arms : F... {
    using F::operator()...;
};

// std::visit needs the same return type from every arm, so an arm that starts no work returns this
// empty Cmd.
Cmd nothing() {
    return {};
}

// Call it after s.active is set, since doc_active and the search refresh go by the tab that is
// current by then. With no active document only the focus request is skipped; the search is
// refreshed all the same.
void tab_changed(State& s) {
    if (Doc* d = doc_active(s)) d->view_request.focus = true;
    find_refresh(s);
}

// These lists match exact types. A message put in two of them would make the call in update
// ambiguous, while one that also has a plain arm of its own would go to that arm without any
// warning, since a non-template overload wins over a template.
template <class T>
concept Find_Msg = std::same_as<T, msg::Find_Open> || std::same_as<T, msg::Find_Close> ||
                   std::same_as<T, msg::Find_Changed> || std::same_as<T, msg::Find_Step> ||
                   std::same_as<T, msg::Find_Key> || std::same_as<T, msg::Find_Case> ||
                   std::same_as<T, msg::Find_Whole> || std::same_as<T, msg::Replace_One> ||
                   std::same_as<T, msg::Replace_All>;
// Spelling, style and copying messages share one handler with the context ones. The arm passes the
// whole message on, not the matched alternative, so a type added here must also be told apart in
// ctx_update.
template <class T>
concept Ctx_Msg = std::same_as<T, msg::Ctx_Open> || std::same_as<T, msg::Ctx_Close> ||
                  std::same_as<T, msg::Ctx_Action> || std::same_as<T, msg::Spell_Fix> ||
                  std::same_as<T, msg::Spell_Add> || std::same_as<T, msg::Copy_Formatted> ||
                  std::same_as<T, msg::Style_Loaded> || std::same_as<T, msg::Style_Toggle> ||
                  std::same_as<T, msg::Style_Ignore> || std::same_as<T, msg::Style_Fix>;

// A new link message has to be listed here, or be given an arm of its own, before update compiles;
// links_update then has to handle it.
template <class T>
concept Link_Msg = std::same_as<T, msg::Link_Open> || std::same_as<T, msg::Link_Open_At> ||
                   std::same_as<T, msg::Link_Confirm> || std::same_as<T, msg::Link_Ask> ||
                   std::same_as<T, msg::Link_Filter> || std::same_as<T, msg::Link_Submit> ||
                   std::same_as<T, msg::Link_Choose>;
// Card_Session is left out on purpose of matching: it has its own arm in update, which changes a
// setting and closes the session panel directly.
template <class T>
concept Card_Msg = std::same_as<T, msg::Card_Open> || std::same_as<T, msg::Card_Status> ||
                   std::same_as<T, msg::Card_Save>;
// Covers the answers to the project questions as well as the requests that raise them, so both
// ends of such an exchange reach project_update.
template <class T>
concept Project_Msg =
    std::same_as<T, msg::Project_Opened> || std::same_as<T, msg::Project_Listed> ||
    std::same_as<T, msg::Project_Pick> || std::same_as<T, msg::Project_New> || std::same_as<T, msg::Project_Ask> ||
    std::same_as<T, msg::Project_Close> || std::same_as<T, msg::Project_Changed> ||
    std::same_as<T, msg::Project_Menu> || std::same_as<T, msg::Project_Menu_Close> ||
    std::same_as<T, msg::Project_Move> || std::same_as<T, msg::Project_Rename_Ask> ||
    std::same_as<T, msg::Project_Rename_Do> || std::same_as<T, msg::Project_Delete_Ask> ||
    std::same_as<T, msg::Project_Delete_Do> || std::same_as<T, msg::Project_Answer_No> ||
    std::same_as<T, msg::Project_Export> || std::same_as<T, msg::Project_Export_To> ||
    std::same_as<T, msg::Project_Exported>;

// Carries out a toast's action and takes the toast away, so the same toast can't be acted on
// twice. An id that is no longer in the list, such as from a second click, does nothing.
Cmd toast_action(State& s, std::int64_t id) {
    auto it = std::ranges::find_if(s.toasts, [&](const Toast& t) { return t.id == id; });
    if (it == s.toasts.end()) return nothing();
    // The fields are copied before toast_remove, because removing an element from the list can
    // leave the iterator dangling.
    const Toast_Act act = it->act;
    const std::int64_t doc = it->doc;
    std::string path = it->path;
    toast_remove(s, id);
    switch (act) {
        // The toast holds an id and not a pointer, as its document may have been closed while the
        // toast was showing; then nothing is saved.
        case Toast_Act::Save_As:
            if (Doc* d = doc_find(s, doc)) return save_as_ask(s, *d);
            return nothing();
        // This toast and the next one are made by opened with document 0 and the file's path, so
        // only the path counts here, and an empty one starts nothing.
        case Toast_Act::Open_Elsewhere:
            if (!path.empty()) return run_detached({"soffice", path});
            return nothing();
        case Toast_Act::Open_In_Books:
            if (!path.empty()) return run_detached({"tanvo-books", path});
            return nothing();
        case Toast_Act::None:
            break;
    }
    return nothing();
}

}  // namespace

// Schedules the two pieces of work that wait for a pause in typing. Nothing is cancelled: every
// edit sends new ticks, and the arms in update ignore those that a later edit has outdated.
Cmd edited_cmd(Doc& d) {
    // A text saved empty that an edit empties again (the letters typed into a new document
    // taken back) loses its mark of changes with that edit, so the window's title changes with
    // its text, as the typing's own news, not alone at the pause; others are compared then.
    if (d.saved_print.size == 0 && d.document.blocks.size() == 1 && d.document.blocks[0].text.empty())
        doc_back_to_saved(d);
    // Raised before the tick is built, so the tick carries the new number. If two quick edits
    // raise it to 5 and then 6, the tick with 5 finds 6 in the document and is dropped; only the
    // one with 6 counts.
    ++d.count_gen;
    return veska::batch(
        veska::delay<Msg>(count_delay_ms, Msg{msg::Count_Tick{d.id, d.count_gen}}),
        veska::delay<Msg>(recovery_delay_ms, Msg{msg::Recovery_Tick{d.id, std::int64_t(d.document.version)}}));
}

// The message is taken by value, so the arms may move strings out of it, as the ones for a chosen
// path do. The State must outlive the call only; the arms' captures by reference end with the
// visit.
Cmd update(State& s, Msg m) {
    // Comes ahead of the message's arm, so a document retired while this message is handled, as
    // opened does with a lone blank tab, isn't reached before the next update.
    retired_free(s);
    return std::visit(Arms{
                          [&](msg::New_Doc&) {
                              doc_add(s, "", "", Mode::Text);
                              return nothing();
                          },
                          [&](msg::Open_Ask&) { return open_ask(s); },
                          [&](msg::Open_Chosen& o) { return open_paths(s, o.paths); },
                          [&](msg::Open_Path& o) { return open_path(s, o.path, o.quiet); },
                          [&](msg::Opened& o) { return opened(s, o); },
                          [&](msg::Legacy_Answer& o) { return legacy_answer(s, o.open); },
                          [&](msg::Edited& e) {
                              // The tab may have been closed since the message was sent, so a
                              // document is looked up by id and a failed lookup is no error.
                              Doc* d = doc_find(s, e.id);
                              if (!d) return nothing();
                              // Both helpers run before edited_cmd, which puts the document's
                              // version into Recovery_Tick. If they changed the text after it, the
                              // tick would carry an old version and be dropped.
                              smart_after_edit(s, *d);
                              links_after_edit(s, *d);
                              return edited_cmd(*d);
                          },
                          [&](msg::Session_Open& o) {
                              s.session_open = o.open;
                              return nothing();
                          },
                          [&](msg::Card_Session& o) {
                              // A target below 0 becomes 0 and one above session_target_max
                              // becomes that maximum, so the saved setting is always within range.
                              s.settings.session_target = std::clamp<std::int64_t>(o.words, 0, session_target_max);
                              s.session_open = false;
                              look_save(s);
                              return nothing();
                          },
                          [&](msg::Smart_Toggle&) {
                              s.settings.smart_off = !s.settings.smart_off;
                              look_save(s);
                              return nothing();
                          },
                          [&]<Link_Msg T>(T&) { return links_update(s, m); },
                          [&]<Project_Msg T>(T&) { return project_update(s, m); },
                          [&]<Card_Msg T>(T&) { return card_update(s, m); },
                          [&](msg::Outline_Toggle&) {
                              s.outline_shown = !s.outline_shown;
                              return nothing();
                          },
                          [&](msg::Outline_Jump& o) {
                              // Walks by index instead of using doc_find because s.active needs
                              // the position. An unknown id leaves the active tab as it was.
                              for (std::size_t i = 0; i < s.docs.size(); ++i) {
                                  Doc& d = *s.docs[i];
                                  if (d.id != o.id) continue;
                                  s.active = std::int64_t(i);
                                  // Offset 0 is the start of the block. Anchor and caret share it,
                                  // so the jump selects no text.
                                  const veska::Pos at{o.block, 0};
                                  d.view_request = View_Request{
                                      .pending = true, .anchor = at, .caret = at, .at = veska::Reveal_At::Center};
                                  break;
                              }
                              return nothing();
                          },
                          [&](msg::Count_Tick& t) {
                              Doc* d = doc_find(s, t.id);
                              // Only the tick of the latest count_gen goes through, whether an
                              // edit or a freshly loaded document sent it.
                              if (!d || t.gen != d->count_gen) return nothing();
                              // The flag is false when load_one has already counted the text on
                              // its job thread; counting a big file again here would hold up the
                              // loop for nothing.
                              if (t.count) count_document(d->document, d->words, d->chars);
                              // The search is run again only if it is open, belongs to this
                              // document, was made for an older version and the document is in the
                              // active tab.
                              if (s.find_open && s.find_doc == d->id && s.find_version != d->document.version &&
                                  doc_active(s) == d)
                                  find_refresh(s);
                              // Runs even when the count is skipped, which is why opened sends a
                              // tick for documents that already have their counts.
                              prose_refresh(s, *d);
                              return nothing();
                          },
                          [&](msg::Recovery_Tick& t) {
                              Doc* d = doc_find(s, t.id);
                              // A tick sent at version 12 is dropped if the document is at 13 by
                              // now: the later edit sent its own.
                              if (!d || std::uint64_t(t.version) != d->document.version) return nothing();
                              // Tested first, so a text that is back to what was saved gets
                              // neither an autosave nor a recovery copy, and the old copy is
                              // dropped.
                              if (doc_back_to_saved(*d)) {
                                  recovery_drop(*d);
                                  return nothing();
                              }
                              // With autosave allowed the text goes to the document's own file;
                              // the recovery copy is written only otherwise.
                              if (autosave_ok(s, *d)) return save_job(*d, d->path, true);
                              return recovery_write(*d);
                          },
                          [&](msg::Save& o) { return save_msg(s, o.id); },
                          [&](msg::Save_As& o) { return save_as_msg(s, o.id); },
                          [&](msg::Save_As_Chosen& o) { return save_as_chosen(s, std::move(o.path)); },
                          [&](msg::Saved& o) { return saved(s, o); },
                          [&](msg::Utf8_Answer& o) { return utf8_answer(s, o.save); },
                          [&](msg::Tab_Select& t) {
                              // An index out of range leaves the active tab alone, but the focus
                              // and the search are still refreshed.
                              if (t.index >= 0 && t.index < std::int64_t(s.docs.size())) s.active = t.index;
                              tab_changed(s);
                              return nothing();
                          },
                          [&](msg::Tab_Step& t) {
                              const auto n = std::int64_t(s.docs.size());
                              // Wraps at both ends. The remainder of a negative number is negative
                              // in C++, hence the added n: with 3 tabs, going -1 from tab 0 gives
                              // -1, then 2, the last tab. The test for n > 0 also avoids a
                              // division by zero.
                              if (n > 0) s.active = ((s.active + t.by) % n + n) % n;
                              tab_changed(s);
                              return nothing();
                          },
                          [&](msg::Tab_Close& t) { return tab_close(s, t.id); },
                          [&](msg::Close_Requested&) { return close_requested(s); },
                          [&](msg::Close_Answer& o) { return close_answer(s, o.kind); },
                          [&](msg::Recent_Open& o) { return recent_open(s, o.index); },
                          [&](msg::Restore_Answer& o) { return restore(s, o.restore); },
                          [&](msg::Autosave_Toggle&) { return autosave_toggle(s); },
                          [&](msg::Probed& o) {
                              // A failed probe keeps the old values. Stamp and print are set
                              // together because opened compares both to tell whether a reload
                              // brings anything new.
                              if (Doc* d = doc_find(s, o.id); d && o.ok) {
                                  d->format = o.format;
                                  d->stamp = o.stamp;
                                  d->file_print = o.print;
                              }
                              return nothing();
                          },
                          [&](msg::Restore_Later&) {
                              s.recovered.clear();
                              return nothing();
                          },
                          [&](msg::Disk_Changed& o) { return disk_changed(s, o.id); },
                          [&](msg::Disk_Checked& o) { return disk_checked(s, o); },
                          [&](msg::Empty_Look& o) { return empty_look(s, o); },
                          [&](msg::Reload& o) { return reload_msg(s, o.id); },
                          [&](msg::Reload_Answer& o) { return reload_answer(s, o.reload); },
                          [&](msg::Keep_Mine& o) { return keep_mine(s, o.id); },
                          [&](msg::Set_Mode& o) {
                              if (Doc* d = doc_find(s, o.id)) {
                                  // Set before prose_refresh, so that the refresh sees the new
                                  // mode.
                                  d->mode = o.mode;
                                  prose_refresh(s, *d);
                              }
                              return nothing();
                          },
                          [&](msg::More_Open& o) {
                              s.more_open = o.open;
                              return nothing();
                          },
                          [&](msg::Toast_Done& o) {
                              toast_remove(s, o.id);
                              return nothing();
                          },
                          [&](msg::Toast_Action& o) { return toast_action(s, o.id); },
                          [&](msg::Dropped& o) { return open_paths(s, o.paths); },
                          [&](msg::Appearance_Changed&) {
                              veska::Theme t = veskatheme::tanvo_theme();
                              // A theme with the same name is not replaced. The name is copied
                              // before the move, as t.name can't be relied on afterwards.
                              if (t.name != s.theme_desc) {
                                  s.theme_desc = t.name;
                                  s.theme = std::move(t);
                              }
                              return nothing();
                          },
                          [&](msg::Region_Changed&) { return region_changed(s); },
                          [&](msg::Spell_Loaded& o) { return spell_loaded(s, o); },
                          [&]<Ctx_Msg T>(T&) { return ctx_update(s, m); },
                          [&](msg::Format& o) {
                              Doc* d = doc_find(s, o.id);
                              // Formatting applies only to Markdown that can be edited; otherwise
                              // the request is dropped silently.
                              if (d && d->mode == Mode::Markdown && !d->readonly) {
                                  // The action is only noted here, not applied to the text. There
                                  // is a single slot, so a second action arriving before the first
                                  // is taken replaces it.
                                  d->pending_format = o.action;
                                  d->pending_format_set = true;
                              }
                              return nothing();
                          },
                          [&]<Find_Msg T>(T&) { return find_update(s, m); },
                          [&](msg::Export_Ask& o) { return export_ask(s, o.id, o.kind); },
                          [&](msg::Export_To& o) { return export_to(s, std::move(o.path)); },
                          [&](msg::Exported& o) {
                              exported(s, o);
                              return nothing();
                          },
                          [&](msg::Focus_Toggle& o) { return focus_toggle(s, o.on); },
                          [&](msg::Fade_Set& o) {
                              // look_save gets only the state, so the new value must be in
                              // s.settings before the call; the same goes for the width below.
                              s.settings.focus_fade = o.fade;
                              look_save(s);
                              return nothing();
                          },
                          [&](msg::Width_Set& o) {
                              s.settings.focus_width = o.width;
                              look_save(s);
                              return nothing();
                          },
                          [&](msg::Text_Zoom& o) {
                              text_zoom(s, o.step);
                              return nothing();
                          },
                          [&](msg::Text_Wheel& o) {
                              text_wheel(s, o.travel);
                              return nothing();
                          },
                          [&](msg::Look_Size_Pick& o) {
                              look_size_pick(s, o.index);
                              return nothing();
                          },
                          [&](msg::Look_Set& o) {
                              look_set(s, o);
                              return nothing();
                          },
                          [&](msg::Look_Pick& o) {
                              s.look_open = o.open;
                              return nothing();
                          },
                          [&](msg::Bus_Open& o) { return bus_open(s, o); },
                      },
                      static_cast<Msg_Variant&>(m));
}

}  // namespace veska_editor
