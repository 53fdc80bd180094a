// The Table and TableCell interfaces: a table's rows and columns, its cells by row and
// column, its column headers and selected rows, and each cell's place in its table. Cells
// span one row and one column; a table has no row headers, caption or summary, and its
// selection is changed by the keys and the pointer, not through these interfaces.
#include <algorithm>

#include "sys/atspi/atspi.hpp"

namespace atspi {

namespace {

using Reply = std::vector<dbus::Value>;

// A missing or mistyped argument becomes -1, which is no row, column or index, so the range tests
// below turn it into "not there" and do not mistake it for the first row.
std::int32_t int_arg(const dbus::Message& m, std::size_t i) {
    const auto* v = i < m.body.size() ? dbus::as<std::int32_t>(m.body[i]) : nullptr;
    return v ? *v : -1;
}

// The bounds are checked before the callback runs, so the provider is asked about rows from 0 to
// table_rows - 1 and columns from 0 to table_columns - 1. Outside the table, without a callback or
// when the provider refuses, the result is nullopt.
std::optional<std::uint64_t> cell_at(const Bridge& b, std::uint64_t table, const Node_Info& n, std::int32_t row,
                                     std::int32_t column) {
    std::uint64_t out = 0;
    if (row < 0 || column < 0 || row >= n.table_rows || column >= n.table_columns) return std::nullopt;
    if (!b.cell_at || !b.cell_at(b.user_data, table, row, column, out)) return std::nullopt;
    return out;
}

// Here just the lower bound is tested; whether a high column number has a header is for the
// provider to say.
std::optional<std::uint64_t> column_header(const Bridge& b, std::uint64_t table, std::int32_t column) {
    std::uint64_t out = 0;
    if (column < 0 || !b.column_header || !b.column_header(b.user_data, table, column, out)) return std::nullopt;
    return out;
}

std::vector<int> selected_rows(const Bridge& b, std::uint64_t table) {
    return b.selected_rows ? b.selected_rows(b.user_data, table) : std::vector<int>();
}

bool row_selected(const Bridge& b, std::uint64_t table, std::int32_t row) {
    // A missing argument arrives as -1 and is answered false without asking the provider.
    // Otherwise the whole list is fetched for each question.
    return row >= 0 && std::ranges::contains(selected_rows(b, table), row);
}

dbus::Value ref_or_null(const Bridge& b, std::optional<std::uint64_t> id) {
    return id ? ref(b, *id) : null_ref(b);
}

// The row and column of a cell's index; nothing outside the table.
std::optional<std::pair<std::int32_t, std::int32_t>> place_of_index(const Node_Info& n, std::int32_t index) {
    // Cells are numbered row by row. With 4 rows of 3 columns, index 7 is row 2, column 1, and
    // index 12 gives row 4, which is past the end. The column test has to come before the
    // division, or an empty table would divide by zero.
    if (index < 0 || n.table_columns <= 0 || index / n.table_columns >= n.table_rows) return std::nullopt;
    return std::pair{index / n.table_columns, index % n.table_columns};
}

}  // namespace

// nullopt for an object that is no table makes on_call report the call as not handled, the same as
// for an unknown member.
std::optional<std::vector<dbus::Value>> table_iface(const Bridge& b, const dbus::Message& m, std::uint64_t id) {
    const Node_Info n = node_of(b, id);
    if (!n.has_table) return std::nullopt;
    const std::string_view member = m.member;
    // Read once for all members, so their meaning varies: `a` is a row, a column or a cell index
    // depending on the method, and `c` is a column where a second argument is used.
    const std::int32_t a = int_arg(m, 0), c = int_arg(m, 1);
    if (member == "GetAccessibleAt") return Reply{ref_or_null(b, cell_at(b, id, n, a, c))};
    if (member == "GetIndexAt") {
        const bool inside = a >= 0 && c >= 0 && a < n.table_rows && c < n.table_columns;
        // The inverse of place_of_index: row 2, column 1 of 3 columns is 2 * 3 + 1 = 7. The
        // product is taken in 64 bits because 50000 rows of 50000 columns would pass the 32-bit
        // limit; an index too large for the reply's int32 is answered as -1, like a place outside
        // the table.
        const std::int64_t index = inside ? std::int64_t{a} * n.table_columns + c : -1;
        return Reply{std::int32_t(index <= INT32_MAX ? index : -1)};
    }
    if (member == "GetRowAtIndex" || member == "GetColumnAtIndex") {
        auto place = place_of_index(n, a);
        if (!place) return Reply{std::int32_t{-1}};
        return Reply{member == "GetRowAtIndex" ? place->first : place->second};
    }
    if (member == "GetRowColumnExtentsAtIndex") {
        auto place = place_of_index(n, a);
        // The miss has the same six values, of the same types, as the hit below, so the reply's
        // signature does not depend on the index. The order is found, row, column, row extent,
        // column extent, selected.
        if (!place) return Reply{false, std::int32_t{-1}, std::int32_t{-1}, std::int32_t{0}, std::int32_t{0}, false};
        return Reply{
            true, place->first, place->second, std::int32_t{1}, std::int32_t{1}, row_selected(b, id, place->first)};
    }
    // Since a cell spans a single row and column, the extent is 1 where the provider has a cell
    // and 0 where it has none.
    if (member == "GetRowExtentAt" || member == "GetColumnExtentAt")
        return Reply{std::int32_t{cell_at(b, id, n, a, c) ? 1 : 0}};
    if (member == "GetRowDescription") return Reply{std::string()};
    if (member == "GetColumnDescription") {
        auto header = column_header(b, id, a);
        // A column is described by the name of its header object; without a header the description
        // is empty.
        return Reply{header ? node_of(b, *header).name : std::string()};
    }
    if (member == "GetRowHeader") return Reply{null_ref(b)};
    if (member == "GetColumnHeader") return Reply{ref_or_null(b, column_header(b, id, a))};
    if (member == "GetSelectedRows") {
        // The element type is given up front so that a table with nothing selected still replies
        // with a well-formed empty array of int32.
        dbus::Array rows{.sig = "i"};
        for (int r : selected_rows(b, id)) rows.items.push_back(std::int32_t{r});
        return Reply{std::move(rows)};
    }
    if (member == "GetSelectedColumns") return Reply{dbus::Array{.sig = "i"}};
    if (member == "IsRowSelected") return Reply{row_selected(b, id, a)};
    // Selection goes by whole rows, so a cell is selected when it exists and its row is selected.
    // Without the first test, a column outside the table would count as selected in a selected
    // row.
    if (member == "IsSelected") return Reply{cell_at(b, id, n, a, c) && row_selected(b, id, a)};
    // These get an ordinary false and not an unhandled call: selections here consist of rows, so
    // no column is ever selected, and the four changing methods report that nothing was done.
    if (member == "IsColumnSelected" || member == "AddRowSelection" || member == "AddColumnSelection" ||
        member == "RemoveRowSelection" || member == "RemoveColumnSelection")
        return Reply{false};
    return std::nullopt;
}

std::optional<std::vector<dbus::Value>> table_cell_iface(const Bridge& b, const dbus::Message& m, std::uint64_t id) {
    const Node_Info n = node_of(b, id);
    if (!n.has_table_cell) return std::nullopt;
    if (m.member == "GetRowHeaderCells") return Reply{dbus::Array{.sig = "(so)"}};
    if (m.member == "GetColumnHeaderCells") {
        dbus::Array headers{.sig = "(so)"};
        // The header belongs to the table, so the lookup uses the table and column recorded in the
        // cell's node, not the cell's own id. A column without a header leaves the array empty.
        if (auto header = column_header(b, n.cell_table, n.cell_column)) headers.items.push_back(ref(b, *header));
        return Reply{std::move(headers)};
    }
    if (m.member == "GetRowColumnSpan")
        return Reply{std::int32_t{n.cell_row}, std::int32_t{n.cell_column}, std::int32_t{1}, std::int32_t{1}};
    return std::nullopt;
}

// Both the interface name and the node's own flag must agree; a table asked for TableCell
// properties falls through to nullopt, which Get reports as an unknown property.
std::optional<dbus::Value> table_property(const Bridge& b, std::uint64_t id, std::string_view interface,
                                          std::string_view name) {
    const Node_Info n = node_of(b, id);
    if (interface == "org.a11y.atspi.Table" && n.has_table) {
        if (name == "NRows") return dbus::Value(std::int32_t{n.table_rows});
        if (name == "NColumns") return dbus::Value(std::int32_t{n.table_columns});
        if (name == "Caption" || name == "Summary") return null_ref(b);
        // Counted from the provider's list at each read, so it agrees with what GetSelectedRows
        // would return at that moment.
        if (name == "NSelectedRows") return dbus::Value(std::int32_t(selected_rows(b, id).size()));
        if (name == "NSelectedColumns") return dbus::Value(std::int32_t{0});
    }
    if (interface == "org.a11y.atspi.TableCell" && n.has_table_cell) {
        if (name == "ColumnSpan" || name == "RowSpan") return dbus::Value(std::int32_t{1});
        if (name == "Position") return dbus::Struct{{std::int32_t{n.cell_row}, std::int32_t{n.cell_column}}};
        if (name == "Table") return ref(b, n.cell_table);
    }
    return std::nullopt;
}

}  // namespace atspi
