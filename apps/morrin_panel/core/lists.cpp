/*
 * Asks the compositor for its lists over IPC and turns the JSON replies into plain structs, and
 * sends it text commands the same way. Each fetch function makes one request and passes the text
 * to a parser that needs no connection, so parsing can be used on its own. Nothing is cached here,
 * and a failed request ends as an empty list, which callers can't tell from a desktop with nothing
 * on it.
 */
#include "apps/morrin_panel/core/lists.hpp"

#include "apps/json/json.hpp"
#include "comp/ipc/ipc.hpp"

namespace morrin_panel {

namespace {

// Each object element of the reply's array, when it is one.
template <class Fn>
void each_object(std::string_view text, Fn fn) {
    // Checked before parsing: a text nested deeper than 64 levels is dropped whole, and `fn` is
    // not called.
    if (!json::nesting_within(text, 64)) return;
    // The values handed to `fn` belong to this document and end with it, so `fn` has to copy what
    // it keeps, as the parsers below do with their strings.
    json::Doc doc(text);
    yyjson_val* root = doc.root();
    if (!yyjson_is_arr(root)) return;
    std::size_t i, n;
    yyjson_val* v;
    // An element that is not an object is passed over; the ones after it are still read.
    yyjson_arr_foreach(root, i, n, v) if (yyjson_is_obj(v)) fn(v);
}

// Gives an empty string both without a compositor, when no request is made, and when the request
// fails. The parsers turn that into an empty list, so callers need no error path.
std::string fetch(Panel& p, std::uint32_t type) {
    if (p.ipc.path.empty()) return {};
    auto r = wl::ipc_request(p.ipc, type);
    return r ? std::move(*r) : std::string();
}

}  // namespace

std::vector<Window> parse_windows(std::string_view text, bool include_skipped) {
    std::vector<Window> out;
    each_object(text, [&](yyjson_val* o) {
        Window w{.skip = json::boolean(o, "skip"),
                 .id = json::integer(o, "id"),
                 .app_id = json::str(o, "app_id"),
                 .title = json::str(o, "title"),
                 .focused = json::boolean(o, "focused"),
                 .floating = json::boolean(o, "floating"),
                 .urgent = json::boolean(o, "urgent"),
                 .output = json::str(o, "output")};
        // The compositor's `skip` flag hides a window from the list unless the caller asks for
        // those too; the flag stays in the struct, so such a caller can still tell them apart.
        if (include_skipped || !w.skip) out.push_back(std::move(w));
    });
    return out;
}

std::vector<Workspace> parse_workspaces(std::string_view text) {
    std::vector<Workspace> out;
    each_object(text, [&](yyjson_val* o) {
        out.push_back({.num = json::integer(o, "num"),
                       .name = json::str(o, "name"),
                       .focused = json::boolean(o, "focused"),
                       .visible = json::boolean(o, "visible"),
                       .tiling = json::boolean(o, "tiling"),
                       .tile_mode = json::str(o, "tile_mode"),
                       .output = json::str(o, "output"),
                       .pref_output = json::str(o, "pref_output"),
                       .window_count = json::integer(o, "window_count")});
    });
    return out;
}

std::vector<Output_Info> parse_outputs(std::string_view text) {
    std::vector<Output_Info> out;
    each_object(text, [&](yyjson_val* o) {
        // An output may come without a rect; its height and place are then 0, and the output is
        // still listed.
        yyjson_val* rect = yyjson_obj_get(o, "rect");
        out.push_back({.name = json::str(o, "name"),
                       .active = json::boolean(o, "active"),
                       .focused = json::boolean(o, "focused"),
                       .keyboard = json::boolean(o, "keyboard"),
                       .height = yyjson_is_obj(rect) ? json::integer(rect, "height") : 0,
                       .x = yyjson_is_obj(rect) ? json::integer(rect, "x") : 0,
                       .y = yyjson_is_obj(rect) ? json::integer(rect, "y") : 0});
    });
    return out;
}

std::vector<Window> fetch_windows(Panel& p, bool include_skipped) {
    return parse_windows(fetch(p, comp::ZVO_MSG_GET_WINDOWS), include_skipped);
}
std::vector<Workspace> fetch_workspaces(Panel& p) {
    return parse_workspaces(fetch(p, comp::ZVO_MSG_GET_WORKSPACES));
}
std::vector<Output_Info> fetch_outputs(Panel& p) {
    return parse_outputs(fetch(p, comp::ZVO_MSG_GET_OUTPUTS));
}

// Sends the same request as fetch_outputs but reads the reply with the screens parser, whose
// failure becomes an empty list.
std::vector<screens::Output> fetch_screens(Panel& p) {
    return screens::parse_outputs(fetch(p, comp::ZVO_MSG_GET_OUTPUTS)).value_or(std::vector<screens::Output>{});
}

// The reply is thrown away, so a caller doesn't learn whether the command was sent or carried out.
void comp_cmd(Panel& p, std::string_view text) {
    if (p.ipc.path.empty() || text.empty()) return;
    (void)wl::ipc_request(p.ipc, comp::ZVO_MSG_COMMAND, text);
}

void focus_window(Panel& p, std::int64_t id) {
    // Window 12 gives the command "focus id:12".
    comp_cmd(p, "focus id:" + std::to_string(id));
}

}  // namespace morrin_panel
