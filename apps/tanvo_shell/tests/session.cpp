/*
 * Drives the software compositor for the shell's end-to-end tests. start() must come first: it
 * brings up the compositor and writes the settings files, then run_shell() spawns the shell
 * pointed at that compositor's display, socket and config folder. The query methods each dial a
 * fresh IPC connection and turn the JSON reply, dump file or picture into plain structs, so they
 * keep no connection between calls. A query that gets no usable answer returns an empty list or
 * nullopt, which suits tests that poll until a state appears.
 */
#include "session.hpp"

#include <fstream>
#include <sstream>

namespace shelltest {

namespace fs = std::filesystem;
using comptest::Json;

namespace {

Box box_of(yyjson_val* o) {
    return {int(comptest::num(o, "x")), int(comptest::num(o, "y")), int(comptest::num(o, "width")),
            int(comptest::num(o, "height"))};
}

// A failed connect gives back a default Connection and no error, so callers judge only the result
// of their own request. The ten-second deadline is set on each new connection.
compipc::Connection dial(const Session& s) {
    auto c = compipc::connect(comptest::ipc_path(*s.comp).string());
    if (!c) return {};
    c->deadline = std::chrono::seconds(10);
    return std::move(*c);
}

}  // namespace

void Session::write(const std::string& name, const std::string& text) const {
    fs::path p = config() / name;
    fs::create_directories(p.parent_path());
    fs::path tmp = p;
    tmp += ".new";
    // The temporary stream is closed at the end of this statement, so the text is flushed before
    // the rename puts it in place; a running shell then sees either the old file or the whole new
    // one.
    std::ofstream(tmp) << text;
    fs::rename(tmp, p);
}

std::vector<Screen_Seen> Session::screens() const {
    std::vector<Screen_Seen> out;
    auto c = dial(*this);
    Json j(compipc::request(c, comp::ZVO_MSG_GET_OUTPUTS).value_or(""));
    if (!j.doc) return out;
    std::size_t i, n;
    yyjson_val* o;
    yyjson_arr_foreach(j.root(), i, n, o) {
        out.push_back({comptest::str(o, "name"), yyjson_get_bool(yyjson_obj_get(o, "primary")),
                       box_of(yyjson_obj_get(o, "rect")), box_of(yyjson_obj_get(o, "usable"))});
    }
    return out;
}

std::vector<Layer_Seen> Session::layers() const {
    std::vector<Layer_Seen> out;
    auto c = dial(*this);
    // The layers come back through a file in the runtime folder and not in the reply, so the dump
    // has to succeed before the file is read; otherwise an older dump could be taken for the
    // present state.
    if (!compipc::command(c, "dump-layers")) return out;
    std::ifstream in(comp->runtime / "tanvo-layers.json");
    std::stringstream text;
    text << in.rdbuf();
    Json j(text.str());
    if (!j.doc) return out;
    std::size_t i, n;
    yyjson_val* o;
    yyjson_arr_foreach(j.root(), i, n, o) {
        out.push_back({comptest::str(o, "ns"),
                       comptest::str(o, "output"),
                       {int(comptest::num(o, "x")), int(comptest::num(o, "y")), int(comptest::num(o, "w")),
                        int(comptest::num(o, "h"))},
                       yyjson_get_bool(yyjson_obj_get(o, "mapped"))});
    }
    return out;
}

std::optional<compipc::Picture> Session::capture(const std::string& screen) const {
    auto c = dial(*this);
    auto p = compipc::capture(c, "output " + screen);
    return p ? std::optional<compipc::Picture>(std::move(*p)) : std::nullopt;
}

std::expected<void, std::string> Session::command(const std::string& text) const {
    return compipc::command(dial(*this), text);
}

std::string Session::shell_log() const {
    std::ifstream in(log);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::unique_ptr<Session> start(int outputs, const std::map<std::string, std::string>& files) {
    auto s = std::make_unique<Session>();
    s->comp = comptest::start_comp({.outputs = outputs});
    if (!s->comp) return nullptr;
    for (auto& [name, text] : files) s->write(name, text);
    return s;
}

bool run_shell(Session& s, const std::vector<std::string>& env, const fs::path& program) {
    s.log = s.comp->dir.path / "shell.log";
    s.program = program.empty() ? e2e::bin_dir() / "tanvo-shell" : program;
    std::vector<std::string> all = {"WAYLAND_DISPLAY=" + s.comp->display, "XDG_RUNTIME_DIR=" + s.comp->runtime.string(),
                                    "XDG_CONFIG_HOME=" + s.comp->config.string(),
                                    "TANVOSOCK=" + comptest::ipc_path(*s.comp).string(), "DISPLAY="};
    // Appended after the defaults, so where a name is given twice the caller's entry is the later
    // one.
    all.insert(all.end(), env.begin(), env.end());
    auto p = testkit::spawn({s.program.string()}, {.env = all, .log = s.log});
    if (!p) return false;
    s.shell = std::move(*p);
    return true;
}

}  // namespace shelltest
