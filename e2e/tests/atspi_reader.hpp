// For end-to-end tests: the client of `atspi_reader.py`, a screen reader's view of one program
// through libatspi, and the objects it hears.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <format>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/json/json.hpp"
#include "sys/atspi/testing/bus.hpp"
#include "testkit/services.hpp"
#include "testkit/testkit.hpp"

namespace e2e {

// One object as the reader heard it.
struct Heard {
    std::string path, parent, role, name, description, key_binding;
    std::vector<std::string> states, interfaces;
    std::string text;
    std::array<std::int64_t, 4> first_box{};  // the first character's extents
    bool has_text = false;
    std::int64_t n_actions = -1, n_selected = -1;
    std::vector<double> value;  // minimum, current, maximum, increment
    std::array<std::int64_t, 4> extents{};
    // A table's size and column headers; a cell's place, its table and its column's header.
    std::int64_t table_rows = -1, table_columns = -1;
    std::vector<std::string> headers;
    std::array<std::int64_t, 2> position{-1, -1};
    std::string table;
    bool has(std::string_view state) const { return std::ranges::find(states, state) != states.end(); }
};

inline std::vector<std::string> strings_at(yyjson_val* o, const char* key) {
    return json::strs(o, key);
}

inline Heard heard_of(yyjson_val* o) {
    Heard h{.path = json::str(o, "path"),
            .parent = json::str(o, "parent"),
            .role = json::str(o, "role"),
            .name = json::str(o, "name"),
            .description = json::str(o, "description"),
            .key_binding = json::str(o, "key_binding")};
    h.states = strings_at(o, "states");
    h.interfaces = strings_at(o, "interfaces");
    if (yyjson_val* t = yyjson_obj_get(o, "text")) {
        h.has_text = true;
        h.text = yyjson_is_str(t) ? yyjson_get_str(t) : "";
    }
    if (yyjson_obj_get(o, "n_actions")) h.n_actions = json::integer(o, "n_actions");
    if (yyjson_obj_get(o, "n_selected")) h.n_selected = json::integer(o, "n_selected");
    std::size_t i, n;
    yyjson_val* v;
    yyjson_arr_foreach(yyjson_obj_get(o, "value"), i, n, v) h.value.push_back(yyjson_get_num(v));
    yyjson_arr_foreach(yyjson_obj_get(o, "extents"), i, n, v) if (i < 4) h.extents[i] = yyjson_get_sint(v);
    yyjson_arr_foreach(yyjson_obj_get(o, "first_box"), i, n, v) if (i < 4) h.first_box[i] = yyjson_get_sint(v);
    if (yyjson_val* t = yyjson_obj_get(o, "table"); yyjson_is_obj(t)) {
        h.table_rows = json::integer(t, "rows");
        h.table_columns = json::integer(t, "columns");
        h.headers = strings_at(t, "headers");
    }
    if (yyjson_val* c = yyjson_obj_get(o, "cell"); yyjson_is_obj(c)) {
        yyjson_arr_foreach(yyjson_obj_get(c, "position"), i, n, v) if (i < 2) h.position[i] = yyjson_get_sint(v);
        h.table = json::str(c, "table");
        h.headers = strings_at(c, "headers");
    }
    return h;
}

// The reader: one request a line, one answer a line ("= N JSON").
struct Reader {
    std::unique_ptr<testkit::Peer> peer;
    int seq = 0;

    // The answer's JSON text, or nothing when none came within the time.
    std::optional<std::string> ask(const std::string& words,
                                   std::chrono::milliseconds deadline = std::chrono::seconds(120)) {
        int n = ++seq;
        peer->send(std::format("[{}, {}]", n, words));
        const std::string mark = std::format("= {} ", n);
        std::optional<std::string> got;
        testkit::wait_for(
            [&] {
                std::string out = peer->output();
                for (std::size_t at = 0; at < out.size();) {
                    std::size_t end = out.find('\n', at);
                    if (end == std::string::npos) break;
                    if (out.compare(at, mark.size(), mark) == 0) {
                        got = out.substr(at + mark.size(), end - at - mark.size());
                        return true;
                    }
                    at = end + 1;
                }
                return false;
            },
            deadline);
        return got;
    }
    std::vector<Heard> tree() {
        std::vector<Heard> out;
        std::optional<std::string> text = ask("\"tree\"");
        if (!text) return out;
        json::Doc doc(*text);
        std::size_t i, n;
        yyjson_val* o;
        yyjson_arr_foreach(doc.root(), i, n, o) out.push_back(heard_of(o));
        return out;
    }
    // Reads the tree until `ok` holds for it; the last tree read.
    template <class Pred>
    std::vector<Heard> tree_until(Pred ok, std::chrono::milliseconds deadline = std::chrono::seconds(60)) {
        std::vector<Heard> all;
        testkit::wait_for(
            [&] {
                all = tree();
                return ok(all);
            },
            deadline);
        return all;
    }
    std::vector<std::string> check() {
        std::optional<std::string> text = ask("\"check\"");
        if (!text) return {"the reader did not answer"};
        json::Doc doc(*text);
        std::vector<std::string> out;
        std::size_t i, n;
        yyjson_val* s;
        yyjson_arr_foreach(doc.root(), i, n, s) out.emplace_back(yyjson_is_str(s) ? yyjson_get_str(s) : "?");
        if (!yyjson_is_arr(doc.root())) out.push_back(*text);
        return out;
    }
    // "true" or "false" (or an error object) for a word on one object.
    std::string on(std::string_view word, const Heard& h, std::string_view more = {}) {
        std::string words = std::format("\"{}\", \"{}\"", word, h.path);
        if (!more.empty()) words += ", " + std::string(more);
        return ask(words).value_or("no answer");
    }
    // The paths of the objects that events of a type were heard from since the last time asked.
    std::vector<std::string> heard_from(std::string_view type) {
        std::vector<std::string> out;
        std::optional<std::string> text = ask("\"heard\"");
        if (!text) return out;
        json::Doc doc(*text);
        std::size_t i, n;
        yyjson_val* e;
        yyjson_arr_foreach(doc.root(), i, n, e) if (json::str(e, "type") == type) out.push_back(json::str(e, "path"));
        return out;
    }
    // The events heard since the last time asked, one "type role \"name\" detail data" a line.
    std::string heard() {
        std::optional<std::string> text = ask("\"heard\"");
        if (!text) return {};
        json::Doc doc(*text);
        std::string out;
        std::size_t i, n;
        yyjson_val* e;
        yyjson_arr_foreach(doc.root(), i, n, e) {
            yyjson_val* data = yyjson_obj_get(e, "data");
            out += std::format("{} {} \"{}\" {} {}\n", json::str(e, "type"), json::str(e, "role"), json::str(e, "name"),
                               json::integer(e, "detail1"), yyjson_is_str(data) ? yyjson_get_str(data) : "");
        }
        return out;
    }
    // Waits (up to 60 s, listening for "object:announcement") until an object of `role`
    // announces `text`; what was heard meanwhile gathers in `said`.
    bool announced(std::string_view role, std::string_view text, std::string& said) {
        const std::string line = std::format("object:announcement {} \"{}\"", role, text);
        return testkit::wait_for(
            [&] {
                said += heard();
                return said.find(line) != std::string::npos;
            },
            std::chrono::seconds(60));
    }
};

// The reader started on the bus, its requests and answers logged in `log`; with `app`, once
// it has found the application of that name (within 60 s). Nothing when it could not.
inline std::optional<Reader> start_reader(const atspi::testing::Accessibility_Bus& bus,
                                          const std::filesystem::path& log, std::string_view app = {}) {
    Reader r;
    r.peer = testkit::start_peer(
        {"python3", (testkit::source_dir() / "e2e/tests/atspi_reader.py").string()},
        {"DBUS_SESSION_BUS_ADDRESS=" + bus.session.address, "AT_SPI_BUS_ADDRESS=" + bus.address}, log);
    if (!r.peer) return std::nullopt;
    if (!app.empty()) {
        std::optional<std::string> found = r.ask(std::format("\"app\", \"{}\", 60", app));
        if (!found || found->find("error") != std::string::npos) return std::nullopt;
    }
    return r;
}

}  // namespace e2e
