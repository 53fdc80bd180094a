/*
 * Turns the byte stream of a language server into typed events. lsp_read pulls chunks and hands
 * them to lsp_frame, which cuts whole message bodies out of its buffer; lsp_handle parses each
 * body and answers a server request, pairs a reply with the question it belongs to, or picks up
 * diagnostics. The small readers copy JSON values into plain structs and give defaults for absent
 * or mistyped ones, since nothing checks a reply's shape beforehand. When the stream ends or its
 * framing breaks, lsp_read also waits for the process and reaps it.
 */
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstring>

#include "apps/codecore/lsp.hpp"
#include "apps/json/json.hpp"
#include "apps/json/write.hpp"
#include "ostel/ucd/ucd.hpp"
#include "sys/spawn/spawn.hpp"

namespace codecore {
namespace {

std::string_view trim_spaces(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The casts matter: std::tolower is undefined for a negative char, which bytes from 0x80 can be.
bool same_ignoring_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) { return std::tolower((unsigned char)x) == std::tolower((unsigned char)y); });
}

// An integer with an optional sign, an optional base prefix (0x, 0o, 0b) and underscores
// between digits; nullopt for anything else or a value past LSP_MAX_BODY.
std::optional<std::int64_t> read_length(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    int base = 10;
    // A bare "0x" keeps base 10 and then fails at its "x"; "0x1F" goes on as "1F" in base 16,
    // which gives 31.
    if (s.size() > 2 && s[0] == '0') {
        char p = char(std::tolower((unsigned char)s[1]));
        if (p == 'x') base = 16;
        else if (p == 'o') base = 8;
        else if (p == 'b') base = 2;
        if (base != 10) s.remove_prefix(2);
    }
    // Also refuses an underscore right after the prefix, as in "0x_1". Doubled ones inside pass:
    // "1__0" is 10.
    if (s.empty() || s.front() == '_' || s.back() == '_') return std::nullopt;
    std::int64_t v = 0;
    for (char c : s) {
        if (c == '_') continue;
        // A character that is no hex digit becomes 99, above each base, so one comparison refuses
        // it along with digits too large for the base, such as "8" in octal.
        int d = c >= '0' && c <= '9' ? c - '0' : std::isxdigit((unsigned char)c) ? std::tolower((unsigned char)c) - 'a' + 10 : 99;
        if (d >= base) return std::nullopt;
        v = v * base + d;
        // Saturating instead of returning keeps the remaining characters checked, and the result,
        // one past the limit, still fails the range test in lsp_frame.
        if (v > std::int64_t(LSP_MAX_BODY) + 1) v = std::int64_t(LSP_MAX_BODY) + 1;  // no overflow
    }
    return negative ? -v : v;
}

// Copies by the stored length, so a string with an embedded NUL stays whole. An absent value
// (null) gives an empty string.
std::string string_of(yyjson_val* v) {
    return yyjson_is_str(v) ? std::string(yyjson_get_str(v), yyjson_get_len(v)) : std::string();
}

int int_of(yyjson_val* v) {
    if (yyjson_is_int(v)) return int(std::clamp<std::int64_t>(yyjson_get_sint(v), INT32_MIN, INT32_MAX));
    if (yyjson_is_uint(v)) return int(std::min<std::uint64_t>(yyjson_get_uint(v), INT32_MAX));
    if (yyjson_is_real(v)) {
        double d = yyjson_get_real(v);
        // Written as a negation so that NaN, which fails both comparisons, gives 0 too. Casting a
        // double outside the int range would be undefined.
        if (!(d > -2147483648.0 && d < 2147483648.0)) return 0;
        return int(d);
    }
    return 0;
}

// A missing field reads as 0, since yyjson_obj_get gives null for it and int_of turns null into 0.
Lsp_Pos pos_of(yyjson_val* v) {
    if (!yyjson_is_obj(v)) return {};
    return {int_of(yyjson_obj_get(v, "line")), int_of(yyjson_obj_get(v, "character"))};
}

Lsp_Range range_of(yyjson_val* v) {
    if (!yyjson_is_obj(v)) return {};
    return {pos_of(yyjson_obj_get(v, "start")), pos_of(yyjson_obj_get(v, "end"))};
}

// Accepts two shapes: an object with "uri" and "range", or a link with "targetUri" and target
// ranges. Anything else adds nothing.
void location_one(std::vector<Lsp_Location>& out, yyjson_val* v) {
    if (!yyjson_is_obj(v)) return;
    yyjson_val* uri = yyjson_obj_get(v, "uri");
    Lsp_Location loc;
    if (yyjson_is_str(uri)) {
        loc.path = lsp_path(string_of(uri));
        loc.range = range_of(yyjson_obj_get(v, "range"));
    } else {
        yyjson_val* target = yyjson_obj_get(v, "targetUri");
        if (!yyjson_is_str(target)) return;
        yyjson_val* sel = yyjson_obj_get(v, "targetSelectionRange");
        // The selection range is the narrower of the two, normally the name itself, so it is
        // preferred over the range of the whole target.
        loc.range = range_of(sel ? sel : yyjson_obj_get(v, "targetRange"));
        loc.path = lsp_path(string_of(target));
    }
    // An entry whose URI gives no path is dropped, so callers never see a location with an empty
    // path.
    if (!loc.path.empty()) out.push_back(std::move(loc));
}

// The result may be a list, one object or null; null falls through to location_one, which ignores
// it, and the list comes back empty.
std::vector<Lsp_Location> locations_of(yyjson_val* result) {
    std::vector<Lsp_Location> out;
    if (yyjson_is_arr(result)) {
        std::size_t i, n;
        yyjson_val* el;
        yyjson_arr_foreach(result, i, n, el) location_one(out, el);
    } else {
        location_one(out, result);
    }
    return out;
}

std::vector<Lsp_Diag> diags_of(yyjson_val* params) {
    std::vector<Lsp_Diag> out;
    std::size_t i, n;
    yyjson_val* el;
    // yyjson treats null or a non-array as having no elements, so absent diagnostics mean an empty
    // list. An element that isn't an object still yields an entry with default fields.
    yyjson_arr_foreach(yyjson_obj_get(params, "diagnostics"), i, n, el) {
        Lsp_Diag d;
        if (yyjson_is_obj(el)) {
            d.message = std::string(ostel::ucd::trim_white_space(string_of(yyjson_obj_get(el, "message"))));
            int sev = int_of(yyjson_obj_get(el, "severity"));
            // Checked before the cast, so that the enum only gets values 1 to 4. A missing
            // severity reads as 0 and becomes Error.
            d.severity = sev >= 1 && sev <= 4 ? Lsp_Severity(sev) : Lsp_Severity::Error;
            d.range = range_of(yyjson_obj_get(el, "range"));
        }
        out.push_back(std::move(d));
    }
    // Orders by line, then column; being stable, the sort leaves diagnostics that start at the
    // same place in the server's order.
    std::ranges::stable_sort(out, {}, [](const Lsp_Diag& d) { return std::pair(d.range.from.line, d.range.from.ch); });
    return out;
}

std::vector<Lsp_Item> items_of(yyjson_val* result) {
    std::vector<Lsp_Item> out;
    // The server may send a bare array or an object that wraps it in "items".
    yyjson_val* list = yyjson_is_obj(result) ? yyjson_obj_get(result, "items") : result;
    std::size_t i, n;
    yyjson_val* el;
    yyjson_arr_foreach(list, i, n, el) {
        if (!yyjson_is_obj(el)) continue;
        Lsp_Item it;
        it.label = string_of(yyjson_obj_get(el, "label"));
        if (it.label.empty()) continue;
        it.insert = string_of(yyjson_obj_get(el, "insertText"));
        yyjson_val* edit = yyjson_obj_get(el, "textEdit");
        // The edit's text takes precedence over "insertText", but only when it really is a string;
        // otherwise the earlier value stays.
        if (yyjson_is_obj(edit) && yyjson_is_str(yyjson_obj_get(edit, "newText"))) {
            it.insert = string_of(yyjson_obj_get(edit, "newText"));
        }
        // An empty insert thus means "the label itself", whether the server repeated the label or
        // sent no text at all.
        if (it.insert == it.label) it.insert.clear();
        it.detail = string_of(yyjson_obj_get(el, "detail"));
        it.kind = int_of(yyjson_obj_get(el, "kind"));
        it.sort = string_of(yyjson_obj_get(el, "sortText"));
        out.push_back(std::move(it));
    }
    // Both branches name strings that live in the item, so the returned view doesn't dangle.
    std::ranges::stable_sort(out, {}, [](const Lsp_Item& it) -> std::string_view {
        return it.sort.empty() ? it.label : it.sort;
    });
    return out;
}

// Edits keep the order the server sent them in. A null result gives an empty list.
std::vector<Lsp_Edit> edits_of(yyjson_val* result) {
    std::vector<Lsp_Edit> out;
    std::size_t i, n;
    yyjson_val* el;
    yyjson_arr_foreach(result, i, n, el) {
        Lsp_Edit e;
        if (yyjson_is_obj(el)) {
            e.range = range_of(yyjson_obj_get(el, "range"));
            e.text = string_of(yyjson_obj_get(el, "newText"));
        }
        out.push_back(std::move(e));
    }
    return out;
}

// Dispatches on the method stored with the question, because a reply carries only an id. Only
// initialize and formatting pass the error text on; a failed definition or completion arrives with
// a null result and so becomes an empty list. Other methods yield no event.
std::optional<Lsp_Heard> answer_heard(int id, const Lsp_Ask& ask, yyjson_val* result, std::string error) {
    std::string_view method = ask.method;
    if (method == "initialize") return Lsp_Ready{std::move(error)};
    if (method == "textDocument/definition") return Lsp_Definition{id, locations_of(result)};
    if (method == "textDocument/completion") return Lsp_Completion{id, ask.user, items_of(result)};
    if (method == "textDocument/formatting") return Lsp_Formatted{id, ask.user, edits_of(result), std::move(error)};
    return std::nullopt;
}

}  // namespace

// Appends the chunk and delivers every complete body in it; a partial message waits in the buffer
// for the next call. f.used marks how far the buffer has been consumed. Bodies delivered before an
// error stay delivered.
Frame_Error lsp_frame(Lsp_Framer& f, std::string_view chunk, const std::function<void(std::string_view)>& body) {
    f.buf.append(chunk);
    for (;;) {
        std::string_view rest = std::string_view(f.buf).substr(f.used);
        std::size_t blank = rest.find("\r\n\r\n");
        if (blank == std::string_view::npos) {
            // Keep the unread part at the front, so that the buffer does not grow with the stream.
            f.buf.erase(0, f.used);
            f.used = 0;
            // More bytes than a header may have, still without a blank line, means the stream
            // can't be a valid header any more.
            return f.buf.size() > LSP_MAX_HEADER ? Frame_Error::Header_Too_Long : Frame_Error::None;
        }
        if (blank > LSP_MAX_HEADER) return Frame_Error::Header_Too_Long;
        std::optional<std::int64_t> length;
        std::string_view head = rest.substr(0, blank);
        while (!head.empty()) {
            std::size_t end = head.find("\r\n");
            std::string_view line = head.substr(0, end);
            head = end == std::string_view::npos ? std::string_view() : head.substr(end + 2);
            std::size_t colon = line.find(':');
            if (colon == std::string_view::npos) continue;
            if (!same_ignoring_case(trim_spaces(line.substr(0, colon)), "Content-Length")) continue;
            // Checked on each Content-Length line, so one bad value fails the frame even if
            // another is good; among several good ones the last counts.
            length = read_length(trim_spaces(line.substr(colon + 1)));
            if (!length || *length < 0 || *length > std::int64_t(LSP_MAX_BODY)) return Frame_Error::Bad_Length;
        }
        if (!length) return Frame_Error::No_Length;
        // For "Content-Length: 2", the blank line is found at 17, the body starts at 21 and the
        // total is 17 + 4 + 2 = 23.
        std::size_t total = blank + 4 + std::size_t(*length);
        if (rest.size() < total) {
            f.buf.erase(0, f.used);
            f.used = 0;
            return Frame_Error::None;
        }
        // The view points into f.buf, so it holds only during the call, and the callback must not
        // feed the same framer.
        body(rest.substr(blank + 4, std::size_t(*length)));
        f.used += total;
    }
}

// Tells messages apart by their fields: method and id is a request, id alone a reply, method alone
// a notification. Returns an event only for what the editor acts on.
std::optional<Lsp_Heard> lsp_handle(Lsp* lsp, std::string_view body) {
    // The depth is checked before the document is parsed.
    if (!json::nesting_within(body, LSP_MAX_NESTING)) return std::nullopt;
    json::Doc doc(body);
    yyjson_val* root = doc.root();
    if (!yyjson_is_obj(root)) return std::nullopt;
    yyjson_val* method_v = yyjson_obj_get(root, "method");
    yyjson_val* id = yyjson_obj_get(root, "id");
    std::string method = string_of(method_v);
    bool has_method = yyjson_is_str(method_v);
    if (has_method && id) {
        // A request of the server: the editor answers every one with null.
        std::string answer = "{\"jsonrpc\":\"2.0\",\"id\":";
        // The id goes back in the type it came in, since the server matches it against its own.
        if (yyjson_is_str(id)) json::write_string(answer, string_of(id));
        else if (yyjson_is_int(id)) answer += yyjson_is_sint(id) ? std::to_string(yyjson_get_sint(id)) : std::to_string(yyjson_get_uint(id));
        else answer += "null";
        answer += ",\"result\":null}";
        lsp_enqueue(lsp, answer);
        return std::nullopt;
    }
    if (id) {
        // Ids that aren't integers become 0, and unsigned ones are held to INT64_MAX so that the
        // conversion can't turn negative.
        std::int64_t key = yyjson_is_sint(id) ? yyjson_get_sint(id) : yyjson_is_uint(id) ? std::int64_t(std::min<std::uint64_t>(yyjson_get_uint(id), INT64_MAX)) : 0;
        // A reply to no known question is dropped here.
        std::optional<Lsp_Ask> ask = lsp_take(lsp, key);
        if (!ask) return std::nullopt;
        yyjson_val* err = yyjson_obj_get(root, "error");
        if (yyjson_is_obj(err)) {
            std::string text = string_of(yyjson_obj_get(err, "message"));
            if (text.empty()) text = "the server couldn't do it";
            return answer_heard(int(key), *ask, nullptr, std::move(text));
        }
        return answer_heard(int(key), *ask, yyjson_obj_get(root, "result"), {});
    }
    if (has_method && method == "textDocument/publishDiagnostics") {
        yyjson_val* params = yyjson_obj_get(root, "params");
        return Lsp_Diags{lsp_path(string_of(yyjson_obj_get(params, "uri"))), diags_of(params)};
    }
    return std::nullopt;
}

// Blocks until the output ends and the process is reaped, so it needs a thread of its own. `heard`
// runs on that thread, between reads.
Lsp_Exit lsp_read(Lsp* lsp, const std::function<void(Lsp_Heard&&)>& heard) {
    Lsp_Framer framer;
    framer.buf.reserve(65536);
    std::string chunk(32768, '\0');
    int fd = lsp_output(lsp);
    for (;;) {
        ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        Frame_Error e = lsp_frame(framer, std::string_view(chunk.data(), std::size_t(n)), [&](std::string_view body) {
            if (auto h = lsp_handle(lsp, body)) heard(std::move(*h));
        });
        // After a framing error there is no way to tell where the next message starts, so reading
        // stops for good.
        if (e != Frame_Error::None) break;
    }
    // The output has ended (or is given up): the process has 2 s to exit.
    Lsp_Exit out;
    pid_t pid = lsp_pid(lsp);
    int pidfd = spawn::pidfd_of(pid);
    bool ended = false;
    if (pidfd >= 0) {
        pollfd p{pidfd, POLLIN, 0};
        int r;
        // A signal restarts the full two seconds.
        while ((r = ::poll(&p, 1, 2000)) < 0 && errno == EINTR) {
        }
        ended = r == 1;
        ::close(pidfd);
    } else {
        // Without a pidfd it polls instead: 100 rounds of 20 ms, again 2 s. WNOWAIT leaves the
        // exited process unreaped, so that waitpid below can still fetch its status.
        for (int i = 0; i < 100 && !ended; ++i) {
            siginfo_t info{};
            if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) ended = true;
            else ::usleep(20000);
        }
    }
    if (!ended) {
        ::kill(-pid, SIGKILL);  // its own group; the id cannot be reused before the reap below
        ::kill(pid, SIGKILL);
        out.killed = true;
    }
    // The only reap, and it must come after the kills: until then the pid stays taken.
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    out.code = spawn::shell_code(spawn::exit_of(status));
    return out;
}

}  // namespace codecore
