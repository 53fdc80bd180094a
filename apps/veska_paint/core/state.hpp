// The paint program's state, its messages and the procedures the update step and the view
// share. Everything here lives on the run loop's thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "apps/imagecore/files/file_doc.hpp"
#include "apps/imagecore/imagecore.hpp"
#include "apps/veska_paint/core/adjust_msg.hpp"
#include "apps/veska_paint/core/crop_msg.hpp"
#include "apps/veska_paint/core/fill_msg.hpp"
#include "apps/veska_paint/core/filter_msg.hpp"
#include "apps/veska_paint/core/image_msg.hpp"
#include "apps/veska_paint/core/export_msg.hpp"
#include "apps/veska_paint/core/vector_msg.hpp"
#include "apps/veska_paint/smart/smart_msg.hpp"
#include "veska/input/clipboard.hpp"
#include "veska/input/input.hpp"
#include "veska/picture/image.hpp"
#include "veska/run/app.hpp"
#include "veska/text/font_choice.hpp"
#include "veska/theme/theme.hpp"

namespace veska {
struct Document;
}

namespace veska_paint {

inline constexpr std::string_view app_name = "Tanvo Paint";
inline constexpr std::string_view app_id = "tanvo-paint";

enum class Tool : std::uint8_t {
    Move,
    Marquee,
    Lasso,
    Object,
    Wand,
    Crop,
    Eyedropper,
    Brush,
    Clone,
    Heal,
    Remove,
    Eraser,
    Gradient,
    Bucket,
    Text,
    Shape,
    Hand,
    Zoom
};
inline constexpr std::size_t tool_count = 18;
inline constexpr std::array<std::string_view, tool_count> TOOL_NAMES = {
    "Move",        "Marquee",    "Lasso",    "Object Selection", "Magic Wand",
    "Crop",        "Eyedropper", "Brush",    "Clone Stamp",      "Healing Brush",
    "Magic Erase", "Eraser",     "Gradient", "Paint Bucket",     "Text",
    "Shape",       "Hand",       "Zoom"};
inline constexpr std::array<std::string_view, tool_count> TOOL_KEYS = {
    "V", "M", "L", "Shift+W", "W", "C", "I", "B", "S", "Shift+J", "J", "E", "G", "Shift+G", "T", "U", "H", "Z"};

// The 27 zoom steps, increasing.
inline constexpr std::array<float, 27> zoom_steps = {
    0.01f, 0.02f, 0.03f, 0.04f, 0.05f, 0.0625f, 0.0833f, 0.125f, 0.1667f, 0.25f, 0.3333f, 0.5f,  0.6667f, 1.0f,
    1.5f,  2.0f,  3.0f,  4.0f,  5.0f,  6.0f,    8.0f,    12.0f,  16.0f,   24.0f, 32.0f,   48.0f, 64.0f};
inline constexpr float zoom_min = 0.01f, zoom_max = 64.0f;

// What a press on the canvas started, until the release that leaves no button held.
enum class Canvas_Drag : std::uint8_t { None, Stroke, Pan, Pick, Select, Move, Crop, Gradient, Shape, Transform };

// A fixed turn of the Transform menu: committed at once under its own name.
struct Xf_Turn {
    std::array<float, 2> scale{1, 1};
    int quarter = 0;  // clockwise, modulo 4
    std::string_view name;
};
inline constexpr std::array<Xf_Turn, 5> XF_TURNS = {{{{1, 1}, 2, "Rotate 180\u00b0"},
                                                   {{1, 1}, 1, "Rotate 90\u00b0 Clockwise"},
                                                   {{1, 1}, 3, "Rotate 90\u00b0 Counter Clockwise"},
                                                   {{-1, 1}, 0, "Flip Horizontal"},
                                                   {{1, -1}, 0, "Flip Vertical"}}};

// What follows the unsaved-changes question once the document is saved or discarded.
enum class Then : std::uint8_t { None, Close, New_Picture, Open };
enum class Answer : std::uint8_t { Save, Discard, Cancel };

enum class Export_Kind : std::uint8_t { Png, Jpeg, Webp, Avif, Tiff };
// The plain colours the colour panel offers, sRGB 0xRRGGBB.
inline constexpr std::array<std::uint32_t, 16> PLAIN_COLOURS = {
    0x000000, 0x404040, 0x808080, 0xC0C0C0, 0xFFFFFF, 0xE53935, 0xFB8C00, 0xFDD835,
    0x43A047, 0x00897B, 0x1E88E5, 0x3949AB, 0x8E24AA, 0xD81B60, 0x6D4C41, 0xF5DEB3};
// The help pages: the guides 0 to 10, then the keyboard-shortcut sheet.
inline constexpr std::int64_t help_sheet = 11;
inline constexpr std::array<std::string_view, 5> EXPORT_EXT = {"png", "jpg", "webp", "avif", "tiff"};
inline constexpr std::array<std::string_view, 5> EXPORT_NAME = {"PNG", "JPEG", "WebP", "AVIF", "TIFF"};
// How a picture is exported; a scale of 0 or less means the options were never set.
struct Export_Options {
    Export_Kind kind = Export_Kind::Png;
    float scale = 0;
    bool transparent = true;
    bool deep = false;  // 16 bits a channel (PNG, AVIF, TIFF of a document deeper than 8 bits)
    float quality = 0.9f;
    bool lossless = false;  // WebP
    int matte = 0;          // what transparent parts become: 0 white, 1 black, 2 the background colour
    std::array<float, 3> matte_rgb{};  // sRGB-encoded, filled in the copy an export hands on
};

// A copy waiting for its reads: the rectangle, the pixels (8-bit RGBA) and the selection
// over it.
struct Copy_Job {
    imagecore::Rect rect;
    imagecore::Bytes pixels, mask;
    std::int64_t reads = 0;
    bool cut = false;
    std::uint32_t layer = 0;
};

// A safety copy offered at start.
struct Recovery_Entry {
    std::string file, name, path, when;
};

// An open under way: the picture, and what its job read. `serial` numbers the opens, so that
// only the newest one's answer is used.
struct Open_Job {
    std::string path;
    imagecore::File_Doc doc;
    imagecore::Open_Error err = imagecore::Open_Error::None;
    std::uint64_t serial = 0;
};
// A save being gathered from the canvases: the document's structure taken when it began and
// the reads it waits for (every layer canvas and mask in stack order, then the composite).
struct Pending_Save {
    std::string path;
    imagecore::Gather gather;
    std::vector<imagecore::Bytes> got;
    std::int64_t answered = 0;
    std::uint64_t state = 0;   // the history serial the save holds
    std::uint64_t of_doc = 0;  // the document it was gathered from
    std::uint64_t number = 0;  // tells its reads from those of an abandoned save
    std::optional<Export_Options> export_options;  // an export reads the composite alone
    bool autosave = false;                         // a safety copy
};
// A gathered document on its way to the file, and back with the result.
struct Write_Job {
    std::string path;
    imagecore::File_Doc f;
    std::uint64_t state = 0, of_doc = 0;
    std::optional<Export_Options> export_options;
    bool autosave = false;
    bool ok = false;
    std::string error;
};

struct State {
    // GPU and document
    veska::Gpu gpu;
    bool gpu_ready = false;
    imagecore::Doc_Ptr doc;
    veska::Tree* fonts = nullptr;  // the view's, for typesetting text layers
    Shape_Options shape;
    // a Shape drag: its corners (or ends) while the preview is shown
    bool shape_preview = false;
    std::array<float, 2> shape_from{}, shape_to{};
    // the text panel: the words of the text layer `text_loaded` being edited, the layer's
    // words as the panel last loaded or stored them (other words there, as after an undo,
    // are loaded again), how many times they were loaded (a new load starts a new history
    // step), and whether the words take the keyboard at the next view pass
    std::shared_ptr<veska::Document> text_doc;
    std::uint32_t text_loaded = 0;
    std::string text_synced;
    std::int64_t text_serial = 0;
    bool text_focus = false;
    // the editor over the canvas is open on the text layer `text_loaded`
    bool text_editing = false;
    bool font_open = false;
    std::string font_family;  // the last picked
    std::string font_filter;  // the font list's filter
    std::vector<veska::Font_Choice> font_families;  // the font list, made once the fonts are known
    bool font_families_built = false;
    // doc_path: only an OpenRaster file it saves back to; doc_name: the file's own name, shown through
    // ostel::ucd::display_file_name
    std::string doc_path, doc_name = "Untitled";
    std::string opened_from;                      // the file the picture came from, whatever its kind
    std::string open_pending;
    std::uint64_t doc_serial = 0;   // raised whenever another document becomes current
    std::uint64_t open_serial = 0;  // the newest open asked for
    std::string busy_text;          // "Opening …", "Saving…" while the work runs
    std::string ask_path;           // the picture to open once the question is answered
    std::unique_ptr<Pending_Save> saving;
    std::uint64_t save_serial = 0;
    std::unique_ptr<Copy_Job> copy_job;
    // safety copies: how long after the newest change one is written (a minute; a test's
    // start may give TQ_PAINT_AUTOSAVE_MS), the newest change's tick, the serial last seen
    // and the one the newest copy holds; the copies offered at start, and the one being
    // reopened
    std::int64_t autosave_ms = 60'000;
    std::int64_t autosave_gen = 0;
    std::uint64_t seen_serial = 0, autosaved_at = 0;
    std::vector<Recovery_Entry> recovery;
    std::string recovering, recovering_name, recovering_path;
    // after the graphics card was reset: what was kept and lost, and the lost picture's size
    std::string reset_note;
    std::array<std::int64_t, 2> reset_size{};
    gpu::Canvas_Format reset_format = gpu::Canvas_Format::RGBA8;
    Export_Options export_options;  // kept while the program runs
    bool export_open = false;
    // tools and colours
    Tool tool = Tool::Brush, held_tool = Tool::Brush;
    bool tool_held = false, alt_held = false, shift_held = false;
    std::array<float, 4> fg{0, 0, 0, 1}, bg{1, 1, 1, 1};
    std::vector<std::array<float, 4>> recent_colours;  // sRGB, newest first, at most 8
    bool editing_bg = false;                           // the colour editor edits the background
    float pick_hue = 0;                                // degrees; kept while the edited colour is grey
    std::string hex_text = "000000";                   // the hex field: the edited colour's six digits
    std::uint64_t hex_serial = 0;                      // raised whenever hex_text is rewritten
    // the colour square and the hue strip, and the hue and size they were drawn for
    veska::Image sv_picture, hue_picture;
    float sv_hue = -1;
    float sv_scale = 0, hue_scale = 0;
    // the magic wand's and the paint bucket's options (tolerance on a 0–255 scale), and the
    // flood in flight: at most one, from the click until its result is applied
    float tolerance = 32;
    bool contiguous = true, all_layers = false;
    std::shared_ptr<Flood_Job> flood_job;
    // the gradient's options, and its line while it is dragged
    imagecore::Gradient_Kind gradient_kind = imagecore::Gradient_Kind::Linear;
    bool gradient_to_clear = false, gradient_preview = false;
    std::array<float, 2> gradient_from{}, gradient_to{};
    // the repair in flight (one at a time), and the number of the newest
    std::shared_ptr<Fix_Job> fix_job;
    std::uint64_t fix_serial = 0;
    // the smart tools: the request whose picture is being read back, and the requests
    // queued to the finder's worker or running there
    std::unique_ptr<Find_Req> pending_ask;
    bool reading = false;
    std::int64_t asks_out = 0;
    // the Object tool: a look under way or failed, and the presses waiting for it
    bool looking = false, look_failed = false;
    std::vector<std::array<float, 3>> clicks;
    imagecore::Select_Op click_op = imagecore::Select_Op::Replace;
    // "A click": Take away instead of Add; an answer kept while the selection is read back
    // to take its object away
    bool take_away = false;
    std::shared_ptr<Found> take_found;
    // the hover preview of the Object and Remove tools: the pointer over the picture, the
    // request in flight and where it was asked, the latest answer (a reduced mask over the
    // whole picture) with the serial it belongs to, and the view's tinted picture of it
    // (`hover_shown` 0: to be drawn again)
    std::array<float, 2> hover_at{}, hover_asked_at{};
    bool hover_valid = false, hover_asking = false;
    std::vector<std::uint8_t> hover_mask;
    std::array<std::int64_t, 2> hover_size{};
    std::uint64_t hover_state = 0;
    std::uint32_t hover_shown = 0, hover_serial = 0;
    veska::Image hover_picture;
    // Magic Erase: one under way, the one waiting for its layer's readback, whether the
    // models were offered after one, and the serial before the last one plus 1 and right after it
    bool erasing = false, erase_offered = false;
    std::optional<Erase_Region> erase_region;
    std::unique_ptr<Find_Req> erase_wait;  // the eraser's click waiting for the look
    std::uint64_t erase_mark = 0, erase_after = 0;
    imagecore::Erase_Reach erase_reach = imagecore::Erase_Reach::Normal;
    // the offer to install the finder's models, and the installation under way
    bool smart_get_open = false, smart_getting = false;
    int smart_get_pct = 0;
    std::string smart_get_what;
    msg::Smart_Get_Ask smart_get_ask;
    // brush
    float brush_size = 24, brush_hardness = 0.8f, brush_opacity = 1, brush_flow = 1;
    bool size_pressure = false, flow_pressure = false;
    // the drag in progress on the canvas
    Canvas_Drag drag = Canvas_Drag::None;
    std::array<float, 2> pan_from{}, pan_centre{};  // a pan's press in view points, and the centre then
    std::array<float, 2> move_from{};               // the Move tool's press in picture pixels
    // the clone stamp's source, and the offset its first stroke fixed
    std::array<float, 2> clone_source{};
    bool clone_source_set = false, clone_aligned = false;
    std::array<std::int64_t, 2> clone_offset{};
    // the crop box and the aspect it keeps (an index into CROP_RATIOS)
    Crop_Box crop;
    std::int64_t crop_ratio = 0;
    // free transform: the box as the document fixed it, and where it goes
    bool xf_active = false;
    std::int64_t xf_reads = 0;  // readbacks of the targets still awaited
    imagecore::Rect xf_content, xf_box;
    std::optional<Xf_Turn> xf_turn;
    std::array<float, 2> xf_offset{}, xf_scale{1, 1};
    float xf_angle = 0;
    std::uint8_t xf_filter = 2;
    bool xf_free = false;
    std::uint8_t xf_mode = 0;  // the drag: 0 none, 1 move, 2 a handle, 3 turn
    std::array<float, 2> xf_handle{}, xf_press{}, xf_start_offset{}, xf_start_scale{1, 1};
    float xf_start_angle = 0;
    std::uint64_t xf_version = 0;
    // selection tools
    bool sel_ellipse = false;  // the marquee's shape: an ellipse, else a rectangle
    imagecore::Select_Op sel_op = imagecore::Select_Op::Replace;
    bool lasso_poly = false;
    float sel_feather = 0;
    bool selecting = false, sel_lasso = false, poly_open = false, shift_at_press = false;
    imagecore::Select_Op drag_op = imagecore::Select_Op::Replace;
    std::array<float, 2> marquee_from{}, marquee_to{};
    std::vector<std::array<float, 2>> lasso_points;
    // marching ants: the outlines of the document's selection, traced from a readback
    imagecore::Outline ants;
    std::int64_t ants_version = 0;
    bool ants_pending = false;
    std::int64_t ants_phase = 0;
    std::uint64_t view_version = 0;  // raised whenever what the overlay draws changes
    // the canvas overlay: ants and the shape being drawn, in device pixels over the area
    veska::Image overlay;
    std::array<float, 11> overlay_key{};
    bool overlay_shown = false;
    std::int64_t overlay_draws = 0;
    // the brush ring shown as the pointer, and its diameter in device pixels
    veska::Image brush_cursor;
    std::int64_t brush_cursor_px = 0;
    // the side panel's lower part: 0 the layers, 1 the history
    std::int64_t side_tab = 0;
    // layers panel
    bool on_mask = false;
    std::int64_t opacity_serial = 0;
    std::uint32_t rename_id = 0;  // the layer whose name is being edited, 0 for none
    std::string rename_text;      // what the rename field holds
    // view
    bool fit_pending = true;
    float zoom = 0;
    std::array<float, 2> pan{};
    std::array<float, 2> view_size{};
    float ui_scale = 0;
    std::array<float, 2> window{};
    float window_scale = 1;
    std::array<float, 2> pointer{};
    bool pointer_in = false;
    veska::Image checker;  // the transparency squares under the picture
    // preferences
    bool rulers = false, pixel_grid = true, task_bar = true;
    // new pictures
    std::array<float, 2> new_size{1920, 1080};
    bool new_open = false;
    std::int64_t new_depth = 0, new_bg = 0;  // the New Picture dialog's choices
    Size_Dialog size_dialog;
    bool feather_open = false;
    float feather_radius = 0;  // 0.1…500 pixels once asked
    // filters: the dialog's settings, and the last applied (for Again)
    bool filter_open = false;
    imagecore::Filter_Settings filter, last_filter;
    bool has_last_filter = false;
    // adjustment layers: the merge serial of their edits, the channel the Levels and Curves
    // controls show, and whether the New Adjustment Layer menu is open
    std::int64_t adjust_serial = 0;
    int adjust_channel = 0;
    bool adjust_menu_open = false;
    // the histogram of what lies beneath the active Levels, Curves or Threshold layer
    // (histo_bins counts), the key it belongs to (layer id, history serial) and whether
    // one is being made
    std::vector<std::uint32_t> histogram = std::vector<std::uint32_t>(histo_bins);
    std::uint64_t histo_key = 0;
    bool histo_pending = false;
    // the adjustments panel's pictures, each drawn again only when what it shows changed:
    // the histogram strip (for a histo_key and channel) and the Curves picture (for a hash
    // of its channel, points and histogram); the curve point being dragged, -1 for none
    veska::Image histo_picture, curve_picture;
    std::uint64_t histo_picture_key = 0, curve_picture_hash = 0;
    int histo_picture_channel = 0;
    int curve_drag = -1;
    // question and status line
    bool ask_open = false;
    Then ask_then = Then::None;
    std::int64_t help_topic = -1;  // the help page shown, -1 none
    std::string status;
    std::int64_t status_serial = 0;
    // theme
    veska::Theme theme;
    std::string theme_key, appearance_path;
};

namespace msg {
struct Gpu_Ready {
    veska::Gpu g;
};
struct Pan_By {
    veska::Scroll s;
};
struct Zoom_At {
    float delta = 0;
};
struct Zoom_Step {
    float factor = 1;
};
struct Zoom_Fit {};
struct Zoom_Actual {};
struct Key_Held {
    veska::Key_Hold k;
};
// A batch of raw pointer samples over the canvas area, positions relative to it.
struct Samples {
    std::vector<veska::Pointer_Sample> samples;
};
// Escape: the stroke, move or selection drag in progress is abandoned.
struct Cancel_Stroke {};
struct Select_All {};
struct Deselect {};
struct Select_Inverse {};
// Edit › Fill: the selection (or the whole layer) with the background colour when bg, else the foreground.
struct Fill_With {
    bool bg = false;
};
// Edit › Clear: the selected pixels become transparent.
struct Clear_Sel {};
struct Sel_Shape_Set {
    bool ellipse = false;
};
struct Sel_Op_Set {
    imagecore::Select_Op op = imagecore::Select_Op::Replace;
};
struct Lasso_Poly_Set {
    bool on = false;
};
struct Sel_Feather_Set {
    float v = 0;
};
struct Enter_Key {};
struct Nudge {
    std::array<std::int64_t, 2> d{};
};
struct Ants_Tick {};
struct Brush_Size {
    float v = 24;
};
struct Brush_Hardness {
    float v = 0.8f;
};
struct Brush_Opacity {
    float v = 1;
};
struct Brush_Flow {
    float v = 1;
};
struct Size_Pressure {
    bool on = false;
};
struct Flow_Pressure {
    bool on = false;
};
// The brush size a step up (n > 0) or down, the step growing with the size.
struct Size_Step {
    std::int64_t n = 0;
};
struct Set_Colour {
    std::array<float, 4> c{};
};
struct Edit_Bg {
    bool on = false;
};
// The colour panel: the hex field's text, and picks on the hue strip and the colour square
// at a point of a strip or square of the given size.
struct Hex_Set {
    std::string text;
};
struct Pick_Hue {
    float x = 0, width = 1;
};
struct Pick_SV {
    std::array<float, 2> at{}, size{1, 1};
};
struct Swap_Colours {};
struct Reset_Colours {};
// The composite's pixel under the eyedropper, read back.
struct Picked {
    veska::Canvas_Read read;
};
struct Xform_Start {};
struct Xform_Turn {
    std::size_t turn = 0;  // index into XF_TURNS
};
struct Xform_Read {
    veska::Canvas_Read read;
};
struct Xform_Apply {};
struct Xform_Cancel {};
struct Xform_W {
    float percent = 100;
};
struct Xform_H {
    float percent = 100;
};
struct Xform_Angle {
    float degrees = 0;
};
struct Xform_Filter {
    std::int64_t n = 2;
};
struct Xform_Flip {
    bool horizontal = true;
};
struct Xform_Free {
    bool on = false;
};
struct Canvas_Double {};
struct Tolerance_Set {
    float v = 32;
};
// The selection mask read back for the version it was asked for.
struct Sel_Read {
    veska::Canvas_Read read;
    std::int64_t version = 0;
};
struct Pick_Tool {
    Tool tool = Tool::Brush;
};
struct Layer_Select {
    std::uint32_t id = 0;
};
struct Layer_Visible {
    std::uint32_t id = 0;
    bool on = false;
};
struct Layer_Opacity {
    float v = 1;
};
struct Layer_Opacity_Done {
    float v = 1;
};
struct Layer_Mode {
    std::int64_t v = 0;
};
struct Layer_New {
    imagecore::Layer_Kind kind = imagecore::Layer_Kind::Pixels;
};
struct Layer_Duplicate {};
struct Layer_Delete {};
struct Layer_Up {};
struct Layer_Down {};
struct Layer_Group {};
struct Layer_Ungroup {};
struct Merge_Down {};
struct Flatten {};
struct Mask_Add {};
struct Mask_Delete {};
struct Mask_Paint {
    bool on = false;
};
struct Layer_Lock {
    bool on = false;
};
struct Rename_Start {
    std::uint32_t id = 0;
};
struct Rename_Text {
    std::string text;
};
struct Rename_Done {
    std::string text;
};
struct Rename_Cancel {};
struct Undo {};
struct Redo {};
struct History_Go {
    std::int64_t n = 0;
};
struct New_Create {};
struct Close_Ask {};
struct Answered {
    Answer a = Answer::Cancel;
};
struct Open_Ask {};
struct Open_Chosen {
    std::string path;
};
struct Opened {
    std::shared_ptr<Open_Job> job;
};
struct Save {};
struct Save_As {};
struct Save_Chosen {
    std::string path;
};
struct Read_Done {
    veska::Canvas_Read r;
    std::uint64_t tag = 0;  // the save's number above 32 bits, the want's index below
};
struct Saved {
    std::shared_ptr<Write_Job> job;
};
struct Export_Ask {
    Export_Kind kind = Export_Kind::Png;
};
struct Export_Go {};
struct Export_Cancel {};
struct Export_Chosen {
    Export_Kind kind = Export_Kind::Png;
    std::string path;
};
struct Exported {
    std::shared_ptr<Write_Job> job;
};
struct Copy {
    bool cut = false, merged = false;
};
struct Copy_Read {
    veska::Canvas_Read r;
    std::int64_t tag = 0;  // 1 the pixels, 2 the selection
};
struct Paste {};
struct Pasted {
    veska::Pasted_Image p;
};
struct Autosave_Tick {
    std::int64_t n = 0;
};
struct Recover_Pick {
    std::int64_t index = -2;  // -1 throws every copy away, -2 keeps them for later
};
struct Gpu_Reset {};
struct Reset_Ok {};
struct Appearance_Changed {};
// The view switches, kept in paint.conf.
struct Show_Rulers {};
struct Show_Grid {};
struct Task_Bar_Toggle {};
struct Note_Clear {
    std::int64_t serial = 0;
};
struct Window_Changed {
    veska::Window_State state;
};
// The side panel's switch: 0 the layers, 1 the history.
struct Side_Tab {
    std::int64_t tab = 0;
};
// A help page: the guides 0 to 10, the shortcut sheet 11; -1 closes it.
struct Help_Open {
    std::int64_t topic = -1;
};
}  // namespace msg

using Msg_Variant =
    std::variant<msg::Gpu_Ready, msg::Pan_By, msg::Zoom_At, msg::Zoom_Step, msg::Zoom_Fit, msg::Zoom_Actual,
                 msg::Key_Held, msg::Samples, msg::Cancel_Stroke, msg::Select_All, msg::Deselect,
                 msg::Select_Inverse, msg::Fill_With, msg::Clear_Sel, msg::Sel_Shape_Set, msg::Sel_Op_Set, msg::Lasso_Poly_Set, msg::Sel_Feather_Set,
                 msg::Enter_Key, msg::Nudge, msg::Ants_Tick, msg::Sel_Read, msg::Brush_Size, msg::Brush_Hardness,
                 msg::Brush_Opacity, msg::Brush_Flow, msg::Size_Pressure, msg::Flow_Pressure, msg::Size_Step,
                 msg::Set_Colour, msg::Edit_Bg, msg::Hex_Set, msg::Pick_Hue, msg::Pick_SV, msg::Swap_Colours, msg::Reset_Colours, msg::Picked, msg::Xform_Start, msg::Xform_Turn, msg::Xform_Read, msg::Xform_Apply,
                 msg::Xform_Cancel, msg::Xform_W, msg::Xform_H, msg::Xform_Angle, msg::Xform_Filter, msg::Xform_Flip,
                 msg::Xform_Free, msg::Canvas_Double, msg::Tolerance_Set, msg::Pick_Tool, msg::Layer_Select, msg::Layer_Visible, msg::Layer_Opacity,
                 msg::Layer_Opacity_Done, msg::Layer_Mode, msg::Layer_New, msg::Layer_Duplicate, msg::Layer_Delete,
                 msg::Layer_Up, msg::Layer_Down, msg::Layer_Group, msg::Layer_Ungroup, msg::Merge_Down, msg::Flatten,
                 msg::Mask_Add, msg::Mask_Delete, msg::Mask_Paint, msg::Layer_Lock, msg::Rename_Start, msg::Rename_Text,
                 msg::Rename_Done, msg::Rename_Cancel, msg::Undo, msg::Redo, msg::History_Go, msg::New_Create,
                 msg::Close_Ask, msg::Answered, msg::Open_Ask, msg::Open_Chosen, msg::Opened, msg::Save,
                 msg::Save_As, msg::Save_Chosen, msg::Read_Done, msg::Saved, msg::Export_Ask, msg::Export_Go,
                 msg::Export_Cancel, msg::Export_Chosen, msg::Exported, msg::Copy, msg::Copy_Read, msg::Paste,
                 msg::Pasted, msg::Autosave_Tick, msg::Recover_Pick, msg::Gpu_Reset, msg::Reset_Ok,
                 msg::Appearance_Changed,
                 msg::Show_Rulers, msg::Show_Grid, msg::Task_Bar_Toggle, msg::Note_Clear, msg::Window_Changed,
                 msg::Image, msg::Filter, msg::New_Picture, msg::Adjust, msg::Fill, msg::Smart, msg::Vector, msg::Export_Set, msg::Side_Tab, msg::Crop,
                 msg::Help_Open>;
// Made, copied, moved and freed in core/msg.cpp alone.
struct Msg : Msg_Variant {
    using Msg_Variant::Msg_Variant;
    Msg();
    Msg(const Msg&);
    Msg(Msg&&) noexcept;
    Msg& operator=(const Msg&);
    Msg& operator=(Msg&&) noexcept;
    ~Msg();
};
using Cmd = veska::Cmd<Msg>;
// A message boxed for a widget's event; made once beside the message's special members.
veska::Msg_Box boxed(Msg msg);

// Entry and start-up.
State init();
Cmd start(State& s);
void surfaces(State& s, std::vector<veska::Surface_Desc>& out);
void subscriptions(State& s, std::vector<veska::Sub<Msg>>& out);
int main(int argc, char** argv);
// The picture named on the command line: the first argument not beginning with "-".
std::string open_argument(std::span<const std::string> args);
std::string window_title(const State& s);
// paint.conf: where it is, what it says, and writing it back.
std::string prefs_path();
struct Prefs {
    bool rulers = false, pixel_grid = true, task_bar = true;
};
Prefs prefs_parse(std::string_view text);
bool prefs_save(const State& s);

// The update step.
Cmd update(State& s, Msg m);
// The whole picture's messages (core/image.cpp).
Cmd image_msg(State& s, msg::Image_Msg& m);
// The New Picture dialog's fields (core/image.cpp).
void new_msg(State& s, msg::New_Msg& m);
// The filter dialog's messages (core/filter.cpp).
Cmd filter_msg(State& s, msg::Filter_Msg& m);
// The adjustment layers' messages (core/adjust.cpp).
Cmd adjust_msg(State& s, msg::Adjust_Msg& m);
// The Export dialog's settings (core/export_settings.cpp).
void export_settings_msg(State& s, msg::Export_Msg& m);
// The text and shape layers' settings (core/vector.cpp).
void vector_msg(State& s, msg::Vector_Msg& m);
// The fills' messages (core/fill.cpp).
Cmd fill_msg(State& s, msg::Fill_Msg& m);
// A click of the magic wand or the paint bucket at a picture point: the readback of the
// active layer (or, with "All layers", the composite) the flood works on, or a note.
Cmd flood_start(State& s, Flood_For kind, veska::Mods mods, std::array<float, 2> at);
// The gradient's line: dragged to a point (with Shift at a multiple of 45°), and released,
// which starts the renderer's job or explains why not.
void gradient_drag(State& s, std::array<float, 2> at, veska::Mods mods);
Cmd gradient_release(State& s);
// Repairs: the readbacks of a fix's region of the layer (and of the selection for a fill),
// the repair on a job thread, and the write-back as one step named after its kind; the
// Healing Brush's release, and Edit › Content-Aware Fill over the selection and around it.
Cmd fix_start(State& s, imagecore::Fix fix, std::uint32_t layer);
Cmd fix_read(State& s, msg::Fix_Read& m);
Cmd fixed(State& s, const std::shared_ptr<Fix_Job>& job);
Cmd heal_release(State& s);
Cmd fill_aware(State& s);
// The smart tools' messages (smart/subject.cpp): Select Subject from the composite's
// readback through the finder's worker to the selection "Select Subject", Remove
// Background to the layer's mask, and Stop.
Cmd smart_msg(State& s, msg::Smart_Msg& m);
// Select Subject, or with `remove_background` the active layer's subject kept by a new mask.
Cmd subject_start(State& s, std::optional<imagecore::Select_Op> op, bool remove_background = false);
Cmd subject_stop(State& s);
// The Object tool: a press at a picture point (Shift adds, Alt takes away), and the look at
// the picture its clicks need (`quiet`: not again after one failed).
Cmd object_click(State& s, std::array<float, 2> at, veska::Mods mods);
Cmd object_look(State& s, bool quiet);
// The hover preview: a request for the pointer's place when nothing else is out and it
// moved 3 points since the last (after a look when the finder has none); and the preview
// dropped, as when the tool changes.
Cmd hover_ask(State& s);
void hover_forget(State& s);
// Magic Erase of a region of a pixel layer with its fill mask: the layer read back there
// and sent to the finder, its answer written as the step "Magic Erase"; and the area an
// eraser click found turned into such a region.
Cmd erase_start(State& s, std::uint32_t layer_id, const imagecore::Rect& region, std::vector<std::uint8_t> mask);
Cmd erase_found(State& s, Found& f);
// An eraser click (one point) or loop (two corners and the outline) sent to the finder,
// after a look at the picture when it has none; and the release of a Remove stroke, made
// one of those or, painted over, the erase of the painted area.
Cmd erase_find(State& s, std::vector<std::array<float, 3>> points, std::vector<std::array<float, 2>> outline,
               std::uint32_t layer_id);
Cmd erase_release(State& s);
// The models' offer and installation (smart/install.cpp).
Cmd smart_get_update(State& s, msg::Smart_Msg& m);
// After every message: asks for the histogram of what lies beneath the active Levels,
// Curves or Threshold layer when its layer or the history moved and none is in flight.
Cmd histo_follow(State& s);
// Colours: the six upper-case hex digits of sRGB-encoded components, each clamped to 0..1;
// the edited colour set from linear light, with the picker's hue and the hex text after it;
// the typed hex text taken or, refused, replaced by the edited colour's digits.
std::string hex_of(float r, float g, float b);
void set_editing(State& s, std::array<float, 4> linear);
void hex_submitted(State& s, std::string_view text);
// The picker's hue from a strip, and saturation and value from the square.
void hue_picked(State& s, float x, float width);
void sv_picked(State& s, std::array<float, 2> at, std::array<float, 2> size);
// Hue in degrees, saturation and value in 0..1 to sRGB-encoded components.
std::array<float, 3> hsv_rgb(float h, float sat, float val);
// Replaces the status text; the command clears it after five seconds unless a newer came.
Cmd say(State& s, std::string_view text);
// Reads a rectangle of a document's canvas back, answered through `answer` with the tag.
Cmd canvas_read(imagecore::Document& d, veska::Canvas c, const imagecore::Rect& r,
                veska::Handler<veska::Canvas_Read> answer, std::uint64_t tag);
// Ends a rename with the typed text: trimmed, and kept only when not empty and not the
// layer's name already, as the step "Rename Layer".
void rename_finish(State& s, std::string_view text);
// The GPU has come: it is kept and the recovery copies found (msg::Gpu_Ready then makes the
// start-up picture and opens what waited for it).
void gpu_arrived(State& s, veska::Gpu g);
// Makes and installs a one-layer picture filled with white (or clear); false when it cannot be made.
// Filled with `colour` (linear light) when given, else white, unless transparent.
bool new_document(State& s, std::int64_t w, std::int64_t h, gpu::Canvas_Format format, bool transparent,
                  std::optional<std::array<float, 4>> colour = std::nullopt);

// Opening and saving. `set_document` is the one place the current document is replaced.
void set_document(State& s, imagecore::Doc_Ptr doc, std::string path, std::string name);
Cmd open_dialog(State& s);
// Asks first when the document has unsaved changes (unless `ask` is false).
Cmd open_path(State& s, const std::string& path, bool ask = true);
// Opens what the command line named: a path or a file URI; another address is refused, saying so.
Cmd open_argument_file(State& s, const std::string& argument);
// The open job's body, on its thread: in a sandboxed child of this program when the
// sandbox works, else in this process.
void open_work(Open_Job& job);
Cmd opened(State& s, Open_Job& job);
// Save (`as_new` false: to the document's own file when it has one) and Save As.
Cmd save(State& s, bool as_new);
Cmd save_chosen(State& s, std::string path);
// "x.ora" as typed, anything else with ".ora" added.
std::string ora_path_for(std::string_view path);
// The name the save dialog proposes: the document's name with its extension made .ora.
std::string proposed_name(std::string_view doc_name);
Cmd save_to(State& s, const std::string& path, std::optional<Export_Options> export_options = std::nullopt,
            bool autosave = false);
Cmd read_done(State& s, const veska::Canvas_Read& r, std::uint64_t tag);
// The write job's body: the OpenRaster bytes written through a safe write.
void write_work(Write_Job& job);
Cmd saved(State& s, Write_Job& job);
// Exporting: the options (defaults on first use), the file dialog, the chosen path with its
// extension made right, and the answer.
void export_ask(State& s, Export_Kind kind);
Cmd export_go(State& s);
// "cat" → "cat.jpg", "cat.png" → "cat.png.jpg", "CAT.JPEG" stays (for JPEG).
std::string export_path_for(std::string_view path, Export_Kind kind);
Cmd export_chosen(State& s, const std::string& path);
Cmd exported(State& s, Write_Job& job);
// Linear light to sRGB-encoded values, unclamped.
std::array<float, 3> encoded(std::array<float, 3> linear);
// The exported file's bytes from a gathered composite.
std::optional<imagecore::Bytes> export_encode(const imagecore::File_Doc& f, const Export_Options& o);
// The clipboard: Copy, Cut and Copy Merged read back and put a picture on it; Paste makes
// a new layer "Pasted" of its picture, centred on the view, as one step.
Cmd copy_start(State& s, bool cut, bool merged);
Cmd copy_read(State& s, const veska::Canvas_Read& r, std::int64_t tag);
Cmd paste_start(State& s);
Cmd pasted(State& s, const veska::Pasted_Image& p);
// Safety copies: the folder (in the state folder) and this process's copy; the watch the
// update step runs after every message (a tick a minute after the newest change, the copy
// removed once the picture is back at its saved state); the tick; the copies no running
// instance owns; the answer to the offer; and the takeover once a picked copy opened.
std::string recovery_dir();
std::string recovery_path();
void recovery_forget();
std::string local_time(std::int64_t seconds);
std::vector<Recovery_Entry> recovery_find();
Cmd autosave_watch(State& s);
Cmd autosave_tick(State& s, std::int64_t number);
// After a safety copy that was not written, or that holds an older step than the picture's
// current one: the newest tick once more, a safety copy's time from now.
Cmd autosave_again(State& s);
Cmd recover_pick(State& s, std::int64_t index);
void recovery_take_over(State& s, const std::string& from);
// After the graphics card was reset: the picture brought back from the best copy on disk
// (its saved file, the file it came from, or its safety copy), with a note of what was lost.
Cmd gpu_reset(State& s);
// What follows the question once the document was saved or let go.
Cmd go_on(State& s, Then then);

// Zoom and pan (the canvas view's geometry).
float device_scale(const State& s);
float fitted_zoom(const State& s);
float effective_zoom(const State& s);
std::array<float, 2> effective_centre(const State& s);
void zoom_to(State& s, float z, std::array<float, 2> about);
void zoom_about(State& s, float factor, std::array<float, 2> about);
void zoom_preset(State& s, bool in, std::array<float, 2> about);
void pan_by(State& s, const veska::Scroll& scroll);
Cmd key_held(State& s, veska::Key_Hold k);
Tool tool_in_effect(const State& s);

// The canvas's pointer input: every sample goes to the tool in effect; the commands the
// tools produced, as one batch. Nothing without a document.
Cmd canvas_samples(State& s, std::span<const veska::Pointer_Sample> samples);
// Abandons the stroke or move in progress; no step is recorded.
void canvas_cancel(State& s);
// The picture point under a point of the canvas area.
std::array<float, 2> picture_point(const State& s, std::array<float, 2> view);
// The selection tools: a left press of the Marquee or Lasso, the drag's moves, and the
// finish that turns the drawn shape into the document's selection.
void select_press(State& s, const veska::Pointer_Sample& p, std::array<float, 2> at);
void select_move(State& s, const veska::Pointer_Sample& p, std::array<float, 2> at);
void select_finish(State& s);
// Whether the document has a selection whose box does not hold the point.
bool outside_selection(const State& s, std::array<float, 2> at);
// The readback of the selection the ants are traced from, when its version moved.
Cmd ants_request(State& s);
void sel_read(State& s, const veska::Canvas_Read& read, std::int64_t version);
// Draws the overlay again when what it shows moved (ants, their phase, the shape being
// drawn, the zoom, pan or area size); whether it did.
bool overlay_update(State& s);
// Whether the crop box is drawn: one is open and the Crop tool is in effect.
bool crop_shown(const State& s);
// The eyedropper: the readback of the composite's pixel under a picture point (nothing
// off the picture), and the foreground colour made from its answer.
Cmd pick_at(State& s, std::array<float, 2> at);
void picked(State& s, const veska::Canvas_Read& read);
// A press of the Clone Stamp: with Alt the source is chosen, else a clone stroke begins;
// whether it began.
bool clone_press(State& s, veska::Mods mods, std::array<float, 2> at, float pressure);
// Free transform and the fixed turns: the start (reading the targets back to find their
// content unless a selection gives the box), the box found, the preview, apply and cancel,
// the press and drag of the box and its eight handles.
Cmd xf_start(State& s, std::optional<Xf_Turn> turn);
Cmd xf_read(State& s, const veska::Canvas_Read& read);
Cmd xf_found(State& s, const imagecore::Rect& bounds);
void xf_show(State& s);
void xf_apply(State& s);
void xf_cancel(State& s);
void xf_press(State& s, std::array<float, 2> view, std::array<float, 2> at);
void xf_drag(State& s, std::array<float, 2> at, veska::Mods mods);
bool xf_inside(const State& s, std::array<float, 2> at);
struct Xf_Handle {
    std::array<float, 2> dir, at;  // direction from the centre in box sizes; picture point
};
std::array<Xf_Handle, 8> xf_handles(const State& s);
// The first handle within 9 view points of a point of the canvas area.
std::optional<std::array<float, 2>> xf_handle_at(const State& s, std::array<float, 2> view);
// The resize cursor of a handle direction, turned and mirrored with the box.
veska::Cursor xf_resize_cursor(const State& s, std::array<float, 2> dir);
// The Crop tool (core/crop.cpp): its messages; the press (inside the box it moves the box,
// elsewhere a new one starts), the drag (the corner kept to the chosen aspect and on the
// picture), the release (a box under a pixel wide goes), and the crop to the box ("Crop").
Cmd crop_msg(State& s, msg::Crop_Msg& m);
void crop_press(State& s, std::array<float, 2> at);
void crop_drag(State& s, std::array<float, 2> at);
void crop_release(State& s);
void crop_commit(State& s);
// A nudge of the Move tool by whole pixels: one step "Move".
void nudge(State& s, std::array<std::int64_t, 2> d);
// Why the active layer cannot be painted on.
std::string_view locked_why(const State& s);
// A colour as the program keeps it (linear light) in the document's stored encoding.
std::array<float, 4> stored(const State& s, std::array<float, 4> colour);
// The pointer's look over the canvas area for the tool in effect; for the painting tools
// the brush ring, drawn again into `brush_cursor` when its size on screen changed.
veska::Cursor canvas_cursor(State& s);

// The window.
void view(State& s, veska::Ui_Of<Msg> ui);
// Text layers drawn again where their properties or canvas changed, at most
// text_render_limit per call (the rest at the next); none without fonts. The count drawn.
inline constexpr std::int64_t text_render_limit = 64;
std::int64_t text_render_doc(imagecore::Document& doc, veska::Tree* fonts);
void text_render(State& s);
// The Text tool's press at a picture point: the topmost visible text layer drawn there
// becomes active, else a new text layer starts there ("New Text Layer"); either way its
// words are loaded for editing and take the keyboard.
void text_press(State& s, std::array<float, 2> at);
// Editing the active text layer: its words loaded into `text_doc` (`text_load`), and the
// text panel's area given the keyboard.
void text_session(State& s);
void text_load(State& s, const imagecore::Layer& l);
// The editor over the canvas while a text session is open: its box (x, y, w, h) in points
// of the canvas area, under the layer's words (or where they start; above them when there
// is no room below), kept within the area.
inline constexpr std::array<float, 2> text_editor_size{300, 118};
std::optional<std::array<float, 4>> text_editor_box(const State& s);
// The Shape tool's drag: the press, the pointer's moves (with Shift a square box, or a line
// at a multiple of 45°) and the release that adds the shape as a layer ("New Shape Layer").
void shape_press(State& s, std::array<float, 2> at);
void shape_drag(State& s, std::array<float, 2> at, veska::Mods mods);
void shape_release(State& s);
// `to` turned about `from` to the nearest multiple of 45°, its distance kept.
std::array<float, 2> snap_45(std::array<float, 2> from, std::array<float, 2> to);

}  // namespace veska_paint
