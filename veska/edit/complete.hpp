// Word completion in text areas: the candidates, where they come from (the application's
// completer, the built-in one, or answers to requests sent to the application), their
// ranking, the popup under the caret and the keys and clicks that choose from it.
#pragma once

#include <cstdint>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "veska/edit/code_tokens.hpp"
#include "veska/rich/document.hpp"
#include "veska/input/keys.hpp"
#include "veska/run/handler.hpp"
#include "veska/tree/tree.hpp"

namespace veska {

struct Text_Area_State;

struct Completion {
    std::string label;   // shown and matched; inserted when `insert` is empty
    std::string insert;  // the text accepting inserts
    std::string detail;  // shown at the row's right end
    Token_Kind kind = Token_Kind::Plain;
};

// Appends the candidates for `prefix` at `at` to `out`; `lang` is the code language (null
// outside code mode).
using Completer = void (*)(const Document& doc, Pos at, std::string_view prefix, const Language* lang,
                           std::vector<Completion>& out);

// A request for candidates sent to the application; its answer quotes `gen`.
struct Complete_Ask {
    Pos caret, from;
    std::string prefix;
    bool by_key = false;
    char32_t trigger = 0;  // the character that opened the popup, 0 when none
    std::int64_t gen = 0;
};

struct Complete_State {
    Completer completer = nullptr;
    char32_t trigger = 0;  // completion starts after this character; the query follows it
    std::string open_on;   // characters that open the popup at the caret when typed
    bool open = false;
    std::vector<Completion> answer;    // the candidates last taken, in the order received
    std::vector<std::uint32_t> items;  // the rows shown: indices into `answer`
    std::int64_t sel = 0;
    Pos from;             // where the completed text starts
    bool forced = false;  // opened by a key or an opening character: short queries stay open
    std::int64_t gen = 0, answer_gen = 0, from_gen = 0;
    bool waiting = false;  // a request is out
};

// Row i of the popup.
const Completion& complete_item(const Complete_State& c, std::size_t i);
// Bytes that make up words: ASCII letters and digits, "_" and every byte from 0x80.
bool complete_word_byte(unsigned char c);

// The text being completed, from `from` (after the trigger) to the caret; false when the
// caret left `from`'s block or stands before it.
bool complete_query(const Text_Area_State& s, std::string_view& query);
void complete_items_clear(Complete_State& c);
// Copies the candidates with a label into `answer` (emptied first).
void complete_take(Complete_State& c, std::span<const Completion> list);
void complete_close(Ui& ui, Text_Area_State& s);
void complete_move(Ui& ui, Text_Area_State& s, std::int64_t d);
// Ranks `answer` against the query into `items`: exact prefix, prefix ignoring case,
// inner match, letters in order.
void complete_filter(Ui& ui, Text_Area_State& s, std::string_view query);
void complete_open(Ui& ui, Node n, Text_Area_State& s, Pos from, bool by_key, char32_t opened_by);
// After text was typed into the area: opens, refreshes or closes the popup.
void complete_after_type(Ui& ui, Node n, Text_Area_State& s, std::string_view typed);
void complete_accept(Ui& ui, Node n, Text_Area_State& s, std::int64_t i);
// A click on a popup row; false when the node is none.
bool complete_click(Ui& ui, Node row);
// The popup's keys in the area's key handler: true when the key was used here.
bool complete_key(Ui& ui, Node n, Text_Area_State& s, Key key, Mods mods);
// The language's keywords, types and constants, then the words of the document near
// the caret, that start with `prefix`.
void default_completer(const Document& doc, Pos at, std::string_view prefix, const Language* lang,
                       std::vector<Completion>& out);

// Turns completion on for an editor (a text area or an editor control tied to one):
// its completer, trigger, request handler (empty: synchronous) and opening characters.
void editor_complete(Ui& ui, Node n, Completer completer, char32_t trigger, const Handler<Complete_Ask>& on_ask,
                     std::string_view open_on);
// The application's answer to request `gen` of the area `n`.
void editor_completions(Ui& ui, Node n, std::span<const Completion> list, std::int64_t gen);
// Builds the popup under the caret while it is open.
void complete_build(Ui& ui, Node area, Text_Area_State& s, std::source_location loc = std::source_location::current());
// After a batch of events: popups of areas that lost the focus close.
void complete_after_events(Ui& ui);

}  // namespace veska
