// Each window's language server: started for the first saved Odin document, told about
// every such document and its edits (the whole text, 150 ms after the last change), kept
// a minute after the last one closes, restarted once when it ends on its own and left
// stopped when it ends again within a minute; stopped with its window.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <format>
#include <functional>
#include <optional>

#include "apps/json/write.hpp"
#include "apps/veska_code/state.hpp"
#include "veska/rich/document.hpp"

namespace veska_code {

namespace {

constexpr const char* initialize = "initialize";
constexpr const char* shutdown = "shutdown";

// The two extra bytes are for the quotes that json::write_string adds, so callers put the result
// straight after a key's colon.
std::string json_quoted(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    json::write_string(out, s);
    return out;
}

// The parameters shared by didClose and didSave, which name a document by its URI alone.
std::string text_document(std::string_view path) { return "{\"textDocument\":{\"uri\":" + json_quoted(codecore::lsp_uri(path)) + "}}"; }

Doc* first_qualifying(Win& w) {
    for (auto& d : w.docs)
        if (ols_qualifies(*d)) return d.get();
    return nullptr;
}

// Names the window by id, not by pointer, since the window may be gone while the job still reads;
// gen tells this server's messages from those of an earlier one.
struct Read_Work {
    codecore::Lsp* client = nullptr;
    std::int64_t w = 0, gen = 0;
};

// Stays in ols_read until the server's output ends, so one job lasts as long as one server and
// posts every message as it is heard.
void read_work(veska::Job& j) {
    auto r = veska::job_take<Read_Work>(j);
    if (!r) return;
    ols_read(r->client, r->w, r->gen, [&](Msg m) { veska::job_post(j, std::move(m)); });
}

// The tag brings back the window id given to open_files. A cancelled or failed choice becomes an
// empty path, which ols_update ignores.
Msg collection_chosen_msg(const veska::Ev<veska::Files>& ev) {
    return msg::Collection_Chosen{std::int64_t(ev.tag),
                                  ev.value.ok && !ev.value.paths.empty() ? ev.value.paths[0] : std::string()};
}

// Called from sync_window in state Off, with the first qualifying document standing in for a
// project folder when the window has none. A failed start leaves Failed, not Off, so the next
// reconcile doesn't try again in a loop.
Cmd ols_start(State& s, Win& w, const Doc& first) {
    Win_Ols& o = w.ols;
    o.root = w.folder.empty() ? folder_of(first.path) : w.folder;
    auto client = codecore::lsp_start(s.ols_path, o.root, ols_log_path(o.root));
    if (!client) {
        std::fprintf(stderr, "%s: %s: %s\n", program.data(), s.ols_path.c_str(), client.error().c_str());
        o.state = Ols_State::Failed;
        o.status = "Odin help (ols) couldn't start.";
        return {};
    }
    // Raised before Read_Work copies it, so that current() turns away whatever an earlier server
    // of this window still has on the way.
    ++o.gen;
    o.client = *client;
    o.state = Ols_State::Starting;
    o.status.clear();
    // With an ols.json in the root, the collections picked in the editor are held back: the empty
    // span makes ols_initialize_params leave the key out.
    const bool own_config = is_file(join(o.root, "ols.json"));
    codecore::lsp_request(o.client, initialize,
                          ols_initialize_params(::getpid(), o.root,
                                                own_config ? std::span<const codecore::Lsp_Collection>{} : o.collections),
                          0);
    // No document is sent yet. The reader has to bring the answer to initialize first, as
    // Ols_Ready, and only then does sync_window open them.
    return veska::job<Msg>(read_work, Read_Work{o.client, w.id, o.gen}, veska::Handler<veska::Job_Done>{});
}

// Needs a server in state Ready and a document it doesn't have open. The protocol's version starts
// at 1 here, while synced holds the text's own version; ols_flush moves the two separately.
void did_open(Win& w, Doc& d) {
    const std::string text = veska::document_text(d.text);
    std::string params = "{\"textDocument\":{\"uri\":" + json_quoted(codecore::lsp_uri(d.path)) +
                         ",\"languageId\":\"odin\",\"version\":1,\"text\":";
    // Leaves a sixteenth extra for escapes: a text of 1600 bytes reserves 1708 beyond the opening
    // part, so typical text is written without growing the string.
    params.reserve(params.size() + text.size() + text.size() / 16 + 8);
    json::write_string(params, text);
    params += "}}";
    codecore::lsp_notify(w.ols.client, "textDocument/didOpen", params);
    w.ols.docs[d.id] = Ols_Open{d.path, 1, std::int64_t(d.text.version), 0};
    ols_collections_check(w, text);
}

// Brings the server in line with the window's documents: starts it, sets it to linger, or closes,
// opens and schedules documents. It compares against what o.docs records, so it can run after any
// change without sending the same thing twice.
Cmd sync_window(State& s, Win& w) {
    Win_Ols& o = w.ols;
    if (w.closing) return {};
    Cmd out;
    if (Doc* first = first_qualifying(w)) {
        // Makes a waiting Ols_Linger message stale, because its number no longer matches and the
        // server lives on.
        o.linger = 0;
        if (o.state == Ols_State::Off) return ols_start(s, w, *first);
        // Starting has to wait for Ols_Ready, and Failed stays as it is; neither may be sent
        // documents.
        if (o.state != Ols_State::Ready) return {};
    } else {
        if (o.state != Ols_State::Starting && o.state != Ols_State::Ready) return {};
        if (o.linger == 0) {
            // Each wait gets its own number. If the first is 1, then a document opens (0) and
            // closes again (2), the message for 1 arrives, doesn't match 2, and can't cut the
            // second wait short.
            o.linger = ++o.linger_count;
            out = veska::delay<Msg>(ols_linger_ms, msg::Ols_Linger{w.id, o.linger});
        }
        // A server still starting has no open documents to close, but its linger delay must be
        // returned or it would never run.
        if (o.state != Ols_State::Ready) return out;
    }
    // Documents gone, no longer Odin, still loading or moved are closed, under the path
    // they were opened with; a moved one opens again under its new path below.
    for (auto it = o.docs.begin(); it != o.docs.end();) {
        Doc* d = nullptr;
        for (auto& p : w.docs)
            if (p->id == it->first) d = p.get();
        if (d && ols_qualifies(*d) && d->path == it->second.path) {
            ++it;
            continue;
        }
        codecore::lsp_notify(o.client, "textDocument/didClose", text_document(it->second.path));
        // erase gives the next iterator; the old one is invalid, which is why the loop header
        // doesn't advance.
        it = o.docs.erase(it);
    }
    for (auto& p : w.docs) {
        Doc& d = *p;
        if (!ols_qualifies(d)) continue;
        auto it = o.docs.find(d.id);
        if (it == o.docs.end()) {
            did_open(w, d);
            continue;
        }
        const auto version = std::int64_t(d.text.version);
        // One delay for each version of the text. Typing from version 7 to 8 schedules both, but
        // when 7's message comes the text is at 8 and Ols_Flush ignores it, so only the pause
        // after the last change sends anything.
        if (version != it->second.synced && version != it->second.scheduled) {
            it->second.scheduled = version;
            out = then(std::move(out), veska::delay<Msg>(ols_flush_delay_ms, msg::Ols_Flush{d.id, version}));
        }
    }
    return out;
}

// Searches all windows by document id. The doc reference is set only when a window is returned, so
// callers test the window first.
Win* win_of_doc(State& s, std::int64_t id, Doc*& doc) {
    for (auto& w : s.windows)
        for (auto& d : w->docs)
            if (d->id == id) {
                doc = d.get();
                return w.get();
            }
    return nullptr;
}

// A message of the window's current server, else null.
Win* current(State& s, std::int64_t w, std::int64_t gen) {
    Win* win = win_find(s, w);
    // Both tests count: after ols_stop the gen is unchanged until the next start, and only the
    // null client shows that the server's late messages are no longer wanted.
    return win && win->ols.client && win->ols.gen == gen ? win : nullptr;
}

// Asks where the word at pos is defined; the answer comes back later as Ols_Definition. A document
// the server hasn't opened yet gets a toast instead of a request.
void ols_goto(State& s, Doc& d, veska::Pos pos) {
    if (d.lang != Lang::Odin || d.loading) return;
    Win* w = win_find(s, d.win);
    if (!w) return;
    Win_Ols& o = w->ols;
    if (o.state != Ols_State::Ready || !o.docs.contains(d.id)) {
        toast_add(*w, o.state == Ols_State::Starting ? "Odin help is still starting."
                                                     : "Go to definition needs Odin help (ols), which isn't running.",
                  veska::Tone::Neutral);
        return;
    }
    // The position refers to the text as it is now, so edits still waiting for their delay must
    // reach the server before the request.
    ols_flush(*w, d);
    std::string_view line;
    if (pos.block >= 0 && pos.block < std::int64_t(d.text.blocks.size())) line = d.text.blocks[std::size_t(pos.block)].text;
    const int col = codecore::lsp_col_utf16(line, std::size_t(std::max<std::int64_t>(pos.off, 0)));
    // Keeps the latest request only; the answer to an earlier one no longer matches and is dropped
    // in ols_update.
    o.definition_req = codecore::lsp_request(o.client, "textDocument/definition",
                                             codecore::lsp_at(d.path, int(pos.block), col), int(d.id));
}

// Moves the caret to the next problem when by is 1 or more, else to the previous one, going round
// at either end. It walks the problems in list order and takes the first whose start lies beyond
// the caret.
Cmd problem_step(Win& w, std::int64_t by) {
    Doc* d = doc_active(w);
    if (!d || d->loading) return {};
    std::span<const codecore::Lsp_Diag> problems = doc_problems(w, *d);
    if (problems.empty()) return {};
    const std::vector<std::string_view> lines = doc_lines(*d);
    auto at = [&](const codecore::Lsp_Diag& p) { return codecore::lsp_mark_range(lines, p.range); };
    auto pos = [](codecore::Doc_Pos p) { return veska::Pos{p.block, std::int64_t(p.off)}; };
    const veska::Pos caret = d->caret;
    std::optional<std::pair<codecore::Doc_Pos, codecore::Doc_Pos>> pick;
    if (by >= 1) {
        for (const auto& p : problems)
            if (auto r = at(p); pos(r.first) > caret) {
                pick = r;
                break;
            }
        if (!pick) pick = at(problems.front());
    } else {
        for (auto it = problems.rbegin(); it != problems.rend(); ++it)
            if (auto r = at(*it); pos(r.first) < caret) {
                pick = r;
                break;
            }
        if (!pick) pick = at(problems.back());
    }
    // The anchor goes to the end and the caret to the start, so the problem is selected and the
    // next step compares from its start.
    d->view_request = View_Request{.apply = true, .anchor = pos(pick->second), .caret = pos(pick->first),
                                   .at = veska::Reveal_At::Center, .focus = true};
    return {};
}

}  // namespace

// The span points into the document's own list or the window's diags map, so it holds only until
// that list is replaced, erased or cleared; don't keep it across messages.
std::span<const codecore::Lsp_Diag> doc_problems(const Win& w, const Doc& d) {
    if (is_web(d.lang)) return d.web_problems;
    if (d.lang != Lang::Odin || d.path.empty()) return {};
    auto it = w.ols.diags.find(d.path);
    if (it == w.ols.diags.end()) return {};
    return it->second;
}

// The views point into the document's blocks and are valid only while its text is unchanged.
std::vector<std::string_view> doc_lines(const Doc& d) {
    std::vector<std::string_view> out;
    out.reserve(d.text.blocks.size());
    for (const auto& b : d.text.blocks) out.push_back(b.text);
    return out;
}

// The one test for whether the server should know a document. It needs a path, since the server is
// told of documents by URI, and a finished load, so that half a text is never sent.
bool ols_qualifies(const Doc& d) { return d.lang == Lang::Odin && !d.path.empty() && !d.loading; }

// One log for each root, named by the hash of its path, in a folder only the user can read.
// Returns an empty path when there is no state folder or the logs folder can't be made.
std::string ols_log_path(std::string_view root) {
    const std::string dir = state_dir();
    if (dir.empty()) return {};
    const std::string logs = join(dir, "logs");
    // mkdir also fails when the folder is already there, so a failure counts only if no folder
    // exists.
    if (::mkdir(logs.c_str(), 0700) != 0 && !is_dir(logs)) return {};
    const std::string file = join(logs, std::format("ols-{:016x}.log", path_hash(root)));
    std::error_code ec;
    // For a missing file file_size returns the largest value, which passes the size test; !ec,
    // read after the call has set it, keeps that from counting as a log grown too big.
    if (std::filesystem::file_size(file, ec) > ols_log_max && !ec) std::filesystem::remove(file, ec);
    return file;
}

std::string ols_initialize_params(std::int64_t pid, std::string_view root,
                                  std::span<const codecore::Lsp_Collection> collections) {
    const std::string uri = json_quoted(codecore::lsp_uri(root));
    // Doubled braces are std::format's way of writing one. The text stops inside
    // initializationOptions, with that object and the outer one still open, so that collections
    // can be added before both are closed at the end.
    std::string out = std::format("{{\"processId\":{},\"rootUri\":{},\"rootPath\":{},\"workspaceFolders\":[{{\"uri\":{},"
                       "\"name\":\"project\"}}],\"capabilities\":{{\"textDocument\":{{"
                       "\"synchronization\":{{\"didSave\":true}},"
                       "\"completion\":{{\"completionItem\":{{\"snippetSupport\":false}}}},"
                       "\"publishDiagnostics\":{{\"relatedInformation\":false}},"
                       "\"definition\":{{\"linkSupport\":false}},\"formatting\":{{}}}}}},"
                       "\"initializationOptions\":{{\"enable_snippets\":false,\"enable_inlay_hints\":false,"
                       "\"enable_semantic_tokens\":false,\"enable_format\":true",
                       pid, uri, json_quoted(root), uri);
    if (!collections.empty()) {
        out += ",\"collections\":[";
        for (std::size_t i = 0; i < collections.size(); ++i)
            out += std::format("{}{{\"name\":{},\"path\":{}}}", i ? "," : "", json_quoted(collections[i].name),
                               json_quoted(collections[i].path));
        out += ']';
    }
    out += "}}";
    return out;
}

// Looks for the first import whose collection the server wouldn't know and stores its name in
// missing_collection for the window to ask about. One name is held at a time, and nothing is asked
// when the root has its own ols.json, because ols_start then sends no collections.
void ols_collections_check(Win& w, std::string_view text) {
    Win_Ols& o = w.ols;
    if (!o.missing_collection.empty() || is_file(join(o.root, "ols.json"))) return;
    static constexpr std::string_view standard[] = {"base", "core", "vendor", "shared"};
    // Reads at most the first 400 lines, so a long file costs little each time it is opened.
    for (int n = 0; n < 400 && !text.empty(); ++n) {
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front()))) line.remove_prefix(1);
        if (line.size() < 6 || !line.starts_with("import")) continue;
        const std::size_t q1 = line.find('"');
        const std::size_t q2 = q1 == std::string_view::npos ? q1 : line.find('"', q1 + 1);
        if (q2 == std::string_view::npos) continue;
        const std::string_view quoted = line.substr(q1 + 1, q2 - q1 - 1);
        const std::size_t colon = quoted.find(':');
        // Without a colon the import names no collection, and a colon in first place leaves no
        // name to ask about.
        if (colon == std::string_view::npos || colon == 0) continue;
        const std::string_view name = quoted.substr(0, colon);
        // Skips names that are built in, were declined, or already have a folder; the scan then
        // goes on to later imports.
        if (std::ranges::find(standard, name) != std::end(standard) ||
            std::ranges::find(o.declined_collections, name) != o.declined_collections.end() ||
            std::ranges::any_of(o.collections, [&](const codecore::Lsp_Collection& c) { return c.name == name; }))
            continue;
        o.missing_collection = std::string(name);
        return;
    }
}

// Run after a question is answered, to find the next unknown collection among the loaded Odin
// documents. It stops at the first find, since only one can be pending.
void ols_collections_recheck(Win& w) {
    for (auto& d : w.docs) {
        if (!w.ols.missing_collection.empty()) return;
        if (d->lang == Lang::Odin && !d->loading) ols_collections_check(w, veska::document_text(d->text));
    }
}

// Without a path to the server nothing is started for any window. The commands of all windows are
// joined into one, so no delay or read job is lost.
Cmd ols_reconcile(State& s) {
    if (s.ols_path.empty()) return {};
    Cmd out;
    for (auto& w : s.windows) out = then(std::move(out), sync_window(s, *w));
    return out;
}

// Sends the whole text if the server's copy is behind, else does nothing, so it can be called
// before every request that depends on the current text.
void ols_flush(Win& w, Doc& d) {
    Win_Ols& o = w.ols;
    auto it = o.docs.find(d.id);
    if (it == o.docs.end() || o.state != Ols_State::Ready || it->second.synced == std::int64_t(d.text.version)) return;
    // Counts what was sent, not what was typed: opened as 1, the first change goes out as 2 even
    // if the text has moved on by ten versions.
    ++it->second.version;
    it->second.synced = std::int64_t(d.text.version);
    const std::string text = veska::document_text(d.text);
    std::string params;
    params.reserve(text.size() + text.size() / 16 + 128);
    // Uses the path the document was opened under, because the server knows it by that URI until
    // sync_window closes it. A change without a range replaces the whole text.
    params = "{\"textDocument\":{\"uri\":" + json_quoted(codecore::lsp_uri(it->second.path)) +
             std::format(",\"version\":{}}},\"contentChanges\":[{{\"text\":", it->second.version);
    json::write_string(params, text);
    params += "}]}";
    codecore::lsp_notify(o.client, "textDocument/didChange", params);
}

// The numbers are the Language Server Protocol's completion item kinds. For example 3, a function,
// colours as Ident, while 6, a variable, has no case and stays Plain.
veska::Token_Kind completion_kind(int k) {
    using K = veska::Token_Kind;
    switch (k) {
        case 2: case 3: case 4: return K::Ident;
        case 5: case 10: return K::Attribute;
        case 7: case 8: case 9: case 13: case 22: case 25: return K::Type;
        case 12: case 20: case 21: return K::Constant;
        case 14: return K::Keyword;
        default: return K::Plain;
    }
}

// Only sends the request; the edits come back as Ols_Formatted. False means that nothing was sent
// and no answer will come, so the caller must save or tell the user itself.
bool ols_format(Win& w, Doc& d, bool save_after) {
    Win_Ols& o = w.ols;
    if (o.state != Ols_State::Ready || d.lang != Lang::Odin || d.path.empty() || d.loading || !o.docs.contains(d.id))
        return false;
    ols_flush(w, d);
    const std::string params = "{\"textDocument\":{\"uri\":" + json_quoted(codecore::lsp_uri(d.path)) +
                               std::format("}},\"options\":{{\"tabSize\":{},\"insertSpaces\":{}}}}}", d.indent_width,
                                           d.indent_spaces ? "true" : "false");
    const int req = codecore::lsp_request(o.client, "textDocument/formatting", params, int(d.id));
    if (req == 0) return false;
    d.format_request = req;
    // Remembered to tell on arrival whether the edits still fit: they are offsets into exactly
    // this text.
    d.format_version = d.text.version;
    d.save_after_format = save_after;
    return true;
}

// Web documents are formatted on the spot and then saved. For Odin the save waits for
// Ols_Formatted or Format_Timeout; whichever comes first clears format_request, so the other does
// nothing and the file is saved once. If no request could be sent, it saves at once.
Cmd save_formatted(Win& w, Doc& d) {
    if (d.saving) return {};
    if (w.format_on_save && is_web(d.lang)) web_format_doc(d);
    if (w.format_on_save && d.lang == Lang::Odin && ols_format(w, d, true))
        return veska::delay<Msg>(format_wait_ms, msg::Format_Timeout{d.id, d.format_request});
    return save_job(d, d.path);
}

void ols_saved(Win& w, Doc& d) {
    auto it = w.ols.docs.find(d.id);
    // After a save under a new path the server still has the old one open; sync_window reopens it,
    // so no didSave is sent for a URI the server doesn't know.
    if (it == w.ols.docs.end() || w.ols.state != Ols_State::Ready || it->second.path != d.path) return;
    ols_flush(w, d);
    codecore::lsp_notify(w.ols.client, "textDocument/didSave", text_document(d.path));
}

// Asks the server to end but doesn't destroy the client, which the read job still uses; that is
// left to Ols_Exited. State Off lets the next reconcile start a new server if a document still
// qualifies.
void ols_stop(Win& w) {
    Win_Ols& o = w.ols;
    if (o.client) {
        codecore::lsp_request(o.client, shutdown, "", 0);
        codecore::lsp_notify(o.client, "exit", "");
        codecore::lsp_close(o.client);
    }
    // With the client null, the exit that follows isn't taken for a crash and doesn't count
    // towards the restart limit.
    o.client = nullptr;
    o.state = Ols_State::Off;
    o.linger = 0;
    o.docs.clear();
    o.diags.clear();
}

// Turns what the client hears into messages marked with window and gen. It returns only when
// lsp_read does, and touches no editor state itself, so all changes happen in ols_update.
void ols_read(codecore::Lsp* client, std::int64_t w, std::int64_t gen, const std::function<void(Msg)>& post) {
    codecore::Lsp_Exit exit = codecore::lsp_read(client, [&](codecore::Lsp_Heard&& h) {
        std::visit(
            [&](auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, codecore::Lsp_Ready>) {
                    post(msg::Ols_Ready{w, gen, std::move(v.error)});
                } else if constexpr (std::is_same_v<T, codecore::Lsp_Diags>) {
                    post(msg::Ols_Diags{w, gen, std::move(v.path), std::move(v.diags)});
                } else if constexpr (std::is_same_v<T, codecore::Lsp_Definition>) {
                    post(msg::Ols_Definition{w, gen, v.req, std::move(v.locs)});
                } else if constexpr (std::is_same_v<T, codecore::Lsp_Formatted>) {
                    post(msg::Ols_Formatted{w, gen, v.req, v.doc, std::move(v.edits), std::move(v.error)});
                } else {
                    // Takes whatever the branches above don't, so a new kind of message in
                    // Lsp_Heard needs its own branch before this one.
                    post(msg::Ols_Completion{w, gen, v.req, v.doc, std::move(v.items)});
                }
            },
            h);
    });
    // Posted last and with the client itself, because the handler destroys it and nothing may use
    // it afterwards.
    post(msg::Ols_Exited{w, gen, client, exit});
}

// Handles one message and returns the work that follows. Messages arrive late, so each branch
// first looks up its window or document by id and gives up quietly if it is gone.
Cmd ols_update(State& s, Msg& m) {
    if (auto* r = std::get_if<msg::Ols_Ready>(&m)) {
        Win* w = current(s, r->w, r->gen);
        if (!w || w->ols.state != Ols_State::Starting) return {};
        if (r->error.empty()) {
            w->ols.state = Ols_State::Ready;
            // The protocol wants this notice before any document is opened; Ready then lets
            // sync_window open them.
            codecore::lsp_notify(w->ols.client, "initialized", "{}");
            return {};
        }
        w->ols.status = "Odin help (ols) didn't start: " + r->error;
        ols_stop(*w);
        // Set after ols_stop, which leaves Off; in the other order the server would be started
        // again and again.
        w->ols.state = Ols_State::Failed;
        return {};
    }
    if (auto* e = std::get_if<msg::Ols_Exited>(&m)) {
        // Done before any check, so the client is freed even when its window has closed or already
        // runs a newer server.
        codecore::lsp_destroy(e->client);
        Win* w = win_find(s, e->w);
        if (!w || w->ols.gen != e->gen || w->ols.client != e->client) return {};
        Win_Ols& o = w->ols;
        o.client = nullptr;
        o.docs.clear();
        o.diags.clear();
        // The steady clock: a change of the wall clock neither forgives nor blames an exit.
        const auto now = std::chrono::steady_clock::now();
        if (!o.last_exit || now - *o.last_exit >= ols_restart_gap) {
            o.last_exit = now;
            o.state = Ols_State::Off;
        } else {
            // sync_window starts a server only from Off, so Failed holds until something calls
            // ols_stop, such as choosing a collection.
            o.state = Ols_State::Failed;
            const std::string dir = state_dir();
            o.status = dir.empty() ? std::string("Odin help (ols) stopped working.")
                                   : std::format("Odin help (ols) stopped working. What it said is in {}.",
                                                 short_path(join(dir, "logs")));
        }
        return {};
    }
    if (auto* f = std::get_if<msg::Ols_Flush>(&m)) {
        Doc* d = nullptr;
        Win* w = win_of_doc(s, f->id, d);
        if (w && std::int64_t(d->text.version) == f->version) ols_flush(*w, *d);
        return {};
    }
    if (auto* l = std::get_if<msg::Ols_Linger>(&m)) {
        Win* w = win_find(s, l->w);
        if (w && w->ols.linger != 0 && w->ols.linger == l->n) ols_stop(*w);
        return {};
    }
    if (auto* g = std::get_if<msg::Goto_Definition>(&m)) {
        Doc* d = doc_find(s, g->id);
        if (d && is_web(d->lang)) return web_goto(s, *d, d->caret);
        if (d) ols_goto(s, *d, d->caret);
        return {};
    }
    if (auto* c = std::get_if<msg::Word_Click>(&m)) {
        Doc* d = doc_find(s, c->id);
        if (!d) return {};
        d->caret = c->pos;
        if (is_web(d->lang)) return web_goto(s, *d, c->pos);
        ols_goto(s, *d, c->pos);
        return {};
    }
    if (auto* def = std::get_if<msg::Ols_Definition>(&m)) {
        Win* w = current(s, def->w, def->gen);
        // 0 stands for no request, so it must be ruled out before comparing, or an answer numbered
        // 0 would match when nothing is awaited.
        if (!w || def->req == 0 || def->req != w->ols.definition_req) return {};
        w->ols.definition_req = 0;
        Doc* d = doc_active(*w);
        if (!d) return {};
        if (def->locs.empty()) {
            toast_add(*w, "Couldn't find where that's defined.", veska::Tone::Neutral);
            return {};
        }
        const codecore::Lsp_Location& loc = def->locs.front();
        nav_push(*w, *d);
        const veska::Pos at{loc.range.from.line, loc.range.from.ch};
        return open_at(s, *w, loc.path, at, at, true);
    }
    if (auto* p = std::get_if<msg::Problem_Step>(&m)) {
        Win* w = win_find(s, p->w);
        return w ? problem_step(*w, p->by) : Cmd{};
    }
    if (auto* n = std::get_if<msg::Nav_Step>(&m)) {
        Win* w = win_find(s, n->w);
        return w ? nav_step(s, *w, n->by) : Cmd{};
    }
    if (auto* f = std::get_if<msg::Format_Doc>(&m)) {
        Doc* d = doc_find(s, f->id);
        Win* w = d ? win_find(s, d->win) : nullptr;
        if (d && !d->loading && is_web(d->lang)) web_format_doc(*d);
        if (!d || !w || d->loading || d->lang != Lang::Odin) return {};
        if (!ols_format(*w, *d, false))
            toast_add(*w, w->ols.state == Ols_State::Starting ? "Odin help is still starting."
                                                              : "Formatting needs Odin help (ols), which isn't running.",
                      veska::Tone::Neutral);
        return {};
    }
    if (auto* f = std::get_if<msg::Ols_Formatted>(&m)) {
        Doc* d = doc_find(s, f->doc);
        Win* w = d ? win_find(s, d->win) : nullptr;
        // Not equal when the timeout came first or a newer request replaced this one; such edits
        // are dropped.
        if (!d || !w || f->req == 0 || d->format_request != f->req) return {};
        const bool save = d->save_after_format;
        d->format_request = 0;
        d->save_after_format = false;
        if (f->error.empty()) {
            // Edits for an older text are dropped: the user typed while they were on their way.
            if (d->text.version == d->format_version && !f->edits.empty()) {
                const std::string text = veska::document_text(d->text);
                const std::string formatted = codecore::apply_edits(text, f->edits);
                if (formatted != text) doc_set_text(*d, formatted);
            }
        } else if (!save) {
            toast_add(*w, std::format("Couldn't format {}: {}", d->name, f->error), veska::Tone::Warning);
        }
        return save && !d->path.empty() ? save_job(*d, d->path) : Cmd{};
    }
    if (auto* t = std::get_if<msg::Format_Timeout>(&m)) {
        Doc* d = doc_find(s, t->id);
        if (!d || t->req == 0 || d->format_request != t->req) return {};
        // Clearing the request makes a late answer stale, so it can't change the text after the
        // unformatted save has begun.
        d->format_request = 0;
        d->save_after_format = false;
        return d->path.empty() ? Cmd{} : save_job(*d, d->path);
    }
    if (auto* f = std::get_if<msg::Format_On_Save>(&m)) {
        Win* w = win_find(s, f->w);
        if (!w) return {};
        w->format_on_save = !w->format_on_save;
        return save_later(*w);
    }
    if (auto* a = std::get_if<msg::Collection_Ask>(&m)) {
        Win* w = win_find(s, a->w);
        if (!w || w->ols.missing_collection.empty()) return {};
        return veska::open_files<Msg>(veska::handler_fn(collection_chosen_msg),
                                      std::format("Where is the \u201c{}\u201d collection?", w->ols.missing_collection),
                                      false, true, {}, w->folder, {}, std::uint64_t(w->id));
    }
    if (auto* c = std::get_if<msg::Collection_Chosen>(&m)) {
        Win* w = win_find(s, c->w);
        // A cancelled choice leaves missing_collection in place, so the question stays open.
        if (!w || c->path.empty() || w->ols.missing_collection.empty()) return {};
        w->ols.collections.push_back({std::move(w->ols.missing_collection), c->path});
        // A moved-from string has no certain content, and the recheck below returns at once unless
        // this one is empty.
        w->ols.missing_collection.clear();
        ols_stop(*w);  // the next start tells the server of the new list
        ols_collections_recheck(*w);
        return save_later(*w);
    }
    if (auto* n = std::get_if<msg::Collection_Not_Now>(&m)) {
        Win* w = win_find(s, n->w);
        if (!w || w->ols.missing_collection.empty()) return {};
        // Kept so that the same import isn't asked about again. The server's list is unchanged, so
        // it needn't restart.
        w->ols.declined_collections.push_back(std::move(w->ols.missing_collection));
        w->ols.missing_collection.clear();
        ols_collections_recheck(*w);
        return {};
    }
    if (auto* a = std::get_if<msg::Complete_Asked>(&m)) {
        Doc* d = doc_find(s, a->id);
        Win* w = d ? win_find(s, d->win) : nullptr;
        if (!d || !w) return {};
        // The number of the editor's question, copied to completions_gen with the answer. The
        // prefix is kept too, since ranking happens only when the items arrive.
        d->completion_asked = a->gen;
        d->completion_prefix = std::move(a->prefix);
        Win_Ols& o = w->ols;
        if (is_web(d->lang)) {
            web_complete_answer(s, *d, a->caret, d->completion_prefix, a->gen);
        } else if (d->lang == Lang::Odin && o.state == Ols_State::Ready && o.docs.contains(d->id)) {
            ols_flush(*w, *d);
            std::string_view line;
            if (a->caret.block >= 0 && a->caret.block < std::int64_t(d->text.blocks.size()))
                line = d->text.blocks[std::size_t(a->caret.block)].text;
            const int col = codecore::lsp_col_utf16(line, std::size_t(std::max<std::int64_t>(a->caret.off, 0)));
            // Replaces the request before it, so if the user types on, only the items for the
            // latest position are shown.
            d->completion_request = codecore::lsp_request(o.client, "textDocument/completion",
                                                          codecore::lsp_at(d->path, int(a->caret.block), col), int(d->id));
        } else {
            d->completions.clear();  // an empty answer at once
            d->completions_gen = a->gen;
        }
        return {};
    }
    if (auto* c = std::get_if<msg::Ols_Completion>(&m)) {
        Doc* d = doc_find(s, c->doc);
        if (!d || c->req == 0 || d->completion_request != c->req) return {};
        d->completion_request = 0;
        codecore::lsp_rank(c->items, d->completion_prefix);
        d->completions.clear();
        d->completions.reserve(c->items.size());
        for (codecore::Lsp_Item& it : c->items)
            d->completions.push_back(veska::Completion{std::move(it.label), std::move(it.insert), std::move(it.detail),
                                                       completion_kind(it.kind)});
        d->completions_gen = d->completion_asked;
        return {};
    }
    if (auto* d = std::get_if<msg::Ols_Diags>(&m)) {
        Win* w = current(s, d->w, d->gen);
        if (!w || d->path.empty()) return {};
        // An empty list means the file's problems are solved. Erasing the entry keeps the map to
        // files that have some, open or not.
        if (d->diags.empty()) w->ols.diags.erase(d->path);
        else w->ols.diags[d->path] = std::move(d->diags);
        return {};
    }
    return {};
}

}  // namespace veska_code
