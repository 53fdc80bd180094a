// Saves a PNG of one output (or the whole layout) through the compositor's IPC socket.
//
// usage: screenshot [--wait-bars] OUT.png [CAPTURE]   (CAPTURE: "out" [NAME], "all",
// "reg X Y W H"…; the socket is $TANVOSOCK or the first tanvo-ipc-*.sock in $XDG_RUNTIME_DIR)
//
// --wait-bars takes the picture only once the bars (the shell's, or in classic mode the
// classic panel's) and the wallpaper are on every output (see bars_committed), once they have
// stopped drawing for a second or three seconds passed.
#include <glob.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "apps/compipc/compipc.hpp"
#include "apps/compipc/png.hpp"
#include "sys/files/small_file.hpp"
#include "apps/json/json.hpp"

namespace {

[[noreturn]] void die(const std::string& message) {
    std::fprintf(stderr, "screenshot: %s\n", message.c_str());
    std::exit(1);
}

std::string socket_path() {
    if (const char* s = std::getenv("TANVOSOCK"); s && *s) return s;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string pattern = std::string(runtime ? runtime : "") + "/tanvo-ipc-*.sock";
    glob_t found{};
    std::string first;
    if (::glob(pattern.c_str(), 0, nullptr, &found) == 0 && found.gl_pathc > 0) first = found.gl_pathv[0];
    ::globfree(&found);
    if (first.empty()) die("no compositor socket (TANVOSOCK is not set)");
    return first;
}

bool same_box(yyjson_val* a, yyjson_val* b) {
    for (const char* k : {"x", "y", "width", "height"})
        if (json::integer(a, k) != json::integer(b, k)) return false;
    return true;
}

// The bars are there when every output's usable box is smaller than the output (a bar holds
// space at an edge), no wallpaper is still on its way to it, and a layer surface of the
// shell (or of the classic panel) on it has committed. The sum of their commits, to see when
// they stop drawing; -1 while the bars are missing, with what is missing in `why`.
long long bars_committed(std::string_view outputs_json, std::string_view layers_json, std::string& why) {
    json::Doc outputs(outputs_json), layers(layers_json);
    if (!yyjson_is_arr(outputs.root()) || !yyjson_is_arr(layers.root()) || yyjson_arr_size(outputs.root()) == 0) {
        why = "the compositor listed no outputs or layer surfaces";
        return -1;
    }
    long long commits = 0;
    std::size_t i, n;
    yyjson_val* o;
    yyjson_arr_foreach(outputs.root(), i, n, o) {
        const std::string name = json::str(o, "name");
        if (same_box(yyjson_obj_get(o, "rect"), yyjson_obj_get(o, "usable"))) {
            why = "no bar holds space on " + name;
            return -1;
        }
        if (yyjson_is_false(yyjson_obj_get(o, "wallpaper_settled"))) {
            why = "the wallpaper of " + name + " is still being drawn";
            return -1;
        }
        bool drawn = false;
        std::size_t k, m;
        yyjson_val* l;
        yyjson_arr_foreach(layers.root(), k, m, l) {
            const std::string ns = json::str(l, "ns");
            if ((ns != "tanvo-shell" && ns != "tanvo-panel") || json::str(l, "output") != name) continue;
            commits += json::integer(l, "commits");
            drawn = drawn || (json::boolean(l, "mapped") && json::integer(l, "commits") > 0);
        }
        if (!drawn) {
            why = "no bar is drawn on " + name;
            return -1;
        }
    }
    return commits;
}

void wait_bars(const compipc::Connection& conn) {
    using clock = std::chrono::steady_clock;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string dump = std::string(runtime ? runtime : "") + "/tanvo-layers.json";
    const auto give_up = clock::now() + std::chrono::seconds(90);
    long long last = -1;
    auto still_since = clock::now();
    std::optional<clock::time_point> first_seen;
    std::string why = "the compositor did not answer";
    while (true) {
        long long commits = -1;
        auto outputs = compipc::request(conn, comp::ZVO_MSG_GET_OUTPUTS);
        if (outputs && compipc::command(conn, "dump-layers"))
            commits = bars_committed(*outputs, files::read_small_file(dump, 1 << 20), why);
        const auto now = clock::now();
        if (commits != last) last = commits, still_since = now;
        if (commits >= 0 && !first_seen) first_seen = now;
        // Drawn, and no new frame of the shell for a second (its icons and fonts are in), or
        // three seconds after the bars came when something in them (a clock) keeps drawing.
        if (commits >= 0 && (now - still_since >= std::chrono::seconds(1) || now - *first_seen >= std::chrono::seconds(3)))
            return;
        if (now > give_up) die("the bars did not appear on every output within 90 s: " + why);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

}  // namespace

int main(int argc, char** argv) {
    int first = 1;
    bool bars = argc > 1 && std::string_view(argv[1]) == "--wait-bars";
    if (bars) ++first;
    if (argc <= first) die("usage: screenshot [--wait-bars] OUT.png [CAPTURE]");
    const std::string out = argv[first];
    std::string what;
    for (int i = first + 1; i < argc; ++i) what += (i > first + 1 ? " " : "") + std::string(argv[i]);
    if (what.empty()) what = "out";

    auto conn = compipc::connect(socket_path());
    if (!conn) die(compipc::failure_text(conn.error()));
    conn->deadline = std::chrono::seconds(20);  // a large layout takes a while to read back
    if (bars) wait_bars(*conn);
    auto saved = compipc::capture_png(*conn, what, out);
    if (!saved) die(saved.error());
    std::printf("%s (%d\xc3\x97%d)\n", out.c_str(), saved->w, saved->h);
    return 0;
}
