// The sketch program's drawing, state, messages and the procedures of its application
// record. Every change goes through `update`, whose render pass then keeps one canvas a
// layer in step with the drawing; the view only reads the state and sends messages.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "veska/edit/text_edit.hpp"
#include "veska/input/input.hpp"
#include "veska/run/app.hpp"
#include "veska/surface/canvas.hpp"
#include "veska/theme/theme.hpp"

namespace veska_sketch {

using Vec2f = std::array<float, 2>;
using Color = std::array<float, 4>;  // linear-light RGBA

enum class Tool : std::uint8_t { Draw, Select };
enum class Brush_Kind : std::uint8_t { Pencil, Brush, Highlighter, Eraser };
enum class Pressure_Curve : std::uint8_t { Normal, Soft, Firm };
enum class After : std::uint8_t { None, New, Open };
// What reading a drawing's file gave: Missing for no file there, Unreadable for one that
// can't be read (permissions, a folder, past the size limit), Empty for a file of no bytes.
enum class Load_Result : std::uint8_t { Loaded, Missing, Not_A_Drawing, Newer, Unreadable, Empty };

inline constexpr std::array<Pressure_Curve, 3> PRESSURE_ORDER = {Pressure_Curve::Soft, Pressure_Curve::Normal,
                                                                 Pressure_Curve::Firm};
inline constexpr std::array<float, 3> SIZE_PRESETS = {4, 10, 30};
inline constexpr std::array<std::string_view, 4> KIND_NAMES = {"Pencil", "Brush", "Highlighter", "Eraser"};
inline constexpr std::array<std::string_view, 4> KIND_KEYS = {"1", "2", "3", "4"};
// A stroke of this colour erases whatever its kind (a pen's eraser end draws with it).
inline constexpr Color ERASER_COLOR = {0.010329823f, 0.012286487f, 0.016807375f, 1.0f};
inline constexpr Color DEFAULT_COLOR = {0.0762f, 0.3662f, 1.0f, 1.0f};
inline constexpr float zoom_min = 0.01f, zoom_max = 1000;
// Canvases reach this far past the canvas area on every side, in screen pixels.
inline constexpr float canvas_margin = 256;

struct Sample {
    Vec2f pos{};
    float pressure = 0;
};
struct Stroke {
    Color color{};
    float width = 0;
    bool screen_constant = false;
    Brush_Kind kind = Brush_Kind::Pencil;
    Pressure_Curve pressure_curve = Pressure_Curve::Normal;
    std::vector<Sample> samples;
};
struct Layer {
    std::string name;
    bool visible = true;
    std::vector<Stroke> strokes;
};
struct Doc {
    std::vector<Layer> layers;
    int active = 0;
    int next_layer_id = 0;
    Vec2f viewport_offset{};
    float viewport_zoom = 0;
};
struct Brush {
    float size = 0;
    Color color{};
    Brush_Kind kind = Brush_Kind::Pencil;
    Pressure_Curve pressure_curve = Pressure_Curve::Normal;
    bool thickness_lock = false;
    bool chrome_visible = false;
    bool grid_visible = false;
    std::array<Color, 6> recent_colors{};
    int recent_count = 0;
};
struct Settings {
    std::vector<std::string> recent_files;  // most recent first, at most 10
    std::string last_path;
    std::string window;  // the "window" value as compact JSON, kept as found
};
struct Edit {
    int layer_id = 0;
    Stroke stroke;
};
struct Toast {
    int id = 0;
    std::string text;
    bool error = false;
};
inline constexpr std::array<float, 3> EXPORT_SCALES = {1, 2, 4};
inline constexpr int export_side_max = 8192;
// One export's picture on its way to the file: the writing job owns it, then `Exported`.
struct Export_Job {
    std::string path;
    std::array<int, 2> size{};
    std::vector<std::uint8_t> pixels;  // RGBA, rows top to bottom, packed
    bool ok = false;
};

namespace msg {
struct Canvas_Samples {
    std::vector<veska::Pointer_Sample> ps;
    veska::Vec2 size;
};
struct Canvas_Scroll {
    veska::Scroll sc;
};
struct Canvas_Pinch {
    float amount = 0;
};
struct Key_Held {
    veska::Key_Hold k;
};
struct Close {};
struct Autosave {};
struct Appearance_Changed {};
// The window's scale, as its output has it (2 on a HiDPI screen).
struct Window_Scale {
    float scale = 1;
};
struct Toast_Done {
    int id = 0;
};
struct Tool_Pick {
    Tool tool{};
};
struct Kind_Pick {
    Brush_Kind kind{};
};
struct Size_Set {
    float size = 0;
};
struct Pressure_Pick {
    int position = 0;
};
struct Lock_Toggle {};
struct Grid_Toggle {};
struct Chrome_Toggle {};
struct Colour_Set {
    Color c{};
};
struct Colour_Recent {
    int index = 0;
};
struct Undo {};
struct Redo {};
struct Zoom_Reset {};
struct Zoom_Fit {};
struct Zoom_Step {
    int direction = 0;
};
struct Select_Clear {};
struct Escape {};
struct Layer_Add {};
struct Layer_Pick {
    int index = 0;
};
struct Layer_Visible {
    int index = 0;
};
struct Layer_Move {
    int i = 0, by = 0;
};
struct Layer_Rename {
    int index = 0;
};
struct Layer_Rename_Done {
    std::string name;
};
struct Layer_Rename_Cancel {};
struct Layer_Ask_Delete {
    int index = 0;
};
struct Layer_Delete {};
struct Ask_Close {};
struct New_Ask {};
struct Open_Ask {};
struct Open_Chosen {
    std::string path;
};
struct Open_Recent {
    int index = 0;
};
struct Keep_Save_As {};
struct Keep_Drop {};
struct Open_Scratch {};
struct Save {};
struct Save_As {};
struct Save_Chosen {
    std::string path;
};
struct Gpu_Ready {
    veska::Gpu g;
};
struct Render_Tick {};
struct Render_More {};
struct Export_Ask {};
struct Export_Close {};
struct Export_Paper {
    bool paper = false;
};
struct Export_Scale {
    int index = 0;
};
struct Export_Go {};
struct Export_Chosen {
    std::string path;
};
struct Export_Read {
    veska::Canvas_Read read;
};
struct Exported {
    std::shared_ptr<Export_Job> job;
};
}  // namespace msg

using Msg_Variant = std::variant<
    msg::Canvas_Samples, msg::Canvas_Scroll, msg::Canvas_Pinch, msg::Key_Held, msg::Close, msg::Autosave,
    msg::Appearance_Changed, msg::Toast_Done, msg::Tool_Pick, msg::Kind_Pick, msg::Size_Set, msg::Pressure_Pick,
    msg::Lock_Toggle, msg::Grid_Toggle, msg::Chrome_Toggle, msg::Colour_Set, msg::Colour_Recent, msg::Undo, msg::Redo,
    msg::Zoom_Reset, msg::Zoom_Fit, msg::Zoom_Step, msg::Select_Clear, msg::Escape, msg::Layer_Add, msg::Layer_Pick,
    msg::Layer_Visible, msg::Layer_Move, msg::Layer_Rename, msg::Layer_Rename_Done, msg::Layer_Rename_Cancel,
    msg::Layer_Ask_Delete, msg::Layer_Delete, msg::Ask_Close, msg::New_Ask, msg::Open_Ask, msg::Open_Chosen,
    msg::Open_Recent, msg::Keep_Save_As, msg::Keep_Drop, msg::Open_Scratch, msg::Save, msg::Save_As, msg::Save_Chosen,
    msg::Gpu_Ready, msg::Render_Tick, msg::Render_More, msg::Export_Ask, msg::Export_Close, msg::Export_Paper,
    msg::Export_Scale, msg::Export_Go, msg::Export_Chosen, msg::Export_Read, msg::Exported, msg::Window_Scale>;
// Made, moved and freed in one file (msg.cpp), not in every file that passes a message.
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

struct State {
    Doc doc;
    std::vector<int> layer_ids;
    int last_layer_id = 0;
    Brush brush;
    Settings settings;
    std::string path;  // empty: the scratch drawing
    bool dirty = false;
    veska::Theme theme;
    std::string theme_key;
    std::string appearance_path;
    Tool tool = Tool::Draw;
    bool drawing = false;
    int doc_version = 0;
    int stroke_layer_id = 0;
    bool panning = false;
    bool zoom_dragging = false;
    Vec2f zoom_anchor{};
    Vec2f last_pointer{};
    bool pointer_inside = false;
    bool space_held = false;
    bool z_held = false;
    Vec2f area{};
    bool has_selection = false;
    bool selecting = false;
    Vec2f sel_start{}, sel_end{};
    std::vector<int> undo;
    std::vector<Edit> redo;
    int renaming = -1;
    veska::Text rename_text;
    int deleting = -1;
    After after = After::None;
    std::string after_path;
    bool scratch_ask = false;
    std::vector<Toast> toasts;
    int toast_serial = 0;
    veska::Gpu gpu;
    bool gpu_ready = false;
    std::map<int, veska::Canvas> layer_canvases;
    veska::Canvas live_canvas = 0;
    std::array<int, 4> live_rect{};
    bool live = false;
    int shown_version = 0;
    int erased_samples = 0;
    std::array<int, 2> shown_size{};
    float shown_scale = 0;
    Vec2f shown_offset{};
    float shown_zoom = 0;
    Vec2f shown_area{};
    bool stale = false;
    std::map<int, veska::Canvas> back_canvases;
    bool redrawing = false;
    Vec2f next_offset{};
    float next_zoom = 0;
    Vec2f next_area{};
    float next_scale = 0;
    std::array<int, 2> next_size{};
    int redraw_layer = 0;
    int redraw_stroke = 0;
    int redraw_version = 0;
    bool more_pending = false;
    float device_scale = 1;
    int renders = 0;
    bool export_open = false;
    bool export_paper = true;
    int export_scale = 0;
    std::string export_path;
    veska::Canvas export_canvas = 0;
    veska::Canvas export_scratch = 0;
    veska::Image cursor_ring;  // the brush outline cursor, drawn for cursor_ring_size
    int cursor_ring_size = 0;
};

// ---- the drawing and its file (doc.cpp) ----

Doc doc_new();
Brush default_brush();
struct Loaded {
    Doc doc;
    Brush brush;
    Load_Result result = Load_Result::Missing;
};
Loaded doc_load(const std::string& path);
// The toast of a drawing that did not load, naming its file and why ("x.tsketch isn't a
// Sketch drawing."); empty for one that loaded.
std::string load_failure(std::string_view path, Load_Result r);
// The drawing file's text read into a document, as doc_load does with a file's bytes.
Loaded doc_parse(std::string_view text);
// The drawing file's text; empty when the drawing holds a number JSON cannot hold.
std::string doc_serialise(const Doc& doc, const Brush& brush);
// `f` as the file writes it: the shortest decimal that reads back to it.
void append_float(std::string& out, float f);
void adopt(State& s, Doc doc, const Brush& brush, std::string path);
void layer_free(Layer& layer);
bool write(State& s, bool quiet);
std::string_view base_name(std::string_view path);
// The file-name part as messages and menus show it: "." for an empty path.
std::string_view file_label(std::string_view path);

// ---- files, settings and their flows (settings.cpp) ----

std::string sketch_dir();
std::string untitled_path();
Settings settings_read(std::string_view text);
std::string settings_text(const Settings& settings);
void settings_save(const Settings& settings);
void recents_promote(std::vector<std::string>& recent, std::string_view path);
std::string folder_of(const State& s);
// The first chosen path of a file dialog's answer, or an empty one.
std::string first_path(const veska::Files& f);
Cmd save_as(const State& s);
bool scratch_waiting();
void new_now(State& s);
void open_ask(State& s, std::string_view path);
void open_path(State& s, const std::string& path);
// A chosen save path with the drawing extension: added when missing, never doubled.
std::string with_sketch_extension(std::string_view path);
void remember_open(State& s);
// A quiet save before the open drawing is replaced or the program ends; when a named
// drawing cannot be written, a recovery copy goes into the sketch folder. False when even
// that failed: then the drawing must stay open.
bool save_before_leaving(State& s);
// Arms of the file messages; false when the message is none of them.
bool file_message(State& s, Msg& m, Cmd& out);

// ---- start-up and the application record (entry.cpp) ----

extern bool g_debug;
State init(std::span<const std::string> args);
Cmd start(State& s);
void surfaces(State& s, std::vector<veska::Surface_Desc>& out);
void subscriptions(State& s, std::vector<veska::Sub<Msg>>& out);
Cmd gpu_reset(State& s);
void toast(State& s, std::string_view text, bool error);
int main(int argc, char** argv);

// ---- update (update.cpp) ----

Cmd update(State& s, Msg m);
Cmd update_inner(State& s, Msg& m);
void promote_recent(Brush& brush, const Color& c);
bool has_strokes(const Doc& doc);
void zoom_about(State& s, Vec2f anchor, float factor);
void canvas_scroll(State& s, const veska::Scroll& sc);
void canvas_pinch(State& s, float amount);
struct Viewport {
    Vec2f offset{};
    float zoom = 1;
    bool valid = false;
};
Viewport fit(const State& s, Vec2f area);
struct Bounds {
    float left, top, right, bottom;  // no samples: left and top the largest float, right and bottom its negative
};
Bounds drawing_bounds(const Doc& doc);
// Pointer samples over the canvas: the Draw tool's strokes, held-key pans and zooms.
void canvas_samples(State& s, const msg::Canvas_Samples& m);
// A stroke begins on the active layer with the brush at drawing point `at`; a pen's
// eraser end draws it in the eraser colour.
bool stroke_begin(State& s, Vec2f at, float pressure, bool eraser_end = false);
void record_stroke(State& s);

// ---- strokes on canvases and the render pass (render/) ----

// A linear-light colour component encoded as sRGB.
float to_srgb(float v);
bool is_erasing(const Stroke& st);
float sample_width(const Stroke& st, const Sample& sm, float base);
int strokes_into(veska::Canvas_Host* host, veska::Canvas target, std::span<const Stroke> strokes,
                 const std::array<float, 9>& transform, float zoom, Vec2f view_min, Vec2f view_max, float scale);
// The point list of one stroke, smoothed.
std::vector<veska::Stroke_Point> stroke_points(const Stroke& st, float base, bool pixel_widths, float zoom,
                                               Vec2f view_min, Vec2f view_max);
void render_pass(State& s, const Msg& m, Cmd& extra);
veska::Canvas layer_canvas(State& s, int layer_id);
void erase_tail(State& s, const Stroke& st);
std::string debug_line(const State& s);
struct Snapshot {
    Vec2f offset{};
    float zoom = 1;
    Vec2f area{};
    float scale = 1;
};
std::array<float, 9> snapshot_transform(const Snapshot& v);
std::array<int, 2> snapshot_size(const State& s, const Snapshot& v);

// ---- PNG export (export/) ----

struct Export_Area {
    bool ok = false;
    Vec2f min{}, max{};
};
// The rectangle to export in drawing units: the selection, else the visible strokes with a
// margin of 16 picture pixels.
Export_Area export_area(const State& s);
// Picture pixels per drawing unit: the chosen scale times the zoom.
float export_factor(const State& s);
// The picture's size as the dialog shows it; 0 × 0 when there is nothing to export.
std::array<int, 2> export_size(const State& s);
// The chosen target with ".png" added unless it already ends so (in any case).
std::string png_target(std::string_view chosen);
// The name the save dialog suggests for the drawing at `path` (empty: untitled).
std::string export_suggestion(std::string_view path);
Cmd export_start(State& s, const std::string& path);
Cmd export_read(State& s, const veska::Canvas_Read& read);
// The writing job's work: the PNG under the target name plus ".part", then renamed.
void export_write(Export_Job& job);
void exported(State& s, Export_Job& job);
// Arms of the export messages; false when the message is none of them.
bool export_message(State& s, Msg& m, Cmd& out);

// ---- the window (view/) ----

inline constexpr float sidebar_width = 296, menu_bar_height = 34;
// The canvas area's size in a window of this size, with or without the panels.
Vec2f canvas_area_size(veska::Vec2 window, bool panels);
// The status line: zoom, the active layer's name and the number of strokes.
std::string status_text(const State& s);
// Brings the brush outline cursor up to date for a diameter of `d` device pixels.
void outline_fit(State& s, int d);
// Whether the canvas area shows the GPU layer canvases (else the strokes as vector nodes).
bool canvases_usable(const State& s);
// The thickness in screen pixels a stroke is drawn with as a vector line.
float vector_thickness(const Stroke& st, float zoom);
// The screen points of a stroke's vector line (two samples or more): every sample, with
// Catmull-Rom points between them on the segments that meet the area.
std::vector<veska::Vec2> stroke_line(const Stroke& st, Vec2f offset, float zoom, Vec2f area, float thickness);
// Grid line positions (screen x or y) over one axis of the area: spacing from the zoom,
// counted by an integer index so that any offset ends.
std::vector<float> grid_lines(float offset, float zoom, float extent);
void view(State& s, veska::Ui_Of<Msg> ui);

}  // namespace veska_sketch
