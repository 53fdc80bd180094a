// The three tables the settings window, its search, its command line and the search
// index for the shell's launcher are built from: the panes (with their sidebar groups),
// the page names that stand for a pane and a row, and every searchable settings row.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "veska/paint/icon.hpp"

namespace veska_settings {

// The order of the panes table and of every per-pane switch (not the sidebar's).
enum class Pane : std::uint8_t {
    Appearance,
    Panels,
    Accessibility,
    Displays,
    Windows,
    Shortcuts,
    Notifications,
    Sound,
    Dictation,
    Network,
    Devices,
    Power,
    Apps,
    Privacy,
    Accounts,
    System,
    Updates,
    Snapshots,
    Backups,
    Advanced,
    Recording,
};
inline constexpr std::size_t pane_count = 21;

struct Pane_Info {
    std::string_view title, page, group;
    veska::Icon icon;
    std::string_view blurb;
};
extern const std::array<Pane_Info, pane_count> PANES;
// The sidebar's groups, in sidebar order.
extern const std::array<std::string_view, 4> PANE_GROUPS;

inline const Pane_Info& pane_info(Pane p) {
    return PANES[static_cast<std::size_t>(p)];
}

// One searchable row: its pane, the title of its section, its own label, the hidden words a
// user might type for it (most important first) and its id, which is also the key of the
// row's box in the pane and the target that a search result or `--row` highlights.
struct Setting_Row {
    Pane pane;
    std::string_view section, label, keywords;
    int row;
};
inline constexpr std::size_t setting_row_count = 203;
extern const std::array<Setting_Row, setting_row_count> SETTING_ROWS;

// The range each pane's row ids lie in (both ends included); {0, 0} for a pane with none.
struct Row_Range {
    int first = 0, last = 0;
};
Row_Range pane_row_range(Pane p);

// Other page names of `--page`: a pane and the row to point at (0: its top).
struct Page_Alias {
    std::string_view name;
    Pane pane;
    int row;
};
extern const std::array<Page_Alias, 31> PAGE_ALIASES;

}  // namespace veska_settings
