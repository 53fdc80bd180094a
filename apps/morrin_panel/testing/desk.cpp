/*
 * Asks the compositor about its outputs over the session's IPC connection: outputs_of turns the
 * JSON reply into Out records, taking position and size from each entry's nested "rect", and
 * capture_output passes on one named output's picture, or nullopt when the capture fails.
 */
#include "apps/morrin_panel/testing/desk.hpp"

#include "apps/json/json.hpp"
#include "comp/ipc/ipc.hpp"

namespace panel_testing {

std::vector<Out> outputs_of(e2e::Session& s) {
    std::vector<Out> out;
    std::string reply = compipc::request(s.ipc, comp::ZVO_MSG_GET_OUTPUTS).value_or("");
    json::Doc doc(reply);
    std::size_t i, n;
    yyjson_val* o;
    yyjson_arr_foreach(doc.root(), i, n, o) {
        yyjson_val* r = yyjson_obj_get(o, "rect");
        out.push_back({json::str(o, "name"), int(json::integer(r, "x")), int(json::integer(r, "y")),
                       int(json::integer(r, "width")), int(json::integer(r, "height"))});
    }
    return out;
}

std::optional<compipc::Picture> capture_output(e2e::Session& s, const std::string& name) {
    auto p = compipc::capture(s.ipc, "out " + name);
    if (!p) return std::nullopt;
    return std::move(*p);
}

}  // namespace panel_testing
