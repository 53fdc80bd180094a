/*
 * Parses a tab-separated table built into the program into name lists for lookup. web_tables does
 * this once, on first use, and then hands out the same tables. The fields are views into the
 * embedded text, which lives as long as the program.
 */
#include "apps/codecore/web_tables.hpp"

#include <mutex>

namespace codecore {
namespace {

const char web_table_text[] = {
#embed "web_tables.txt"
    , '\0'};

// Keeps empty fields and gives at least one: an empty input gives one empty string, which is why
// list_of tests for empty first.
std::vector<std::string_view> split(std::string_view s, char at) {
    std::vector<std::string_view> out;
    for (std::size_t from = 0;;) {
        const std::size_t e = s.find(at, from);
        if (e == std::string_view::npos) { out.push_back(s.substr(from)); return out; }
        out.push_back(s.substr(from, e - from));
        from = e + 1;
    }
}

Web_Name_List list_of(std::string_view field) {
    if (field.empty()) return {};
    return split(field, ' ');
}

}  // namespace

// The split fields point into `text`, so it must outlive `t`. Lines with fewer than three fields
// or a kind that is not one byte are skipped.
void parse_web_tables(std::string_view text, Web_Tables& t) {
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        const std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        if (line.empty() || line.front() == '#') continue;
        const std::vector<std::string_view> f = split(line, '\t');
        if (f.size() < 3 || f[0].size() != 1) continue;
        Web_Name_List list = list_of(f.back());
        switch (f[0][0]) {
        case 'E': t.elements[f[1]] = std::move(list); t.element_names.push_back(f[1]); break;
        case 'G': t.global_attrs = std::move(list); break;
        case 'O': t.event_attrs = std::move(list); break;
        case 'A': t.at_rules = std::move(list); break;
        case 'C': t.pseudos = std::move(list); break;
        case 'F': t.functions = std::move(list); break;
        case 'P': t.props[f[1]] = std::move(list); t.prop_names.push_back(f[1]); break;
        case 'I':
            if (f.size() == 4)
                t.ifaces[f[1]] = {f[2] == "-" ? std::string_view() : f[2], std::move(list)};
            break;
        case 'J': t.js_globals[f[1]] = std::move(list); t.js_global_names.push_back(f[1]); break;
        default: break;
        }
    }
}

// Leaves out the zero byte added after the embedded bytes.
std::string_view web_tables_text() { return {web_table_text, sizeof web_table_text - 1}; }

const Web_Tables& web_tables() {
    static std::once_flag once;
    static Web_Tables tables;
    // Threads that arrive during the first parse wait for it to finish.
    std::call_once(once, [] { parse_web_tables(web_tables_text(), tables); });
    return tables;
}

}  // namespace codecore
