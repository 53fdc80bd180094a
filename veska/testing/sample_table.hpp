// The sample's table for frame tests and benchmarks: 10,000 rows of a name, a size in
// tabular figures and a kind, in three columns.
#pragma once

#include <cstdint>
#include <cstdio>

#include "veska/views/table.hpp"

namespace vt {

using namespace veska;

inline constexpr std::int64_t sample_table_rows = 10'000;

// Builds the table, its visible rows and closes it; returns the rows built.
inline List_Range sample_table(Ui& ui, Selection& selection, float row_height) {
    static const Column columns[] = {
        {.title = "Name"},
        {.title = "Size", .width = 120, .numeric = true},
        {.title = "Kind", .width = 160},
    };
    List_Range range = table(ui, {.columns = columns,
                                  .count = sample_table_rows,
                                  .selection = &selection,
                                  .row_height = row_height,
                                  .flex = 1,
                                  .label = "Rows"});
    char buf[32];
    for (std::int64_t i = range.first; i < range.last; ++i) {
        table_row(ui, i);
        int n = std::snprintf(buf, sizeof buf, "Row %lld", static_cast<long long>(i + 1));
        cell_text(ui, {buf, std::size_t(n)});
        n = std::snprintf(buf, sizeof buf, "%lld kB", static_cast<long long>((i * 37) % 977 + 1));
        cell_text(ui, {buf, std::size_t(n)}, {.muted = true, .tabular = true});
        cell_text(ui, i % 3 == 0 ? "Folder" : "Text");
        end(ui);
    }
    end(ui);
    return range;
}

}  // namespace vt
