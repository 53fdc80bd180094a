// The web platform's names the code editor knows without asking any program: HTML elements
// and attributes, CSS properties with their keyword values, at-rules, pseudo-classes and
// functions, DOM interfaces with their parents and members, and JavaScript's built-in
// globals. Parsed once from a table compiled into the program (web_tables.txt, written by
// tools/web_tables/gen.mjs); every string is a view into that text. Read-only after the
// first call: any thread.
#pragma once

#include <string_view>
#include <unordered_map>
#include <vector>

namespace codecore {

using Web_Name_List = std::vector<std::string_view>;

struct Web_Iface {
    std::string_view parent;  // empty when the interface has none
    Web_Name_List members;        // its own members, not inherited ones
};

struct Web_Tables {
    std::unordered_map<std::string_view, Web_Name_List> elements;  // element → its own attributes
    Web_Name_List element_names;                                   // in table order
    Web_Name_List global_attrs;
    Web_Name_List event_attrs;
    std::unordered_map<std::string_view, Web_Name_List> props;  // property → keyword values
    Web_Name_List prop_names;                                   // in table order
    Web_Name_List at_rules;
    Web_Name_List pseudos;
    Web_Name_List functions;
    std::unordered_map<std::string_view, Web_Iface> ifaces;
    std::unordered_map<std::string_view, Web_Name_List> js_globals;  // global → its members
    Web_Name_List js_global_names;
};

// The embedded table, parsed on the first call.
const Web_Tables& web_tables();

// The embedded text itself.
std::string_view web_tables_text();

// Parses a table text into `tables`; the views point into `text`, which must outlive them.
// Comment lines, lines of fewer than three fields, unknown kinds and interface rows of
// other than four fields are skipped.
void parse_web_tables(std::string_view text, Web_Tables& tables);

}  // namespace codecore
