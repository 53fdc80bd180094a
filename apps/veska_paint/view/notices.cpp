// The window's own dialogs: the safety copies offered at start, the help guides and the
// keyboard-shortcut sheet, and the notice after the graphics card was reset.
#include <cstdio>

#include "apps/veska_paint/view/dialogs.hpp"
#include "veska/tree/containers.hpp"
#include "veska/views/list_row.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_paint {

// The order here is the order of the guides: help_dialog uses the topic as an index into this
// array, and its Next button goes to topic + 1. Moving a page therefore changes which topic number
// opens it. Steps are shown up to the first empty one, and a page with an empty tip, like the
// last, shows no tip line. When a page is added the array's size has to grow with it; a size
// larger than the list would leave blank pages at the end.
const std::array<Help_Page, 11> HELP_PAGES = {{
    {"Erase something from a photo",
     {"Press J for Magic Erase, or choose Magic erase on the bar under the picture.",
      "Point at the thing you want gone: it lights up red. Click it, and it's erased: what was behind it is made up "
      "to fit.",
      "Or draw roughly round it: the thing inside goes.",
      "For a small mark, paint over it instead (the Size slider at the top, or [ and ]).",
      "Not right? Ctrl+Z, then erase one thing at a time, or draw round a little wider."},
     "The first time, Paint offers to download what Magic Erase needs. Without it, painting over still works: it's "
     "filled from what's around it. To do it by hand, use the Clone Stamp (S): hold Alt and click a clean patch "
     "nearby, then paint over the thing."},
    {"Fix a spot, blemish or bit of dust",
     {"Press Shift+J for the Healing Brush.", "Make the brush a little bigger than the spot.",
      "Hold Alt and click clean skin (or surface) close by, with the same texture.", "Paint over the spot.",
      "Let go. Its colour and light are matched to the skin around it."},
     "Short dabs work better than long strokes. Alt + click a fresh clean patch now and then so no pattern repeats."},
    {"Cut something out, or take away the background",
     {"Select the background: press W for the Magic Wand and click it. Shift + click adds more. Lower the Tolerance "
      "at the top if it takes too much.",
      "Or select the thing itself with the Lasso (L), then choose Select \u203a Inverse (Ctrl+Shift+I) so the "
      "background is selected instead.",
      "Press Delete. The background goes, and the checks show where it's see-through.",
      "Ctrl+D lets go of the selection.",
      "File \u203a Export\u2026 (Ctrl+Shift+E), choose PNG and keep Transparent ticked."},
     "JPEG can't be see-through: use PNG or WebP for a cut-out."},
    {"Make a picture smaller or bigger",
     {"Choose Image \u203a Image Size\u2026 (Ctrl+Alt+I).",
      "Type the new width. The height follows, so it keeps its shape.",
      "Leave Resampling on Smooth (Sharper for enlarging, Hard pixels for pixel art).", "Click OK."},
     "Only need it smaller for sharing? Export\u2026 has a Scale setting and leaves your picture as it is."},
    {"Crop a picture",
     {"Press C for the Crop tool.", "Drag round the part to keep. Drag inside the frame to move it.",
      "Want a fixed shape? Choose it from the Ratio buttons at the top (1 : 1, 16 : 9\u2026).",
      "Press Enter to crop, or Escape to leave it."},
     "Crop to Selection in the Image menu crops to whatever's selected."},
    {"Straighten a tilted photo",
     {"Press Ctrl+T for Free Transform.",
      "Drag outside the box to turn it. Hold Shift to turn in 15\u00b0 steps, or type an Angle at the top.",
      "Press Enter.", "Press C and crop off the see-through corners."},
     "Image \u203a Rotate turns the whole picture a quarter turn at a time, and flips it."},
    {"Make it brighter, or change its colours",
     {"Choose Layer \u203a New Adjustment Layer, then Levels (Ctrl+L), Curves (Ctrl+M), Brightness/Contrast or "
      "Hue/Saturation (Ctrl+U).",
      "Change it in the Properties panel on the right while you watch.",
      "Click the eye beside it in Layers to compare before and after."},
     "An adjustment layer never changes your photo underneath: change it or delete it any time. Use more than one "
     "for more."},
    {"Add text",
     {"Press T and click where the words go.",
      "Type them in the Properties panel on the right, and pick the font, size and colour there.",
      "Press V and drag to move them."},
     "To change the words later, pick the text tool and click them."},
    {"Save your work, and share it",
     {"Ctrl+S saves everything, layers and all, to open again later and carry on (an .ora file).",
      "To share it, choose File \u203a Export\u2026 (Ctrl+Shift+E): JPEG for photos, PNG for see-through or sharp "
      "graphics, WebP for the web.",
      "Export makes a copy. Your layered file stays as it is."},
     "Paint keeps a safety copy while you work. If it closes before you've saved, it offers that back next time."},
    {"Cut something out of a photo",
     {"Choose Select \u203a Subject (Ctrl+Alt+S), or Select Subject on the selection tools' bar. In a few seconds "
      "the person, animal or thing the photo is of is selected, its edges following the photo's.",
      "Or pick the Object Selection tool (Shift+W) and point: what lights up is what a click selects. Click it, then "
      "click anything else you want with it.",
      "Not quite right? Choose Take away (on the bar at the top), and click what shouldn't be in it: the chair it's "
      "sitting on. Alt+click does the same.",
      "Then Remove the rest (on the bar under the picture) hides everything else without deleting it. Or Ctrl+C and "
      "Ctrl+V puts it on a layer of its own.",
      "Or Layer \u203a Remove Background does it in one go without deleting anything: the background is hidden by a "
      "mask, and painting the mask white brings a part back, black hides more."},
     "The first time, Paint offers to download what these need: about 280 MB, once. After that they work without "
     "the internet."},
    {"Undo, and go back further",
     {"Ctrl+Z undoes. Ctrl+Shift+Z does it again.",
      "The History tab (beside Layers) lists every step. Click one to go back to just after it."},
     ""},
}};

// Pairs of key and meaning, shown by help_dialog in this order. These are words only: nothing here
// binds a key, so a shortcut that changes has to be changed here as well. As with the pages, a
// size larger than the list would give blank rows.
const std::array<std::array<std::string_view, 2>, 37> SHORTCUT_SHEET = {{
    {"V", "Move"},
    {"M", "Marquee"},
    {"L", "Lasso"},
    {"Shift+W", "Object Selection"},
    {"W", "Magic Wand"},
    {"C", "Crop"},
    {"I", "Eyedropper"},
    {"B", "Brush"},
    {"S", "Clone Stamp"},
    {"Shift+J", "Healing Brush"},
    {"J", "Magic Erase"},
    {"E", "Eraser"},
    {"G", "Gradient"},
    {"Shift+G", "Paint Bucket"},
    {"T", "Text"},
    {"U", "Shape"},
    {"H", "Hand (or hold Space)"},
    {"Z", "Zoom"},
    {"[  ]", "Brush smaller, bigger"},
    {"X", "Swap the colours"},
    {"D", "Default colours"},
    {"Ctrl+Z", "Undo"},
    {"Ctrl+Shift+Z", "Redo"},
    {"Ctrl+S", "Save"},
    {"Ctrl+Shift+E", "Export"},
    {"Ctrl+T", "Free Transform"},
    {"Ctrl+A", "Select all"},
    {"Ctrl+Alt+S", "Select the subject"},
    {"Ctrl+D", "Deselect"},
    {"Ctrl+Shift+I", "Inverse"},
    {"Ctrl+J", "Duplicate layer"},
    {"Ctrl+Shift+N", "New layer"},
    {"Ctrl+E", "Merge down"},
    {"Ctrl+0", "Fit on screen"},
    {"Ctrl+1", "100 %"},
    {"Ctrl+R", "Rulers"},
    {"Shift+F5", "Content-Aware Fill"},
}};

namespace {

using namespace veska;

}  // namespace

// Makes the second line of a recovery row: the folder part of the path and the entry's time text,
// joined by a dot. In "/home/a/pic.ora" the last slash is at 7, so the folder is "/home/a".
std::string recovery_detail(const Recovery_Entry& e) {
    // With no path there's no folder to name, so the time stands alone, without the dot.
    if (e.path.empty()) return e.when;
    const std::size_t slash = e.path.rfind('/');
    // A bare file name, with no slash in it, counts as being in the current folder, ".".
    std::string folder = slash == std::string::npos ? std::string(".") : e.path.substr(0, slash);
    // For "/pic.ora" the slash is at 0 and the cut leaves nothing, so the root is named instead.
    if (folder.empty()) folder = "/";
    return folder + " \u00b7 " + e.when;
}

// Open for as long as s.recovery holds entries, so it goes once that list is empty. One message
// carries every answer: 0 and up is the entry to open, -1 throws the copies away and -2 puts the
// choice off. The negative values can't clash with a position in the list.
void recovery_dialog(State& s, Ui& ui) {
    // Dismissing the dialog sends -2, the same as Later, so it isn't taken for "Throw them away".
    if (!dialog(ui, !s.recovery.empty(), boxed(msg::Recover_Pick{-2}), "Paint closed before these were saved",
                {.width = 460, .key = 0x70a1f}))
        return;
    column(ui, {.gap = 12.0f, .align = Align::Stretch});
    text(ui, "Here's what they looked like a minute before. Open one to carry on with it.", {.muted = true});
    // The message carries the position in s.recovery, so its handler has to look the entry up in
    // the list in the same order as it was drawn.
    for (std::size_t i = 0; i < s.recovery.size(); ++i) {
        const std::string detail = recovery_detail(s.recovery[i]);
        list_row(ui, s.recovery[i].name,
                 {.on_click = boxed(msg::Recover_Pick{std::int64_t(i)}), .detail = detail, .key = i + 1});
    }
    row(ui, {.gap = 8.0f, .justify = Justify::End});
    button(ui, "Throw them away", boxed(msg::Recover_Pick{-1}), {.variant = Button_Variant::Ghost});
    button(ui, "Later", boxed(msg::Recover_Pick{-2}), {.variant = Button_Variant::Secondary});
    // The three ends close the button row, the column and the dialog, in that order. The early
    // return above needs none, as the dialog wasn't opened.
    end(ui);
    end(ui);
    end(ui);
}

// s.help_topic picks what is shown: below 0 nothing, from 0 a page of HELP_PAGES, and from
// help_sheet up the shortcut sheet. Next and Done only send Help_Open with another topic; the
// change shows when the dialog is built again from the state. A topic from 0 up to help_sheet is
// used as an index as it stands, so whoever sets it must stay within the pages, 0 … 10.
void help_dialog(State& s, Ui& ui) {
    const std::int64_t topic = s.help_topic;
    const bool sheet = topic >= help_sheet;
    // The test for a negative topic has to come first: -1 turned into std::size_t is a huge index.
    // The title is an argument of dialog(), so it's worked out even while the dialog is closed.
    const std::string_view title =
        topic < 0 ? std::string_view{} : sheet ? "Keyboard shortcuts" : HELP_PAGES[std::size_t(topic)].title;
    if (!dialog(ui, topic >= 0, boxed(msg::Help_Open{-1}), title, {.width = 520, .key = 0x70a21})) return;
    // Each topic gives the column a key of its own (topic 0 gets 1, topic 1 gets 2), because the
    // rows inside use the same keys, from 1 up, on every page.
    column(ui, {.gap = 10.0f, .align = Align::Stretch}, std::uint64_t(topic) + 1);
    if (sheet) {
        text(ui, "Keys that work anywhere in the window", {.role = Text_Role::Caption, .muted = true, .nowrap = true});
        // The list is held to 380 high and scrolls within that, so a longer sheet doesn't push the
        // Done button down.
        scroll(ui, {.gap = 4.0f, .align = Align::Stretch, .max_height = 380});
        for (std::size_t i = 0; i < SHORTCUT_SHEET.size(); ++i) {
            row(ui, {.gap = 12.0f, .align = Align::Center}, i + 1);
            // The fixed width lines the meanings up in a column, however long the key's name is.
            text(ui, SHORTCUT_SHEET[i][0], {.weight = Font_Weight::Semibold, .width = 120});
            text(ui, SHORTCUT_SHEET[i][1], {.flex = 1});
            end(ui);
        }
        end(ui);
    } else {
        const Help_Page& page = HELP_PAGES[std::size_t(topic)];
        // The size is tested before the step is read, so a page that fills every slot ends the
        // loop without reading past the last one.
        for (std::size_t i = 0; i < page.steps.size() && !page.steps[i].empty(); ++i) {
            row(ui, {.gap = 10.0f}, i + 1);
            // Steps are counted from 1 on screen: i = 0 gives "1.". Eight characters hold up to
            // six digits, the dot and the closing zero.
            char number[8];
            std::snprintf(number, sizeof number, "%d.", int(i + 1));
            text(ui, number, {.weight = Font_Weight::Semibold, .width = 22});
            text(ui, page.steps[i], {.flex = 1});
            end(ui);
        }
        if (!page.tip.empty()) text(ui, page.tip, {.role = Text_Role::Caption, .muted = true});
    }
    // 0x100 keeps this row's key clear of the step rows beside it in the column, which are
    // numbered from 1.
    row(ui, {.gap = 8.0f, .justify = Justify::End}, 0x100);
    // Next is offered while another page follows: topic 9 offers page 10, and topic 10, the last,
    // offers nothing. The sheet stands outside the sequence, and testing it first keeps its topic
    // from being used as an index.
    if (!sheet && topic + 1 < std::int64_t(HELP_PAGES.size())) {
        const std::string next = "Next: " + std::string(HELP_PAGES[std::size_t(topic + 1)].title);
        button(ui, next, boxed(msg::Help_Open{topic + 1}), {.variant = Button_Variant::Ghost});
    }
    // -1 is the closed state tested at the top, and dismissing the dialog sends the same message.
    button(ui, "Done", boxed(msg::Help_Open{-1}), {.is_default = true});
    end(ui);
    end(ui);
    end(ui);
}

// The note is also the switch: the dialog is open while s.reset_note has words in it. OK and
// dismissing both send Reset_Ok, whose handler has to clear the note, or the dialog stays up.
void reset_dialog(State& s, Ui& ui) {
    if (!dialog(ui, !s.reset_note.empty(), boxed(msg::Reset_Ok{}), "The graphics card was reset",
                {.width = 440, .key = 0x70a20}))
        return;
    column(ui, {.gap = 12.0f, .align = Align::Stretch});
    text(ui, s.reset_note, {});
    text(ui, "Something on the computer made the card start again; every app using it was affected.",
         {.role = Text_Role::Caption, .muted = true});
    row(ui, {.justify = Justify::End});
    button(ui, "OK", boxed(msg::Reset_Ok{}), {.is_default = true});
    end(ui);
    end(ui);
    end(ui);
}

}  // namespace veska_paint
