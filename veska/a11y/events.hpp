// What readers are told of changes. Once a turn the accessibility step compares what it
// sees with what it saw before: the active window, the focus, and the focused object in
// full (states, active item, selection, name, description, value, text, caret); it
// announces live regions; every signal goes out through `a11y_say`.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "veska/a11y/objects.hpp"

namespace veska {

struct Said_Focus {
    std::uint64_t id = 0;
};
struct Said_Flag {
    std::uint64_t id = 0;
    A11y_Flag flag{};
    bool on = false;
};
struct Said_Window {
    std::uint64_t id = 0;
    bool active = false;
    std::string title;
};
struct Said_Name {
    std::uint64_t id = 0;
    std::string name;
};
struct Said_Describe {
    std::uint64_t id = 0;
    std::string describe;
};
struct Said_Value {
    std::uint64_t id = 0;
    double value = 0;
};
struct Said_Caret {
    std::uint64_t id = 0;
    int at = 0;  // characters
};
struct Said_Text_Edit {
    std::uint64_t id = 0;
    bool inserted = false;
    int at = 0, count = 0;  // characters
    std::string text;
};
struct Said_Text_Selection {
    std::uint64_t id = 0;
};
struct Said_Active_Item {
    std::uint64_t id = 0, child = 0;
    int index = 0;
};
struct Said_Selection {
    std::uint64_t id = 0;
};
struct Said_Children {
    std::uint64_t id = 0;
    bool added = false;
    int index = 0;
    std::uint64_t child = 0;
};
using A11y_Said =
    std::variant<Said_Focus, Said_Flag, Said_Window, Said_Name, Said_Describe, Said_Value, Said_Caret, Said_Text_Edit,
                 Said_Text_Selection, Said_Active_Item, Said_Selection, Said_Children, Said_Announce>;

// The flags whose changes are reported by a state change: busy, checked, collapsed,
// enabled, expanded, indeterminate, invalid entry, pressed, read-only, required,
// selected and sensitive.
std::uint32_t a11y_reported_flags();

// Emits the signal (two for the focus) of one record; kept in the books' `said` list too
// while a test holds one there.
void a11y_say(const A11y_Said& said);
// Announcements go out at least this far apart, the later ones waiting in order: a reader
// drops an event of the kind it has just had from the same program within a tenth of a
// second (Orca), measured as it takes them in, so the spacing leaves it room to be late.
inline constexpr double a11y_announce_spacing_ms = 250;

// The turn's comparison at the loop's time `now_ms`; nothing while the bridge is not
// registered.
void a11y_events(double now_ms);
// When the first announcement waiting is due on the loop's clock; a negative number when
// none waits.
double a11y_announce_due();
// For tests: every record said is also appended to `log` (null: none kept).
void a11y_listen(std::vector<A11y_Said>* log);

// The version of the document behind a node's text, plus one; 0 when there is none.
std::uint64_t a11y_text_version(Ui& ui, Node n);
// Whether a selection model stands behind the node (a table, an icon view), and its version.
std::pair<bool, std::uint64_t> a11y_selection_version(Ui& ui, Node n);
// Characters (code points) of `text` before byte `off`; −1 for a negative offset.
int a11y_chars_before(std::string_view text, std::int64_t off);

}  // namespace veska
