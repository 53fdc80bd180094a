/*
 * Builds the menu bar and supplies the window's key table. menus gathers the facts about the
 * document once and hands them to the menu builders, which grey out items by them and attach the
 * message each item sends. The shortcut given to an item is text to show, while the binding itself
 * comes from key_bindings, so a changed chord has to be changed in both places. The adjustment
 * chords are the exception: the Layer menu and the key table both read them from adjust_chords.
 * undo_name and redo_name give the Edit menu its labels and also decide whether its first two
 * items are enabled.
 */
#include "apps/veska_paint/view/menus.hpp"

#include "apps/veska_paint/view/dialogs.hpp"

#include <string>
#include <vector>

#include "veska/widgets/menu_bar.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_paint {

namespace {

using namespace veska;

// What the menus' rules ask of the document.
struct Facts {
    // Both pointers are borrowed from the state and serve only while the menus are being built.
    const imagecore::Document* doc = nullptr;
    const imagecore::Layer* active = nullptr;
    bool selection = false, pixel_layer = false, has_mask = false, several = false;
};

// Without a document the defaults stand: null pointers and every flag false. A menu can therefore
// test f.selection or f.several alone, without asking for the document first.
Facts facts_of(const State& s) {
    Facts f;
    f.doc = s.doc.get();
    if (!f.doc) return f;
    // Null when no layer has the active id, so the two facts that follow test it before reading.
    f.active = imagecore::layer(*f.doc, f.doc->active);
    f.selection = f.doc->sel_on;
    f.pixel_layer = f.active && f.active->kind == imagecore::Layer_Kind::Pixels;
    f.has_mask = f.active && f.active->mask != 0;
    // Counts stack entries, groups included. Delete Layer and Flatten Image need at least two.
    f.several = f.doc->stack.size() >= 2;
    return f;
}

// New, Open and Quit stay enabled without a document; saving and exporting need one.
void file_menu(const Facts& f, Ui& ui) {
    const bool none = !f.doc;
    menu_item(ui, "New\u2026", boxed(msg::New_Picture{msg::New_Ask{}}),
              {.shortcut = "Ctrl+N", .icon = Icon::File_Plus});
    menu_item(ui, "Open\u2026", boxed(msg::Open_Ask{}), {.shortcut = "Ctrl+O", .icon = Icon::Folder_Open});
    separator(ui);
    menu_item(ui, "Save", boxed(msg::Save{}), {.shortcut = "Ctrl+S", .disabled = none, .icon = Icon::Save});
    menu_item(ui, "Save As\u2026", boxed(msg::Save_As{}), {.shortcut = "Ctrl+Shift+S", .disabled = none});
    separator(ui);
    menu_item(ui, "Export\u2026", boxed(msg::Export_Ask{Export_Kind::Png}),
              {.shortcut = "Ctrl+Shift+E", .disabled = none, .icon = Icon::Download});
    separator(ui);
    // The same message as Ctrl+W and Ctrl+Q, so all three take one path.
    menu_item(ui, "Quit", boxed(msg::Close_Ask{}), {.shortcut = "Ctrl+Q"});
}

void edit_menu(const State& s, const Facts& f, Ui& ui) {
    const bool none = !f.doc;
    // An empty name does two jobs: it leaves the label as a bare "Undo" or "Redo" and disables the
    // item. A step named "Crop" would read "Undo Crop".
    const std::string_view un = undo_name(s), re = redo_name(s);
    const std::string undo = un.empty() ? std::string("Undo") : "Undo " + std::string(un);
    const std::string redo = re.empty() ? std::string("Redo") : "Redo " + std::string(re);
    menu_item(ui, undo, boxed(msg::Undo{}), {.shortcut = "Ctrl+Z", .disabled = un.empty(), .icon = Icon::Undo_2});
    menu_item(ui, redo, boxed(msg::Redo{}), {.shortcut = "Ctrl+Shift+Z", .disabled = re.empty(), .icon = Icon::Redo_2});
    separator(ui);
    // The first flag of Copy is set only for Cut, the second only for Copy Merged; the key table
    // must pass the same pairs.
    menu_item(ui, "Cut", boxed(msg::Copy{true, false}), {.shortcut = "Ctrl+X", .disabled = none});
    menu_item(ui, "Copy", boxed(msg::Copy{false, false}), {.shortcut = "Ctrl+C", .disabled = none, .icon = Icon::Copy});
    menu_item(ui, "Copy Merged", boxed(msg::Copy{false, true}), {.shortcut = "Ctrl+Shift+C", .disabled = none});
    menu_item(ui, "Paste", boxed(msg::Paste{}), {.shortcut = "Ctrl+V", .disabled = none});
    separator(ui);
    // The flag picks the colour: false for the foreground, true for the background.
    menu_item(ui, "Fill with Foreground Colour", boxed(msg::Fill_With{false}),
              {.shortcut = "Alt+Backspace", .disabled = none});
    menu_item(ui, "Fill with Background Colour", boxed(msg::Fill_With{true}),
              {.shortcut = "Ctrl+Backspace", .disabled = none});
    // The test for no document comes first, so s.doc is not followed when it is null.
    menu_item(ui, "Content-Aware Fill", boxed(msg::Fill{msg::Fill_Aware{}}),
              {.shortcut = "Shift+F5", .disabled = none || !s.doc->sel_on});
    menu_item(ui, "Clear", boxed(msg::Clear_Sel{}), {.shortcut = "Delete", .disabled = none || !s.doc->sel_on});
    separator(ui);
    menu_item(ui, "Free Transform", boxed(msg::Xform_Start{}), {.shortcut = "Ctrl+T", .disabled = none});
    if (submenu(ui, "Transform", {.disabled = none})) {
        // The message carries only the position in XF_TURNS, so the handler and this menu rely on
        // the same order. The separator sets the first three entries apart from the rest.
        for (std::size_t i = 0; i < XF_TURNS.size(); ++i) {
            if (i == 3) separator(ui);
            menu_item(ui, XF_TURNS[i].name, boxed(msg::Xform_Turn{i}), {.key = 801 + i});
        }
        end(ui);
    }
    separator(ui);
    // The two colour items belong to the state and not to a picture, so they are not disabled
    // without a document.
    menu_item(ui, "Swap Colours", boxed(msg::Swap_Colours{}), {.shortcut = "X"});
    menu_item(ui, "Default Colours", boxed(msg::Reset_Colours{}), {.shortcut = "D"});
}

// Wraps an image request in the outer message, so the items below name just the inner one.
Msg_Box image(msg::Image_Msg im) {
    return boxed(msg::Image{std::move(im)});
}

void image_menu(const Facts& f, Ui& ui) {
    const bool none = !f.doc;
    // Size_Ask serves both dialogs: false asks for the image's size, true for the canvas's.
    menu_item(ui, "Image Size\u2026", image(msg::Size_Ask{false}), {.shortcut = "Ctrl+Alt+I", .disabled = none});
    menu_item(ui, "Canvas Size\u2026", image(msg::Size_Ask{true}), {.shortcut = "Ctrl+Alt+C", .disabled = none});
    menu_item(ui, "Crop to Selection", image(msg::Crop_To_Sel{}), {.disabled = !f.selection});
    // RGBA8 is only a fallback for when there is no document, and the Mode submenu is disabled
    // then.
    const gpu::Canvas_Format format = f.doc ? f.doc->format : gpu::Canvas_Format::RGBA8;
    if (submenu(ui, "Mode", {.disabled = none})) {
        static constexpr struct {
            std::string_view label;
            gpu::Canvas_Format format;
        } modes[] = {{"8 Bits a Channel", gpu::Canvas_Format::RGBA8},
                     {"16 Bits a Channel", gpu::Canvas_Format::RGBA16},
                     {"32 Bits a Channel (float)", gpu::Canvas_Format::RGBA32F}};
        // A radio group: the check is worked out anew from the document's format at each build, so
        // nothing here has to be kept in step with it.
        for (std::size_t i = 0; i < std::size(modes); ++i)
            menu_item(ui, modes[i].label, image(msg::Image_Mode{modes[i].format}),
                      {.checked = format == modes[i].format, .radio = true, .key = 701 + i});
        end(ui);
    }
    separator(ui);
    using T = imagecore::Turn;
    menu_item(ui, "Rotate 90\u00b0 Clockwise", image(msg::Turn_Image{T::Right}),
              {.disabled = none, .icon = Icon::Refresh_Cw});
    menu_item(ui, "Rotate 90\u00b0 Anticlockwise", image(msg::Turn_Image{T::Left}), {.disabled = none});
    menu_item(ui, "Rotate 180\u00b0", image(msg::Turn_Image{T::Half}), {.disabled = none});
    menu_item(ui, "Flip Horizontal", image(msg::Turn_Image{T::Flip_Across}), {.disabled = none});
    menu_item(ui, "Flip Vertical", image(msg::Turn_Image{T::Flip_Down}), {.disabled = none});
}

// The six adjustment kinds with a chord of their own.
constexpr std::array<std::pair<imagecore::Adjust_Kind, std::string_view>, 6> adjust_chords = {{
    {imagecore::Adjust_Kind::Levels, "Ctrl+L"},
    {imagecore::Adjust_Kind::Curves, "Ctrl+M"},
    {imagecore::Adjust_Kind::Hue_Saturation, "Ctrl+U"},
    {imagecore::Adjust_Kind::Colour_Balance, "Ctrl+B"},
    {imagecore::Adjust_Kind::Black_White, "Ctrl+Alt+Shift+B"},
    {imagecore::Adjust_Kind::Invert, "Ctrl+I"},
}};

// A kind without a chord gives an empty view, which leaves its menu item without a shortcut text.
std::string_view adjust_chord(imagecore::Adjust_Kind k) {
    for (const auto& [kind, chord] : adjust_chords)
        if (kind == k) return chord;
    return {};
}

void layer_menu(const Facts& f, Ui& ui) {
    const bool none = !f.doc, no_active = !f.active;
    // Pixels stands in when there is no active layer. Rasterize relies on this: it tests only the
    // kind, and this value keeps it disabled.
    const auto kind = f.active ? f.active->kind : imagecore::Layer_Kind::Pixels;
    menu_item(ui, "New Layer", boxed(msg::Layer_New{imagecore::Layer_Kind::Pixels}),
              {.shortcut = "Ctrl+Shift+N", .disabled = none, .icon = Icon::Plus});
    menu_item(ui, "New Group", boxed(msg::Layer_New{imagecore::Layer_Kind::Group}),
              {.disabled = none, .icon = Icon::Folder_Plus});
    if (submenu(ui, "New Adjustment Layer", {.disabled = none})) {
        // k is the kind's number and also the index of its name, so the names must be in the
        // enum's order. Kind 0 is not offered, as in the panel's own menu.
        for (std::size_t k = 1; k < imagecore::adjust_kinds; ++k) {
            // Starts a new section at Invert, wherever that kind stands in the enum.
            if (k == std::size_t(imagecore::Adjust_Kind::Invert)) separator(ui);
            menu_item(ui, imagecore::ADJUST_NAMES[k], boxed(msg::Adjust{msg::Adjust_New{imagecore::Adjust_Kind(k)}}),
                      {.shortcut = adjust_chord(imagecore::Adjust_Kind(k)), .key = 720 + k});
        }
        end(ui);
    }
    // pixel_layer is false without an active layer, so no separate test is needed here or for the
    // other items that use it.
    menu_item(ui, "Duplicate Layer", boxed(msg::Layer_Duplicate{}),
              {.shortcut = "Ctrl+J", .disabled = !f.pixel_layer, .icon = Icon::Copy});
    menu_item(ui, "Delete Layer", boxed(msg::Layer_Delete{}), {.disabled = !f.several, .icon = Icon::Trash});
    separator(ui);
    menu_item(ui, "Group Layer", boxed(msg::Layer_Group{}), {.shortcut = "Ctrl+G", .disabled = no_active});
    menu_item(ui, "Ungroup", boxed(msg::Layer_Ungroup{}),
              {.shortcut = "Ctrl+Shift+G", .disabled = no_active || kind != imagecore::Layer_Kind::Group});
    menu_item(ui, "Bring Forward", boxed(msg::Layer_Up{}),
              {.shortcut = "Ctrl+]", .disabled = no_active, .icon = Icon::Arrow_Up});
    menu_item(ui, "Send Backward", boxed(msg::Layer_Down{}),
              {.shortcut = "Ctrl+[", .disabled = no_active, .icon = Icon::Arrow_Down});
    separator(ui);
    // Add and Delete Layer Mask are never enabled together: has_mask decides between them, and
    // with no active layer both are off.
    menu_item(ui, "Add Layer Mask", boxed(msg::Mask_Add{}), {.disabled = no_active || f.has_mask});
    menu_item(ui, "Remove Background", boxed(msg::Smart{msg::Remove_Background{}}), {.disabled = !f.pixel_layer});
    menu_item(ui, "Delete Layer Mask", boxed(msg::Mask_Delete{}), {.disabled = no_active || !f.has_mask});
    separator(ui);
    menu_item(ui, "Rasterize", boxed(msg::Vector{msg::Rasterize{}}),
              {.disabled = kind != imagecore::Layer_Kind::Text && kind != imagecore::Layer_Kind::Shape});
    menu_item(ui, "Merge Down", boxed(msg::Merge_Down{}), {.shortcut = "Ctrl+E", .disabled = !f.pixel_layer});
    menu_item(ui, "Flatten Image", boxed(msg::Flatten{}), {.disabled = !f.several});
}

// Deselect and Feather act on an existing selection and need one. All, Inverse and Subject need
// only a document.
void select_menu(const Facts& f, Ui& ui) {
    const bool none = !f.doc;
    menu_item(ui, "All", boxed(msg::Select_All{}), {.shortcut = "Ctrl+A", .disabled = none});
    menu_item(ui, "Deselect", boxed(msg::Deselect{}), {.shortcut = "Ctrl+D", .disabled = !f.selection});
    menu_item(ui, "Inverse", boxed(msg::Select_Inverse{}), {.shortcut = "Ctrl+Shift+I", .disabled = none});
    separator(ui);
    menu_item(ui, "Subject", boxed(msg::Smart{msg::Select_Subject{}}), {.shortcut = "Ctrl+Alt+S", .disabled = none});
    separator(ui);
    menu_item(ui, "Feather\u2026", boxed(msg::Image{msg::Feather_Ask{}}),
              {.shortcut = "Shift+F6", .disabled = !f.selection});
}

void filter_menu(const State& s, const Facts& f, Ui& ui) {
    // Wraps a filter request in the outer message, as image does for the Image menu.
    auto filter = [](msg::Filter_Msg fm) { return boxed(msg::Filter{std::move(fm)}); };
    // The kind is used as an index into the names only once a filter has been run; before that the
    // label is a bare "Again" and the item is disabled.
    const std::string again =
        s.has_last_filter ? "Again: " + std::string(imagecore::FILTER_NAMES[std::size_t(s.last_filter.kind)]) : "Again";
    menu_item(ui, again, filter(msg::Filter_Again{}), {.shortcut = "Ctrl+F", .disabled = !s.has_last_filter, .key = 600});
    using K = imagecore::Filter_Effect;
    // Each inner array holds three items, so the shorter groups are padded with an empty one,
    // which the loop skips by its empty label.
    static constexpr struct {
        std::string_view label;
        K kind;
    } groups[][3] = {{{"Gaussian Blur\u2026", K::Gaussian_Blur}, {"Motion Blur\u2026", K::Motion_Blur},
                      {"Box Blur\u2026", K::Box_Blur}},
                     {{"Unsharp Mask\u2026", K::Unsharp_Mask}, {"High Pass\u2026", K::High_Pass}, {}},
                     {{"Add Noise\u2026", K::Add_Noise}, {"Pixelate\u2026", K::Pixelate}, {}}};
    // The repeat item has key 600, and the key is raised before use, so the seven filters get 601
    // to 607. Reordering the table also moves the keys.
    std::uint64_t key = 600;
    for (const auto& g : groups) {
        separator(ui);
        for (const auto& item : g)
            if (!item.label.empty())
                menu_item(ui, item.label, filter(msg::Filter_Ask{item.kind}), {.disabled = !f.doc, .key = ++key});
    }
}

void view_menu(const State& s, Ui& ui) {
    // The steps 2 and 0.5 are each other's inverse, and the key table sends the same two values.
    menu_item(ui, "Zoom In", boxed(msg::Zoom_Step{2}), {.shortcut = "Ctrl++", .icon = Icon::Zoom_In});
    menu_item(ui, "Zoom Out", boxed(msg::Zoom_Step{0.5f}), {.shortcut = "Ctrl+-", .icon = Icon::Zoom_Out});
    menu_item(ui, "Fit on Screen", boxed(msg::Zoom_Fit{}), {.shortcut = "Ctrl+0"});
    menu_item(ui, "100 %", boxed(msg::Zoom_Actual{}), {.shortcut = "Ctrl+1"});
    separator(ui);
    // These three messages carry no value; the check marks are read from the state each time the
    // menu is built.
    menu_item(ui, "Rulers", boxed(msg::Show_Rulers{}), {.shortcut = "Ctrl+R", .checked = s.rulers});
    menu_item(ui, "Task Bar", boxed(msg::Task_Bar_Toggle{}), {.checked = s.task_bar});
    menu_item(ui, "Pixel Grid", boxed(msg::Show_Grid{}), {.checked = s.pixel_grid});
}

// A page is opened by its index in HELP_PAGES, while help_sheet asks for the shortcut sheet
// through the same message. Page keys run up from 900 and the sheet has 999, so the two stay apart
// for up to 99 pages.
void help_menu(Ui& ui) {
    for (std::size_t i = 0; i < HELP_PAGES.size(); ++i)
        menu_item(ui, "How to: " + std::string(HELP_PAGES[i].title), boxed(msg::Help_Open{std::int64_t(i)}),
                  {.key = 900 + i});
    separator(ui);
    menu_item(ui, "Keyboard shortcuts", boxed(msg::Help_Open{help_sheet}), {.shortcut = "F1", .key = 999});
}

}  // namespace

std::string_view undo_name(const State& s) {
    // A history depth above 0 means an edit is open, and then neither Undo nor Redo is offered.
    if (!s.doc || s.doc->history.depth > 0) return {};
    const auto h = imagecore::history_names(*s.doc);
    // The cursor lies between the steps done and the steps undone. With 3 names and a cursor of 2,
    // Undo names entry 1 and Redo names entry 2. At a cursor of 0 there is nothing to undo, and at
    // 3 nothing to redo.
    if (h.cursor < 1 || std::size_t(h.cursor) > h.names.size()) return {};
    return h.names[std::size_t(h.cursor) - 1];
}

std::string_view redo_name(const State& s) {
    if (!s.doc || s.doc->history.depth > 0) return {};
    const auto h = imagecore::history_names(*s.doc);
    // A cursor equal to the number of names means that no undone step is left, so the bound is
    // stricter here than in undo_name.
    if (h.cursor < 0 || std::size_t(h.cursor) >= h.names.size()) return {};
    return h.names[std::size_t(h.cursor)];
}

std::span<const Key_Binding> key_bindings() {
    // Built once, on the first call. The keys use the toolkit's names, so the menu's "Ctrl+]" is
    // "Ctrl+Bracket_R" here. Several chords may share a message: zooming in answers to Plus with
    // or without Shift and to Equal, and both Delete and Backspace clear the selection. Arrow keys
    // nudge by 1, or by 10 with Shift, with up as negative y.
    static const std::vector<Key_Binding> table = {
        {"Escape", msg::Cancel_Stroke{}},
        {"Ctrl+T", msg::Xform_Start{}},
        {"Enter", msg::Enter_Key{}},
        {"Ctrl+A", msg::Select_All{}},
        {"Ctrl+D", msg::Deselect{}},
        {"Ctrl+Shift+I", msg::Select_Inverse{}},
        {"Shift+F5", msg::Fill{msg::Fill_Aware{}}},
        {"Delete", msg::Clear_Sel{}},
        {"Backspace", msg::Clear_Sel{}},
        {"Alt+Backspace", msg::Fill_With{false}},
        {"Ctrl+Backspace", msg::Fill_With{true}},
        {"Ctrl+Alt+S", msg::Smart{msg::Select_Subject{}}},
        {"Left", msg::Nudge{{-1, 0}}},
        {"Right", msg::Nudge{{1, 0}}},
        {"Up", msg::Nudge{{0, -1}}},
        {"Down", msg::Nudge{{0, 1}}},
        {"Shift+Left", msg::Nudge{{-10, 0}}},
        {"Shift+Right", msg::Nudge{{10, 0}}},
        {"Shift+Up", msg::Nudge{{0, -10}}},
        {"Shift+Down", msg::Nudge{{0, 10}}},
        {"Ctrl+Z", msg::Undo{}},
        {"Ctrl+Shift+Z", msg::Redo{}},
        {"Ctrl+Y", msg::Redo{}},
        {"Ctrl+W", msg::Close_Ask{}},
        {"Ctrl+N", msg::New_Picture{msg::New_Ask{}}},
        {"Ctrl+O", msg::Open_Ask{}},
        {"Ctrl+S", msg::Save{}},
        {"Ctrl+Shift+S", msg::Save_As{}},
        {"Ctrl+Shift+E", msg::Export_Ask{Export_Kind::Png}},
        {"Ctrl+C", msg::Copy{false, false}},
        {"Ctrl+X", msg::Copy{true, false}},
        {"Ctrl+Shift+C", msg::Copy{false, true}},
        {"Ctrl+V", msg::Paste{}},
        {"Ctrl+Q", msg::Close_Ask{}},
        {"X", msg::Swap_Colours{}},
        {"D", msg::Reset_Colours{}},
        {"Ctrl+0", msg::Zoom_Fit{}},
        {"Ctrl+1", msg::Zoom_Actual{}},
        {"Ctrl+Plus", msg::Zoom_Step{2}},
        {"Ctrl+Shift+Plus", msg::Zoom_Step{2}},
        {"Ctrl+Equal", msg::Zoom_Step{2}},
        {"Ctrl+Minus", msg::Zoom_Step{0.5f}},
        {"Ctrl+R", msg::Show_Rulers{}},
        {"F1", msg::Help_Open{help_sheet}},
        {"Ctrl+Alt+I", msg::Image{msg::Size_Ask{false}}},
        {"Ctrl+F", msg::Filter{msg::Filter_Again{}}},
        {"Ctrl+Alt+C", msg::Image{msg::Size_Ask{true}}},
        {"Ctrl+Shift+N", msg::Layer_New{imagecore::Layer_Kind::Pixels}},
        {"Ctrl+J", msg::Layer_Duplicate{}},
        {"Ctrl+E", msg::Merge_Down{}},
        {"Ctrl+G", msg::Layer_Group{}},
        {"Ctrl+Shift+G", msg::Layer_Ungroup{}},
        {"Ctrl+Bracket_R", msg::Layer_Up{}},
        {"Ctrl+Bracket_L", msg::Layer_Down{}},
        {"Bracket_L", msg::Size_Step{-1}},
        {"Bracket_R", msg::Size_Step{1}},
        {"Shift+F6", msg::Image{msg::Feather_Ask{}}},
    };
    // Copies the fixed table and adds one binding for each entry of adjust_chords, so a chord
    // added there reaches both the keyboard and the Layer menu. Being static, the vector outlives
    // the call and the returned span stays valid.
    static const std::vector<Key_Binding> with_adjustments = [] {
        std::vector<Key_Binding> out = table;
        for (const auto& [kind, chord] : adjust_chords) out.push_back({chord, msg::Adjust{msg::Adjust_New{kind}}});
        return out;
    }();
    return with_adjustments;
}

// The facts are taken once, so all menus of one build agree. A menu's items are added only if
// menu_bar_menu returns true, and each such branch needs its own end; the last end closes the bar.
void menus(State& s, Ui& ui) {
    const Facts f = facts_of(s);
    menu_bar(ui, 1);
    if (menu_bar_menu(ui, "File")) {
        file_menu(f, ui);
        end(ui);
    }
    if (menu_bar_menu(ui, "Edit")) {
        edit_menu(s, f, ui);
        end(ui);
    }
    if (menu_bar_menu(ui, "Image")) {
        image_menu(f, ui);
        end(ui);
    }
    if (menu_bar_menu(ui, "Layer")) {
        layer_menu(f, ui);
        end(ui);
    }
    if (menu_bar_menu(ui, "Select")) {
        select_menu(f, ui);
        end(ui);
    }
    if (menu_bar_menu(ui, "Filter")) {
        filter_menu(s, f, ui);
        end(ui);
    }
    if (menu_bar_menu(ui, "View")) {
        view_menu(s, ui);
        end(ui);
    }
    if (menu_bar_menu(ui, "Help")) {
        help_menu(ui);
        end(ui);
    }
    end(ui);
}

}  // namespace veska_paint
