// The editor's end of a language server: the process with its two pipes, a writer thread
// that frames JSON-RPC messages onto the server's input, the table of requests waiting for
// an answer, the reader that splits the server's output into messages and turns the ones
// the editor uses into records; positions, URIs and text edits converted between the
// editor (lines and byte columns) and the protocol (lines and UTF-16 columns); completion
// items ranked against the typed word.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace codecore {

// ---- positions, URIs and edits (lsp_pos.cpp); pure, any thread ----

struct Lsp_Pos {
    int line = 0;  // from 0
    int ch = 0;    // UTF-16 code units from the line's start
    bool operator==(const Lsp_Pos&) const = default;
};
struct Lsp_Range {
    Lsp_Pos from, to;  // `to` exclusive
    bool operator==(const Lsp_Range&) const = default;
};
struct Lsp_Location {
    std::string path;
    Lsp_Range range;
    bool operator==(const Lsp_Location&) const = default;
};
struct Lsp_Edit {
    Lsp_Range range;
    std::string text;  // the replacement
};

// "file://" and the path, every byte but ASCII letters, digits and - . / _ ~ as %XX.
std::string lsp_uri(std::string_view path);
// The path of a local file URI (file:///p or file://localhost/p), percent-decoded; empty
// for any other URI.
std::string lsp_path(std::string_view uri);
// The UTF-16 column of byte offset `off` of a line: a code point above U+FFFF counts 2,
// any other code point 1, and each byte that starts no well-formed sequence 1. An offset
// inside a character counts the whole character.
int lsp_col_utf16(std::string_view line, std::size_t off);
// The byte offset in a line of UTF-16 column `ch`: the start of the first code point at
// which the units before it reach `ch`; the line's length when `ch` lies beyond it.
std::size_t lsp_byte_of(std::string_view line, int ch);
// The params of a position request: {"textDocument":{"uri":...},"position":{...}}.
std::string lsp_at(std::string_view path, int line, int ch);

// A position in the editor's document: line (block) and byte offset in it.
struct Doc_Pos {
    int block = 0;
    std::size_t off = 0;
    bool operator==(const Doc_Pos&) const = default;
};
// A server range as a document range for a mark or a selection. The line is held to the
// document's lines; an empty range is widened to the identifier at it, the one byte at it,
// or the byte before it at a line's end, so that it can be seen.
std::pair<Doc_Pos, Doc_Pos> lsp_mark_range(std::span<const std::string_view> lines, const Lsp_Range& r);
// The text with the edits applied. Edits are taken by their start, those with equal
// starts in the order given (two inserts at one place keep their order); an edit that
// overlaps one already applied, or ends before it starts, is left out.
std::string apply_edits(std::string_view text, std::span<const Lsp_Edit> edits);

// A library collection the server is told of: Odin imports "name:path/in/it".
struct Lsp_Collection {
    std::string name, path;
    bool operator==(const Lsp_Collection&) const = default;
};

// ---- the connection (lsp.cpp) ----

enum class Lsp_Severity : std::uint8_t { Error = 1, Warning = 2, Info = 3, Hint = 4 };

struct Lsp_Diag {
    Lsp_Range range;
    Lsp_Severity severity = Lsp_Severity::Error;
    std::string message;
};

// One completion item of the server.
struct Lsp_Item {
    std::string label;
    std::string insert;  // empty: insert the label
    std::string detail;
    int kind = 0;  // the protocol's completion item kind, 0 when absent
    std::string sort;  // the sort text, empty when absent
};

// A request waiting for its answer: its method (a name that lives for the whole program)
// and the caller's tag, given back with the answer.
struct Lsp_Ask {
    const char* method = "";
    int user = 0;
};

struct Lsp_Exit {
    int code = 0;         // the exit code, or 128 + the signal
    bool killed = false;  // it did not exit within 2 s of closing its output and was killed
};

// One running server. Made by `lsp_start`, freed by `lsp_destroy` once its reader has ended.
struct Lsp;

// Starts `executable` (no arguments) in `folder`, in a process group of its own that gets
// SIGTERM when the editor ends, its standard error appended to `log_path` (created 0600;
// with an empty path or one that cannot be opened, standard error goes nowhere), and the
// writer thread. The error is a text for the user.
std::expected<Lsp*, std::string> lsp_start(const std::string& executable, const std::string& folder,
                                           const std::string& log_path);
// Queues a request; its id (1, 2, ...) or 0 when the connection is closing or broken.
// Empty params are sent as null.
int lsp_request(Lsp* lsp, const char* method, std::string_view params, int user);
// Queues a notification; false when refused.
bool lsp_notify(Lsp* lsp, std::string_view method, std::string_view params);
// Frames one JSON body and queues it; false when refused.
bool lsp_enqueue(Lsp* lsp, std::string_view body);
// No further messages are taken; the writer writes what is queued, then closes the
// server's input.
void lsp_close(Lsp* lsp);
// Takes the request `id` out of the waiting table; nullopt when it is not there.
std::optional<Lsp_Ask> lsp_take(Lsp* lsp, std::int64_t id);
// How many requests wait for an answer.
std::size_t lsp_waiting(Lsp* lsp);
// A write to the server failed.
bool lsp_broken(Lsp* lsp);
int lsp_pid(const Lsp* lsp);
// The read end of the server's output (the reader's alone).
int lsp_output(const Lsp* lsp);
// Closes, joins the writer and frees. Only after the reader has ended.
void lsp_destroy(Lsp* lsp);

// ---- reading the server (lsp_read.cpp) ----

// What the editor hears from the server, one record per message it uses.
struct Lsp_Ready {
    std::string error;  // the answer to "initialize"; empty on success
};
struct Lsp_Diags {
    std::string path;  // empty when the URI was not a local file
    std::vector<Lsp_Diag> diags;  // by the start of their range, the server's order among equals
};
struct Lsp_Definition {
    int req = 0;
    std::vector<Lsp_Location> locs;
};
struct Lsp_Formatted {
    int req = 0;
    int doc = 0;  // the request's tag
    std::vector<Lsp_Edit> edits;
    std::string error;
};
struct Lsp_Completion {
    int req = 0;
    int doc = 0;
    std::vector<Lsp_Item> items;  // by sort key (sort text, else label), the server's order among equals
};
using Lsp_Heard = std::variant<Lsp_Ready, Lsp_Diags, Lsp_Definition, Lsp_Formatted, Lsp_Completion>;

inline constexpr std::size_t LSP_MAX_BODY = 64u << 20;   // 67,108,864 bytes
inline constexpr std::size_t LSP_MAX_HEADER = 8192;       // a header block at most
inline constexpr std::size_t LSP_MAX_NESTING = 512;       // arrays and objects in one another

// Splits a byte stream into message bodies by their Content-Length headers.
struct Lsp_Framer {
    std::string buf;
    std::size_t used = 0;  // bytes at the front of `buf` already consumed
};
enum class Frame_Error : std::uint8_t {
    None,
    No_Length,      // a header block without Content-Length
    Bad_Length,     // not a number, negative or above LSP_MAX_BODY
    Header_Too_Long,
};
// Appends `chunk` and calls `body` for every complete message in order. An error is final.
Frame_Error lsp_frame(Lsp_Framer& f, std::string_view chunk, const std::function<void(std::string_view)>& body);

// One message body handled: a server request is answered with a null result through
// `lsp` (its id echoed), an answer is matched to its waiting request and taken out of the
// table. What the editor uses comes back. Bodies that are not JSON objects, or nest deeper
// than LSP_MAX_NESTING, are passed over.
std::optional<Lsp_Heard> lsp_handle(Lsp* lsp, std::string_view body);

// Reads the server's output until it ends, a read fails or the framing breaks, calling
// `heard` for each record; then waits at most 2 s for the process to exit (else kills it)
// and reaps it. Runs on a thread of its own; `lsp_destroy` may follow.
Lsp_Exit lsp_read(Lsp* lsp, const std::function<void(Lsp_Heard&&)>& heard);

// ---- completion ranking (lsp_rank.cpp) ----

// Keeps the items whose label matches `prefix`, best first: starting with it as typed,
// starting with it ignoring case, holding it ignoring case, holding its characters in
// order; in each band those starting with "_" (when the prefix does not) after the
// others; the given order within each.
void lsp_rank(std::vector<Lsp_Item>& items, std::string_view prefix);

}  // namespace codecore
