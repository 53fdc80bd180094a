// tanvo-msg: the compositor's IPC from the command line, on apps/compipc. Its own verbs
// read lists, follow events, save captures and print a window's frame; every other word
// goes to the compositor as one text command.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "apps/compipc/compipc.hpp"
#include "apps/compipc/png.hpp"
#include "apps/json/json.hpp"

namespace {

// wrong() prints this text to stderr after its message, --help prints it alone to stdout, and
// help() prints it before the compositor's own lists.
constexpr const char* usage =
    "usage: tanvo-msg COMMAND [WORD...]\n"
    "  get-windows | get-outputs | get-workspaces   print the compositor's list (JSON)\n"
    "  subscribe EVENTS                             print events as they come (EVENTS: names\n"
    "                                               separated by commas, or all)\n"
    "  capture window ID -o FILE                    save a window as a PNG\n"
    "  capture output NAME -o FILE                  save an output as a PNG\n"
    "  geom ID --frame                              print the window's frame as X,Y WxH\n"
    "  help                                         list these and the compositor's commands\n"
    "  anything else                                a compositor command, as one line\n"
    "                                               (\"dpms off\", \"focus id:42\", \"exit\")\n"
    "The compositor's socket is $TANVOSOCK. A failed command prints the compositor's reason\n"
    "and ends with status 1; a wrong command line ends with status 2.\n";

// The compositor's event numbers by name.
constexpr const char* event_names[] = {"",           "workspace",  "window",   "output",      "launcher",
                                       "reload",     "volume",     "brightness", "shortcuts", "fullscreen",
                                       "fullscreen-gone", "clipboard", "logout",  "restart",    "shutdown",
                                       "dictate-hold", "dictate-release", "dictate-toggle", "dictate-listening",
                                       "dictate-writing", "dictate-idle", "dictate-cancel", "dictate-level"};
// The slot of a name is the event's number, so the order of the table matters. Slot 0 is a filler
// that subscribe() never matches; the last, dictate-level, is 22, which makes the count 23.
constexpr int event_count = int(std::size(event_names));

// Returns the status as well as printing, so that a caller can end with `return wrong(...)`. 2
// stands for a command line refused here, 1 (failed) for a request that didn't succeed.
int wrong(const std::string& message) {
    std::fprintf(stderr, "tanvo-msg: %s\n%s", message.c_str(), usage);
    return 2;
}

int failed(const std::string& message) {
    std::fprintf(stderr, "tanvo-msg: %s\n", message.c_str());
    return 1;
}

// Turns the connection error into text once, so that callers can hand c.error() straight to
// failed().
std::expected<compipc::Connection, std::string> connect() {
    auto c = compipc::connect();
    if (!c) return std::unexpected(compipc::failure_text(c.error()));
    // The result is a different expected type from c, so the connection has to be moved out by
    // hand.
    return std::move(*c);
}

// The reply is printed as it came, without being parsed, plus a newline.
int print_list(std::uint32_t type) {
    auto c = connect();
    if (!c) return failed(c.error());
    auto reply = compipc::request(*c, type);
    if (!reply) return failed(compipc::failure_text(reply.error()));
    std::printf("%s\n", reply->c_str());
    return 0;
}

// The usage goes out before the compositor is asked. With no compositor, or no answer from it,
// help has still done its main work and ends with 0.
int help() {
    std::fputs(usage, stdout);
    auto c = connect();
    if (!c) return 0;
    auto caps = compipc::request(*c, comp::ZVO_MSG_GET_CAPABILITIES);
    if (!caps) return 0;
    json::Doc doc(*caps);
    for (const char* list : {"verbs", "seat"}) {
        std::printf("%s", std::strcmp(list, "verbs") == 0 ? "The compositor's commands:" : "Its seat words (seat WORD …):");
        std::size_t i, n;
        yyjson_val* v;
        // A list missing from the reply counts as an empty array: yyjson gives null for it and the
        // loop runs zero times, leaving the heading alone on its line.
        yyjson_arr_foreach(yyjson_obj_get(doc.root(), list), i, n, v) std::printf(" %s", yyjson_get_str(v));
        std::printf("\n");
    }
    return 0;
}

// Checks every name before connecting, so a misspelt event ends with 2 even when no compositor
// runs. After that it returns only when the connection fails, hence with status 1.
int subscribe(std::string_view list) {
    bool wanted[event_count] = {};
    // For "output,workspace" (16 characters) the commas are found at 6 and then, for want of
    // another, at 16. `at` goes 0, 7, 17, and 17 ends the loop.
    for (std::size_t at = 0; at <= list.size();) {
        std::size_t comma = std::min(list.find(',', at), list.size());
        std::string_view name = list.substr(at, comma - at);
        at = comma + 1;
        // Skips the gaps that a doubled or trailing comma leaves, as in "output,".
        if (name.empty()) continue;
        bool known = name == "all";
        for (int e = 1; e < event_count; ++e)
            if (name == "all" || name == event_names[e]) wanted[e] = known = true;
        if (!known) return wrong("no event called " + std::string(name));
    }
    auto c = connect();
    if (!c) return failed(c.error());
    // Events may be far apart, so the deadline is set to 8760 hours for this connection.
    c->deadline = std::chrono::hours(24 * 365);
    if (auto s = compipc::subscribe(*c); !s) return failed(compipc::failure_text(s.error()));
    // Into a file or pipe stdout would be buffered in blocks, and a reader would see events late.
    // Line buffering hands over each one as it is printed.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    while (true) {
        auto ev = compipc::next_event(*c);
        if (!ev) return failed(compipc::failure_text(ev.error()));
        const int k = int(ev->kind);
        // The range is tested before wanted[k] is read, so an event number outside the table is
        // passed over and never used as an index.
        if (k <= 0 || k >= event_count || !wanted[k]) continue;
        // Event 22, dictate-level, carries its level in the first payload byte. The cast to
        // unsigned char keeps the number in 0 to 255; a byte of 200 could otherwise print as a
        // huge number.
        if (k == 22 && !ev->payload.empty())
            std::printf("%s %u\n", event_names[k], unsigned(static_cast<unsigned char>(ev->payload[0])));
        else
            std::printf("%s\n", event_names[k]);
    }
}

int capture(const std::vector<std::string_view>& w) {
    // capture window ID -o FILE | capture output NAME -o FILE
    if (w.size() != 5 || w[3] != "-o" || (w[1] != "window" && w[1] != "output"))
        return wrong("capture window ID -o FILE, or capture output NAME -o FILE");
    auto c = connect();
    if (!c) return failed(c.error());
    c->deadline = std::chrono::seconds(20);
    // The compositor's word for the target is shorter than the command line's: "capture window 42"
    // asks for "win 42", and an output's name follows "out ".
    const std::string what = std::string(w[1] == "window" ? "win " : "out ") + std::string(w[2]);
    auto saved = compipc::capture_png(*c, what, std::string(w[4]));
    if (!saved) return failed(saved.error());
    return 0;
}

int geom(const std::vector<std::string_view>& w) {
    if (w.size() != 3 || w[2] != "--frame") return wrong("geom ID --frame");
    auto c = connect();
    if (!c) return failed(c.error());
    auto reply = compipc::request(*c, comp::ZVO_MSG_GET_WINDOWS);
    if (!reply) return failed(compipc::failure_text(reply.error()));
    json::Doc doc(*reply);
    std::size_t i, n;
    yyjson_val* win;
    yyjson_arr_foreach(doc.root(), i, n, win) {
        // Ids are compared as text, so the word needs no parsing: "042" or "abc" simply matches no
        // window and ends in the failure below.
        if (std::to_string(json::integer(win, "id")) != w[1]) continue;
        yyjson_val* f = yyjson_obj_get(win, "frame");
        // A window listed without a frame is printed with its rect instead.
        if (!f) f = yyjson_obj_get(win, "rect");
        std::printf("%lld,%lld %lldx%lld\n", (long long)json::integer(f, "x"), (long long)json::integer(f, "y"),
                    (long long)json::integer(f, "width"), (long long)json::integer(f, "height"));
        return 0;
    }
    return failed("no window has the id " + std::string(w[1]));
}

int command(const std::vector<std::string_view>& w) {
    std::string line;
    // The words are joined with single spaces, so `dpms off` and `"dpms off"` send the same line.
    for (std::string_view word : w) line += (line.empty() ? "" : " ") + std::string(word);
    auto c = connect();
    if (!c) return failed(c.error());
    if (auto r = compipc::command(*c, line); !r) return failed(r.error());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The views point into argv, which lives as long as the program, so nothing is copied.
    std::vector<std::string_view> w(argv + 1, argv + argc);
    if (w.empty()) return wrong("which command?");
    const std::string_view verb = w[0];
    if (verb == "--help" || verb == "-h") {
        std::fputs(usage, stdout);
        return 0;
    }
    // Only the first word is held to this; a later word beginning with a dash goes on to its verb
    // or to the compositor.
    if (verb.starts_with("-")) return wrong("unknown option " + std::string(verb));
    if (verb == "help") return help();
    if (verb == "get-windows") return w.size() == 1 ? print_list(comp::ZVO_MSG_GET_WINDOWS) : wrong("get-windows takes no words");
    if (verb == "get-outputs") return w.size() == 1 ? print_list(comp::ZVO_MSG_GET_OUTPUTS) : wrong("get-outputs takes no words");
    if (verb == "get-workspaces")
        return w.size() == 1 ? print_list(comp::ZVO_MSG_GET_WORKSPACES) : wrong("get-workspaces takes no words");
    if (verb == "subscribe") return w.size() == 2 ? subscribe(w[1]) : wrong("subscribe EVENTS (names with commas, or all)");
    if (verb == "capture") return capture(w);
    if (verb == "geom") return geom(w);
    // A word unknown here is left for the compositor to judge, so a misspelt verb ends with its
    // reason and status 1, not with the usage and 2.
    return command(w);
}
