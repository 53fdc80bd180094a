// The dialog host: one dialog at a time per window, chosen by a fixed priority, and the
// two transfer questions: a paste's or drop's name clash, and a transfer's error.
#include <algorithm>
#include <format>

#include "apps/fsx/fsx.hpp"
#include "apps/veska_files/openwith/openwith.hpp"
#include "apps/veska_files/palette/palette.hpp"
#include "apps/veska_files/paths/paths.hpp"
#include "apps/veska_files/props/props.hpp"
#include "apps/veska_files/view/view.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widget_text_input.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_files {

namespace {

// Shows at most one dialog in the current window and turns its buttons into messages.
// active_dialog returns the number of the dialog that is due, and dialogs passes each dialog
// whether that number is its own, so closed dialogs are called too, with false. The words of the
// delete, clash and error questions are built separately from the window or from the asking job's
// view. The numbers are identities, also added to the keys of the dialogs drawn here; they must
// stay distinct, and priority comes from the order of tests in active_dialog, not from their size.
constexpr int delete_dialog = 1, hide_dialog = 2, conflict_dialog = 3, error_dialog = 4, password_dialog = 5,
              run_dialog_id = 9, open_with_dialog_id = 10, props_dialog_id = 11, bulk_dialog_id = 13,
              compress_dialog_id = 14, quick_look_dialog_id = 15, palette_dialog_id = 16,
              settings_dialog_id = 17, unlock_dialog_id = 18,
              connect_dialog_id = 19, creds_dialog_id = 20, versions_dialog_id = 12;

// Both the id and the asking flag must match, so a job that has gone or has already been answered
// gives null. The pointer leads into s.job_views and is good only until that vector changes.
const Job_View* asking_view(const State& s) {
    for (const Job_View& v : s.job_views)
        if (v.id == s.err_job && v.asking) return &v;
    return nullptr;
}

// The same search for the password question, with its own job id and flag, so one job's error and
// another's password can be pending together.
const Job_View* password_view(const State& s) {
    for (const Job_View& v : s.job_views)
        if (v.id == s.pass_job && v.pass_asking) return &v;
    return nullptr;
}

// The typed text is not taken from the event, because the field edits s.arc_password directly. The
// message only causes a new drawing, in which the Extract button's disabled state is worked out
// again.
Msg password_typed(const veska::Ev<std::string_view>&) {
    return Msg(msg::Compress_Typed{});
}
// Submitting from the field sends the same message as the Extract button; the password itself
// stays in s.arc_password.
Msg password_submit(const veska::Ev<std::string_view>&) {
    return Msg(msg::Arc_Pass_Ans{true});
}

// Gives the word for the title in error_words, as in "Couldn't extract “photos.zip”". An operation
// without a case of its own reads as "copy".
std::string_view verb(FS_Op op) {
    switch (op) {
        case FS_Op::Move: return "move";
        case FS_Op::Extract: return "extract";
        case FS_Op::Compress: return "add";
        case FS_Op::Backup: return "restore";
        default: return "copy";
    }
}

veska::Msg_Box msg_box(Msg m) {
    return veska::box_msg(std::move(m));
}

// Covers the answers that can always be pressed. Delete and Extract need a disabled state, so they
// call veska::button themselves.
void answer(veska::Ui& ui, std::string_view label, Msg m, veska::Button_Variant v, std::uint64_t key,
            bool is_default = false) {
    veska::button(ui, label, msg_box(std::move(m)), {.variant = v, .is_default = is_default, .key = key});
}

// Leaves its column open: the caller adds the row of answers inside it and must end the column as
// well. That is why the clash and error dialogs finish with three ends, for the row, this column
// and the dialog. A one-line caption is cut in the middle, which keeps both the start and the end
// of a path readable.
void body(veska::Ui& ui, const Question_Words& w, std::uint64_t key, bool one_line_caption) {
    veska::column(ui, {.gap = veska::Space_Token::md, .align = veska::Align::Stretch}, key);
    veska::text(ui, w.body, {.key = 1});
    veska::text(ui, w.caption,
                {.role = veska::Text_Role::Caption,
                 .muted = true,
                 .nowrap = one_line_caption,
                 .ellipsis = one_line_caption ? veska::Ellipsis::Middle : veska::Ellipsis::None,
                 .key = 2});
}

// A job's questions are asked in the window it was started from, the other windows going on
// working; in the first window once that one has closed.
bool asks_here(const State& s, std::int64_t job) {
    const auto it = s.job_windows.find(job);
    const std::int64_t from = it == s.job_windows.end() ? 0 : it->second;
    // If the starting window is still there, only that window says yes. With windows 1 and 3 and a
    // job from 3, the question shows in 3; once 3 has closed, the line below hands it to the first
    // window in the list. A job without a recorded window counts as coming from 0.
    if (std::ranges::any_of(s.windows, [&](const auto& w) { return w->id == from; })) return s.win->id == from;
    return s.windows.empty() || s.win == s.windows.front().get();
}

}  // namespace

// The first test that holds wins, so moving a line changes which dialog covers which. A dialog
// that loses keeps its flag and appears once those before it are answered. Most flags belong to
// the window; the job questions and the network dialogs live in the shared state and need an extra
// test that this is their window. 0 means that no dialog is open.
int active_dialog(const State& s) {
    const Window& w = *s.win;
    if (w.delete_ask) return delete_dialog;
    if (w.hide_ask) return hide_dialog;
    if (w.conflict_open) return conflict_dialog;
    // A negative err_job or pass_job means that no job is waiting for that answer.
    if (s.err_job >= 0 && asks_here(s, s.err_job)) return error_dialog;
    if (s.pass_job >= 0 && asks_here(s, s.pass_job)) return password_dialog;
    if (!w.run_queue.empty()) return run_dialog_id;
    if (w.ow_open) return open_with_dialog_id;
    if (w.props_open) return props_dialog_id;
    if (w.bulk_open) return bulk_dialog_id;
    if (w.compress_open) return compress_dialog_id;
    if (w.ql_open) return quick_look_dialog_id;
    if (w.commands_open) return palette_dialog_id;
    if (w.settings_open) return settings_dialog_id;
    if (w.unlock_open) return unlock_dialog_id;
    // Credentials are tested before the connect dialog, so when both are open the request for them
    // shows first and the connect dialog returns afterwards.
    if (s.net_creds_open && w.id == s.net_win) return creds_dialog_id;
    if (s.net_connect_open && w.id == s.net_win) return connect_dialog_id;
    if (w.ov.open) return versions_dialog_id;
    return 0;
}

// One clash is named, several are counted against the whole transfer: 2 clashes among 5 sources
// being copied read "2 of the 5 items you're copying are already in" the target folder. Any
// operation other than Copy is worded as moving.
Question_Words conflict_words(const State& s) {
    const Window& w = *s.win;
    const std::string_view doing = w.conflict_op == FS_Op::Copy ? "copying" : "moving";
    const std::string place = folder_label(w.conflict_dst, s.home, s.bin_files);
    Question_Words q{.title = "Replace or keep both?"};
    q.body = w.conflict_n == 1
                 ? std::format("\u201c{}\u201d is already in {}. Replace it with the one you're {}, or keep both?",
                               w.conflict_first, place, doing)
                 : std::format("{} of the {} items you're {} are already in {}. Replace them, skip them, or keep both?",
                               w.conflict_n, w.conflict_srcs.size(), doing, place);
    q.caption = std::format("Keep both gives the new {} a \u201c(copy)\u201d name. Replacing can't be undone.",
                            w.conflict_n == 1 ? "one" : "ones");
    return q;
}

// Chooses between three questions: emptying the bin, deleting on a drive without a bin, and an
// ordinary permanent delete. A delete_bin_count of 1 or more takes precedence over delete_no_bin
// in both the title and the body.
Question_Words delete_words(const State& s) {
    const Window& w = *s.win;
    const std::size_t n = w.delete_paths.size();
    // An empty path is shown as "." so that the quotes are never left with nothing between them.
    // With no paths the words say "nothing", and the Delete button is disabled to match.
    std::string what = n == 0   ? std::string("nothing")
                       : n == 1 ? "\u201c" + (w.delete_paths[0].empty() ? std::string(".") : fsx::base_of(w.delete_paths[0])) +
                                      "\u201d"
                                : std::format("these {} items", n);
    // For the bin the count replaces whatever the paths gave: 12 reads "all 12 items in the
    // Rubbish Bin".
    if (w.delete_bin_count >= 1)
        what = std::format("all {} item{} in the Rubbish Bin", w.delete_bin_count, w.delete_bin_count == 1 ? "" : "s");
    Question_Words q{.title = w.delete_bin_count >= 1 ? "Empty the Rubbish Bin?"
                              : w.delete_no_bin       ? "This drive has no Rubbish Bin"
                                                      : "Delete permanently?"};
    // Without a bin and with three paths this reads "They can't go to a Rubbish Bin on this drive.
    // Delete these 3 items permanently instead?"
    q.body = w.delete_no_bin && w.delete_bin_count < 1
                 ? std::format("{} can't go to a Rubbish Bin on this drive. Delete {} permanently instead? This "
                               "can't be undone.",
                               n == 1 ? "It" : "They", what)
                 : std::format("Delete {} permanently? This can't be undone.", what);
    return q;
}

// With no asking job all the words are empty, and dialogs uses the empty title as the sign to keep
// the error dialog shut. The full stop is added here, so ask_error is expected without one.
Question_Words error_words(const State& s) {
    const Job_View* v = asking_view(s);
    if (!v) return {};
    return {.title = std::format("Couldn't {} \u201c{}\u201d", verb(v->op), fsx::base_of(v->ask_path)),
            .body = v->ask_error + ".",
            .caption = "In " + fsx::parent_of(v->ask_path)};
}

void dialogs(State& s, veska::Ui& ui) {
    // Worked out once, so that all the calls below agree on which dialog is open.
    const int open = active_dialog(s);
    constexpr std::uint64_t base = 0xD1A1'0000'0000ull;
    // The title is passed even while the dialog is shut, so the words are built only when the
    // question is pending and are empty otherwise. The clash question below does the same.
    const Question_Words del = s.win->delete_ask ? delete_words(s) : Question_Words{};
    if (veska::dialog(ui, open == delete_dialog, msg_box(Msg(msg::Delete_Cancel{})), del.title,
                      {.width = 470, .key = base + delete_dialog})) {
        veska::column(ui, {.gap = veska::Space_Token::md, .align = veska::Align::Stretch}, 1);
        veska::text(ui, del.body, {.key = 1});
        veska::end(ui);
        veska::row(ui, {.gap = veska::Space_Token::sm, .justify = veska::Justify::End}, 3);
        // Cancel is the default answer here, so that accepting the dialog without choosing doesn't
        // delete anything.
        answer(ui, "Cancel", Msg(msg::Delete_Cancel{}), veska::Button_Variant::Ghost, 1, true);
        // delete_paths must be filled for emptying the bin too: a bin count alone leaves this
        // button disabled.
        veska::button(ui, "Delete", msg_box(Msg(msg::Delete_Confirm{})),
                      {.variant = veska::Button_Variant::Danger, .disabled = s.win->delete_paths.empty(), .key = 2});
        veska::end(ui);
        veska::end(ui);
    }
    if (veska::dialog(ui, open == hide_dialog, msg_box(Msg(msg::Hide_Rename_Cancel{})),
                      s.win->hide_ask ? "Hide \u201c" + s.win->hide_new + "\u201d?" : std::string(),
                      {.width = 470, .key = base + hide_dialog})) {
        veska::column(ui, {.gap = veska::Space_Token::md, .align = veska::Align::Stretch}, 1);
        veska::text(ui,
                    "A name starting with a dot hides an item, so \u201c" + s.win->hide_old +
                        "\u201d won't show here any more. Show Hidden Files (Ctrl+H) shows it again.",
                    {.key = 1});
        veska::end(ui);
        veska::row(ui, {.gap = veska::Space_Token::sm, .justify = veska::Justify::End}, 3);
        answer(ui, "Keep the Old Name", Msg(msg::Hide_Rename_Cancel{}), veska::Button_Variant::Ghost, 1);
        answer(ui, "Hide It", Msg(msg::Hide_Rename_Confirm{}), veska::Button_Variant::Primary, 2, true);
        veska::end(ui);
        veska::end(ui);
    }
    const Question_Words clash = s.win->conflict_open ? conflict_words(s) : Question_Words{};
    if (veska::dialog(ui, open == conflict_dialog, msg_box(Msg(msg::Conflict_Cancel{})), clash.title,
                      {.width = 470, .key = base + conflict_dialog})) {
        body(ui, clash, 1, false);
        veska::row(ui, {.gap = veska::Space_Token::sm, .justify = veska::Justify::End}, 3);
        answer(ui, "Cancel", Msg(msg::Conflict_Cancel{}), veska::Button_Variant::Ghost, 1);
        answer(ui, "Skip", Msg(msg::Conflict_Resolve{Conflict_Policy::Skip}), veska::Button_Variant::Outline, 2);
        answer(ui, "Replace", Msg(msg::Conflict_Resolve{Conflict_Policy::Replace}), veska::Button_Variant::Danger, 3);
        // Keep both is the default because it is the answer that goes on with the transfer without
        // overwriting or leaving out a clashing item.
        answer(ui, "Keep both", Msg(msg::Conflict_Resolve{Conflict_Policy::Keep_Both}),
               veska::Button_Variant::Primary, 4, true);
        veska::end(ui);
        veska::end(ui);
        veska::end(ui);
    }
    const Job_View* pass = password_view(s);
    // The test of pass matters as much as the number: active_dialog looks only at pass_job, while
    // password_view may find no asking job, and the body below dereferences the pointer.
    if (veska::dialog(ui, open == password_dialog && pass, msg_box(Msg(msg::Arc_Pass_Ans{false})), "Password needed",
                      {.width = 440, .key = base + password_dialog})) {
        const std::string name = pass->pass_archive.empty() ? std::string(".") : fsx::base_of(pass->pass_archive);
        veska::column(ui, {.gap = veska::Space_Token::md, .align = veska::Align::Stretch}, 1);
        // pass_retry tells a first request from a repeat after a password that didn't work.
        veska::text(ui,
                    pass->pass_retry ? std::format("That password didn't open \u201c{}\u201d. Try again?", name)
                                     : std::format("\u201c{}\u201d is locked. Type its password to extract it.", name),
                    {.key = 1});
        // The field works on s.arc_password through the pointer, so the text lasts from one
        // drawing to the next and the Extract button below reads the same text. Cancelling in the
        // field sends the same refusal as the Cancel button.
        veska::text_input(ui, {.value = &s.arc_password,
                               .placeholder = "Password",
                               .on_change = veska::handler_fn(password_typed),
                               .on_submit = veska::handler_fn(password_submit),
                               .password = true,
                               .on_cancel = msg_box(Msg(msg::Arc_Pass_Ans{false})),
                               .focus = true,
                               .key = 2});
        veska::end(ui);
        veska::row(ui, {.gap = veska::Space_Token::sm, .justify = veska::Justify::End}, 3);
        answer(ui, "Cancel", Msg(msg::Arc_Pass_Ans{false}), veska::Button_Variant::Ghost, 1);
        veska::button(ui, "Extract", msg_box(Msg(msg::Arc_Pass_Ans{true})),
                      {.variant = veska::Button_Variant::Primary,
                       .disabled = veska::text_view(s.arc_password).empty(),
                       .is_default = true,
                       .key = 2});
        veska::end(ui);
        veska::end(ui);
    }
    // These are called on each drawing, open or not, and at most one of them receives true, since
    // their numbers differ.
    run_dialog(s, ui, open == run_dialog_id);
    open_with_dialog(s, ui, open == open_with_dialog_id);
    props_dialog(s, ui, open == props_dialog_id);
    bulk_dialog(s, ui, open == bulk_dialog_id);
    compress_dialog(s, ui, open == compress_dialog_id);
    quick_look_dialog(s, ui, open == quick_look_dialog_id);
    palette_dialog(s, ui, open == palette_dialog_id);
    settings_dialog(s, ui, open == settings_dialog_id);
    unlock_dialog(s, ui, open == unlock_dialog_id);
    connect_dialog(s, ui, open == connect_dialog_id);
    creds_dialog(s, ui, open == creds_dialog_id);
    versions_dialog(s, ui, open == versions_dialog_id);
    const Question_Words err = error_words(s);
    // Closing the dialog counts as Skip rather than Stop, so dismissing the question passes over
    // one item and doesn't cancel the transfer.
    if (veska::dialog(ui, open == error_dialog && !err.title.empty(), msg_box(Msg(msg::Job_Err_Ans{Err_Decision::Skip})),
                      err.title, {.width = 470, .key = base + error_dialog})) {
        // The caption is the path of the parent folder, which can be long, so it is held to one
        // line.
        body(ui, err, 1, true);
        veska::row(ui, {.gap = veska::Space_Token::sm, .justify = veska::Justify::End}, 3);
        answer(ui, "Stop", Msg(msg::Job_Err_Ans{Err_Decision::Cancel}), veska::Button_Variant::Ghost, 1);
        answer(ui, "Skip", Msg(msg::Job_Err_Ans{Err_Decision::Skip}), veska::Button_Variant::Outline, 2);
        answer(ui, "Skip all", Msg(msg::Job_Err_Ans{Err_Decision::Skip_All}), veska::Button_Variant::Outline, 3);
        answer(ui, "Try again", Msg(msg::Job_Err_Ans{Err_Decision::Retry}), veska::Button_Variant::Primary, 4, true);
        veska::end(ui);
        veska::end(ui);
        veska::end(ui);
    }
}

}  // namespace veska_files
