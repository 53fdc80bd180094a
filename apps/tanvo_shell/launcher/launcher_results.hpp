// The launcher's hit list: what a query finds, in ranked groups (calculator, applications,
// settings, files, windows, system actions, emoji, web search), or the recent and all apps
// of an empty query, or the two rows of a pending confirmation.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "apps/launchsearch/emoji.hpp"
#include "apps/launchsearch/search.hpp"
#include "veska/paint/icon_names.hpp"
#include "veska/run/desktop_lists.hpp"

namespace tanvo_shell {

struct State;
struct App_Db;

using launchsearch::Power_Action;

enum class Hit_Kind : std::uint8_t { Calc, App, File, Window, Setting, System, Confirm, Cancel, Emoji, Web, Command };

struct Hit {
    Hit_Kind kind{};
    std::string group, title, detail;
    veska::Icon icon = veska::Icon::None;
    std::string theme_icon, glyph;
    std::string value;         // what Enter acts on: the text to copy, path, command line or query
    int index = 0;             // App: the app's position; System, Confirm: the system entry's row
    std::uint64_t window = 0;  // Window: the toplevel's id
};

using launchsearch::Emoji_Row;
using launchsearch::emoji_table;

std::vector<Hit> launcher_results(const State& s, std::span<const veska::Toplevel_Info> windows);

// The positions of the table's apps in the order of their lower-cased names.
std::vector<int> launcher_apps_by_name(const App_Db* db);
// The glyph of a file by its kind or its extension.
veska::Icon launcher_file_icon(std::string_view name, bool dir);
veska::Icon action_icon(Power_Action a);

}  // namespace tanvo_shell
