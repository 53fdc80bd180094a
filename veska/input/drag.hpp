// Drag and drop declarations: which nodes can be dragged and with what, which accept
// drops and where, which react while a drag rests over them, and the handlers that get
// the events. Widgets declare them anew in every view pass; the drag engine reads them.
// Tables and icon views register the view as a whole (`grid_drag_register`) and each
// built row or tile through `grid_row_dnd`.
#pragma once

#include <cstdint>
#include <memory_resource>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "platform/backend.hpp"
#include "platform/event.hpp"
#include "platform/requests.hpp"
#include "veska/run/handler.hpp"
#include "veska/paint/icon.hpp"
#include "veska/theme/theme_icon_use.hpp"
#include "veska/input/keys.hpp"
#include "veska/tree/tree.hpp"

namespace veska {

struct Selection;
struct Image;

// The file paths a drag carries (allocated with m), for the drag's tag and item count.
using Files_Of = std::pmr::vector<std::pmr::string> (*)(void* user, std::uint64_t tag, std::int64_t count,
                                                        std::pmr::memory_resource* m);
struct Files_Wait;  // veska/clip/clip_later.hpp
// The paths offered when the drag leaves the window or when it was dropped elsewhere, and,
// while those files are still being made, the handle that says when they are (the
// application keeps its own reference until it announced the outcome).
struct Files_Listed {
    std::pmr::vector<std::pmr::string> paths;
    Files_Wait* wait = nullptr;
};
using Files_Out = Files_Listed (*)(void* user, std::uint64_t tag, std::int64_t count, std::pmr::memory_resource* m);

// A set of drop positions: bit 0 On, bit 1 Before, bit 2 After.
using Drop_Positions = std::uint8_t;
constexpr Drop_Positions drop_bit(Drop_Position p) { return static_cast<Drop_Positions>(1u << static_cast<unsigned>(p)); }

struct Drop {
    std::string kind;
    std::uint64_t tag = 0;
    std::int64_t count = 0;
    Drop_Position position = Drop_Position::On;
    Node source{};  // none for drags from other programs
    std::vector<std::string> files;
    bool background = false;  // dropped on a grid view itself, not on one of its items
    platform::Drag_Action action = platform::Drag_Action::Default;
    Mods mods;
    Vec2 at;  // relative to the target's top-left corner
};
struct Drag_Over {
    Vec2 at;
    std::string kind;
    std::uint64_t tag = 0;
    std::int64_t count = 0;
    Mods mods;
    bool left = false;  // the drag has just left this target
};
struct Drag_Rest {
    Vec2 at;
    std::string kind;
    std::uint64_t tag = 0;
    std::int64_t count = 0;
    Mods mods;
};

struct Drag_Source {
    std::pmr::string kind;
    std::uint64_t tag = 0;
    std::int64_t count = 1;
    Files_Of files = nullptr;
    Files_Out files_out = nullptr;
    void* user = nullptr;
};
struct Drop_Target {
    Drop_Positions positions = 0;
    std::pmr::string accepts;  // empty: every kind
};
struct Rest_Target {
    std::pmr::string accepts;
    bool repeat = false;  // may fire again after the view was rebuilt
};
// A table or icon view registered as a whole.
struct Grid_Drag {
    std::pmr::string kind, accepts;
    Files_Of files = nullptr;
    Files_Out files_out = nullptr;
    void* user = nullptr;
};

// The registries of one Ui (its input half's `drag`), rewritten by every view pass: an
// entry goes when its node is forgotten.
struct Drag_Registry {
    Node_Map<Drag_Source> sources;
    Node_Map<Drop_Target> drops;
    Node_Map<Rest_Target> rests;
    Node_Map<Grid_Drag> grids;
    Node_Map<Handler<Drop>> drop_handlers, drag_out_handlers;
    Node_Map<Handler<Drag_Over>> over_handlers;
    Node_Map<Handler<Drag_Rest>> rest_handlers, grid_rests;  // grid_rests: by table or icon view
    explicit Drag_Registry(Tree& t)
        : sources(t, Map_Phase::Forget), drops(t, Map_Phase::Forget), rests(t, Map_Phase::Forget),
          grids(t, Map_Phase::Forget), drop_handlers(t, Map_Phase::Forget), drag_out_handlers(t, Map_Phase::Forget),
          over_handlers(t, Map_Phase::Forget), rest_handlers(t, Map_Phase::Forget), grid_rests(t, Map_Phase::Forget) {}
};

// The drag of one Ui, all zero while none runs: idle → armed (a press on a source) →
// active (past 6 pixels of movement, or a keyboard start) → returning (a cancelled
// pointer drag flies back) → idle, always through `drag_finish`.
struct Drag_State {
    Node told{};              // the target that last heard a Drag_Over
    Node source{};            // the dragged node
    std::string kind;         // the source's drag kind
    std::string label;        // what is dragged
    Icon icon = Icon::None;
    std::string theme_icon_name, theme_icon_dir;
    const Image* picture = nullptr;  // the picture the source shows, and its smaller side
    float picture_size = 0;
    std::uint64_t tag = 0;
    int count = 1;            // how many items
    bool armed = false;       // a press on a source waits for movement
    bool active = false;      // a drag runs
    bool keyboard = false;    // picked up with the keyboard
    Vec2 press_at;
    Vec2 pos;                 // the drag's point in the surface
    Node target{};            // the current drop target and where on it
    Drop_Position target_pos = Drop_Position::On;
    bool external = false;    // it came from outside the window: the platform shows it
    bool handed_out = false;  // it left the window and the platform carries it
    Files_Of files_of = nullptr;
    std::vector<std::string> files;  // what files_of listed at the start
    Files_Out files_out = nullptr;
    void* user = nullptr;
    Handler<Drop> drag_out;   // the source's (or its view's) drag-out handler
    bool sibling = false;     // a copy of a drag that another window of the program handed out
    // A drop from another program that waits for its data.
    bool awaiting_data = false;
    Vec2 drop_at;
    platform::Drag_Action drop_action = platform::Drag_Action::Default;
    Mods drop_mods;
    // Resting: where the timer started, when it fires, the place it fired for last.
    Vec2 rest_at;
    double rest_due = 0;
    Node rest_node{};
    std::uint32_t rest_epoch = 0;
    bool rest_fired = false;
    // The flight back of a cancelled drag.
    bool returning = false;
    Vec2 snap_from, snap_to;
    double snap_start = 0;
    // The live reorder preview: the dragged node moved among its siblings.
    bool preview_moved = false;
    Node last_target{};
    Drop_Position last_position = Drop_Position::On;
    Node home_parent{}, home_next{};  // the place to put it back
};

// Replaces the owned copy only when the text differs.
void owned_set(std::pmr::string& slot, std::string_view value);

void drag_register(Ui& ui, Node n, std::string_view kind, std::uint64_t tag, std::int64_t count, Files_Of files,
                   void* user, Files_Out files_out);
// As `drag_register`, for a node that is dragged on its own: it becomes focusable (so a
// keyboard drag can start from it), takes the Generic role and, when it has no name, the
// name of its label. `on_drag_out` gets the drags that leave the window; an empty one
// removes an earlier build's.
void draggable(Ui& ui, Node n, std::string_view kind, std::uint64_t tag, std::int64_t count, Files_Of files, void* user,
               const Handler<Drop>& on_drag_out, Files_Out files_out);
void drop_target(Ui& ui, Node n, const Handler<Drop>& on_drop, std::string_view accepts, Drop_Positions positions,
                 const Handler<Drag_Over>& on_over, std::uint64_t tag);
void drop_target_forget(Ui& ui, Node n);
void drag_rest(Ui& ui, Node n, const Handler<Drag_Rest>& on_rest, std::string_view accepts, bool repeat);
void grid_drag_register(Ui& ui, Node view, std::string_view kind, const Handler<Drop>& on_drop,
                        std::string_view accepts, Files_Of files, void* user, Files_Out files_out);
// What a table or icon view declares for drag and drop: its rows or tiles as drag sources
// of `drag` (a selected one carries the selection), drop targets of the `accepts` kinds,
// and the drags that leave the view or rest over its items.
struct Grid_Drag_Opts {
    std::string_view drag;
    Handler<Drop> on_drop;
    std::string_view accepts;
    Files_Of drag_files = nullptr;
    void* drag_user = nullptr;
    Files_Out drag_files_out = nullptr;
    Handler<Drag_Rest> on_rest;
    Handler<Drop> on_drag_out;
};
// Registers all of it for the view; what is empty removes an earlier build's registration.
void grid_dnd_register(Ui& ui, Node view, const Grid_Drag_Opts& o);
// The rest handler of a table or icon view, which its rows and tiles get; an empty one removes it.
void grid_rest_register(Ui& ui, Node view, const Handler<Drag_Rest>& on_rest);
// A built row or tile of a grid view takes the view's registrations: a drag source of the
// row (carrying the whole selection when the row is part of a larger one), a drop target
// and a resting place.
void grid_row_dnd(Ui& ui, Node view, Node row, std::int64_t index, const Selection* sel);

// ---- the drag engine ----

struct Drop_Spot {
    Node target{};
    Drop_Position position = Drop_Position::On;
};

// The nearest node at or above n that is a drag source; none when there is none.
Node drag_source_of(Ui& ui, Node n);
// Starts a drag of src (a live drag source); false when it is not one.
bool drag_begin(Ui& ui, Node src, bool keyboard);
// The drop target under pos that takes the running drag, and where on it.
Drop_Spot drop_target_at(Ui& ui, Vec2 pos);
void drag_set_target(Ui& ui, Node target, Drop_Position position);
// The over handlers: the last target hears that the drag left, the new one where it is.
void drag_over_tell(Ui& ui, Node target, Vec2 pos);
// The resting place under pos that takes the running drag.
Node rest_target_at(Ui& ui, Vec2 pos);
// Pointer routing: a primary press, every move (-1 not taken, 0 taken, 1 taken and
// changed) and the release (true when it belonged to a drag).
bool drag_press(Ui& ui, Node n, Vec2 pos);
int drag_pointer_move(Ui& ui, Vec2 pos);
bool drag_release(Ui& ui, Vec2 pos);
// Delivers the drop on target (at a surface point, else near the target's left edge,
// at its vertical centre) and ends the drag.
void drag_drop(Ui& ui, Node target, Drop_Position position, Mods mods, platform::Drag_Action action,
               std::optional<Vec2> at);
// Ends a drag without a drop; a pointer drag first flies back to its source.
bool drag_cancel(Ui& ui);
// Ends the drag, dropped or not; false when none was armed or running.
bool drag_finish(Ui& ui, bool dropped);
// p relative to n's top-left; p itself when n is not live.
Vec2 node_local(Ui& ui, Node n, Vec2 p);
// The work of each turn while a drag runs: resting, the flight back and auto-scroll.
void drag_turn(Ui& ui);
// ---- drags with other programs ----

// The platform's drag operations for one surface; all empty when the backend lacks any.
struct Drag_Hooks {
    void* backend = nullptr;
    platform::Surface surface{};
    bool (*start)(void* backend, platform::Surface s, std::span<const platform::Clip_Item> items,
                  std::uint32_t serial, const platform::Drag_Icon* icon) = nullptr;
    void (*accept)(void* backend, bool accepted) = nullptr;
    bool (*receive)(void* backend, std::string_view mime) = nullptr;
    void (*finish)(void* backend, bool dropped) = nullptr;
    float scale = 1;  // the surface's, for the picture a drag shows outside
};
Drag_Hooks drag_hooks_of(platform::Backend& b, platform::Surface s);

// The paths a drag offers outside the window: its source's Files_Out, else what it
// listed when it began; the wait handle when they are still being made.
Files_Listed drag_paths_out(const Drag_State& d, std::pmr::memory_resource* m);
// Hands a pointer drag that carries files to the platform as the pointer leaves the
// window; false when it stays inside (the next move outside tries again).
bool drag_leave_window(Ui& ui);
// A drag the platform reports over the window: targets under pos, and for a drag from
// outside, whether a drop would be taken. False when no drag runs here.
bool drag_ext_motion(Ui& ui, Vec2 pos);

// ---- keyboard drags ----

// The focused item of the focused view, else the focus itself, when it takes the running
// drag: at On when it allows On, else After, else Before.
Drop_Spot keyboard_drop_target(Ui& ui);
// The drag keys, before any other key handling: Escape cancels a running drag, Ctrl+V drops
// a keyboard drag on the focused target, Ctrl+X (unless the application binds it) picks up
// the focused source or the focused view's current item.
bool drag_key(Ui& ui, Key key, Mods mods);
// Each turn of a keyboard drag: the target follows the focus, the preview sits at the source.
void keyboard_drag_turn(Ui& ui);
// Makes this engine the Ui's drag handling (done on the first registration of a source).
void drag_engine_install(Ui& ui);

// ---- what a dragged node looks like ----

// Its accessible name, else its text, else the first of these found in its subtree (in
// order); empty for a node that is not live.
std::string node_label(Ui& ui, Node n);
// The built-in icon it or its subtree shows first; None when there is none.
Icon node_icon(Ui& ui, Node n);
// The desktop theme icon it or its subtree shows first.
std::optional<Theme_Icon_Use> node_theme_icon(Ui& ui, Node n);
// The first picture node (with pixels enough for its size) in its subtree, and the smaller
// side of that node.
struct Node_Picture {
    const Image* image = nullptr;
    float size = 0;
};
Node_Picture node_picture(Ui& ui, Node n);

// ---- drag preview ----

// While a drag has a target before or after a sibling of the dragged node (the tree's
// `drag_source`), moves the node there, first noting its own place; puts it back when the
// target is not a sibling; keeps it while there is no target. Records the place the
// preview was applied for.
void drag_preview_update(Ui& ui);
void drag_preview_restore(Ui& ui);
// The count badge of the drag preview ("3"), at an offset in the preview.
void drag_ghost_badge(Ui& ui, const Theme& th, Vec2 offset, std::source_location loc = std::source_location::current());
// The preview's painter: the node named by the preview's tag (the drag source, which
// paints on its own layer), drawn again at the preview's place.
void paint_drag_mirror(Tree& t, Node n, Node_Data& nd, Layer& out);
// Between builds: the floating preview moved to the drag's place.
void drag_move_ghost(Ui& ui);
// The floating preview's painted area added to the damage, for when its source repaints.
void drag_ghost_damage(Tree& t);
// After a build: the keyboard drag's preview applied again to the new tree, and the
// floating preview that follows the drag (a mirror of the source, or a chip naming it).
void drag_after_view(Ui& ui);

}  // namespace veska
