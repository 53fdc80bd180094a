// Bringing the player's window to the front through the compositor.
#include <unistd.h>

#include "apps/compipc/compipc.hpp"
#include "apps/json/json.hpp"
#include "apps/veska_music/core/state.hpp"

namespace veska_music {

namespace {

void raise_work(veska::Job&) {
    auto reply = compipc::request(comp::ZVO_MSG_GET_WINDOWS);
    if (!reply) return;
    const std::int64_t id = window_of(*reply, getpid(), "tanvo-music");
    if (id >= 0) (void)compipc::request(comp::ZVO_MSG_COMMAND, "focus id:" + std::to_string(id));
}

}  // namespace

std::int64_t window_of(std::string_view windows_json, std::int64_t pid, std::string_view app_id) {
    if (!json::nesting_within(windows_json, 64)) return -1;
    json::Doc doc(windows_json);
    yyjson_val* root = doc.root();
    if (!yyjson_is_arr(root)) return -1;
    std::size_t i, n;
    yyjson_val* w;
    yyjson_arr_foreach(root, i, n, w) {
        if (!yyjson_is_obj(w) || !yyjson_is_int(yyjson_obj_get(w, "id"))) continue;
        if (json::integer(w, "pid") == pid && json::str(w, "app_id") == app_id) return json::integer(w, "id");
    }
    return -1;
}

Cmd raise() {
    return veska::job<Msg>(raise_work, nullptr, {});
}

}  // namespace veska_music
