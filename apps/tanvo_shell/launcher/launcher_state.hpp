// The launcher's part of the shell state: whether and where it is open, the search, the
// selection and confirmation, its settings from launcher.conf, its indexes, and the start
// menu's sub-states. Only the loop thread touches it; the index jobs hand their records
// over whole.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "apps/launchsearch/recent.hpp"
#include "veska/edit/text_edit.hpp"

namespace launchsearch {
struct File_Index;
struct Settings_Index;
}  // namespace launchsearch

namespace tanvo_shell {

enum class Launcher_Mode : std::uint8_t { Spotlight, Start_Menu };
enum class Search_Engine : std::uint8_t { DuckDuckGo, Google, Brave, Kagi, Custom };

// A file index older than this is rebuilt when the launcher closes.
inline constexpr std::int64_t files_stale_ns = 300'000'000'000;
// The first wait before a failed settings index is asked for again; it doubles up to the
// most.
inline constexpr std::int64_t settings_retry_first_ns = 30'000'000'000, settings_retry_most_ns = 1'800'000'000'000;

struct Launcher_State {
    bool shown = false;
    int opens = 0;       // openings so far, mixed into the keys of what each opening builds
    std::string output;  // the screen it was opened for; "" when none is known
    veska::Text text;    // the search box's text
    std::string query;   // the query as the search box last reported it
    int sel = 0;         // the selected hit
    int scrolled = -1;   // the hit last scrolled into view or rested on; -1 none
    int confirm = -1;    // the row of launchsearch::system_entries awaiting confirmation; -1 none

    // launcher.conf
    std::string conf_path;
    Launcher_Mode mode = Launcher_Mode::Spotlight;
    bool web_search = true;
    Search_Engine engine = Search_Engine::DuckDuckGo;
    std::string search_url;
    std::vector<std::string> folders, pins, recent;  // recent: desktop ids, newest first
    bool pins_set = false;                           // the pins key was read or written

    std::shared_ptr<const launchsearch::File_Index> files;
    std::int64_t files_at = 0;  // monotonic ns when `files` came
    bool files_busy = false;
    std::shared_ptr<const launchsearch::Settings_Index> settings;
    bool settings_busy = false;
    int settings_failures = 0;           // failed runs in a row of the program held
    std::int64_t settings_retry_at = 0;  // monotonic ns before which a failed one is not run again

    std::uint64_t surface = 0;  // the bar surface whose button holds the start menu; 0 the spotlight form
    int app_menu = -1;          // the app whose context menu is open; -1 none
    std::uint64_t app_menu_row = 0;
    int app_menu_gen = 0;
    bool show_all = false, power_menu = false;
    std::vector<launchsearch::Recent_File> start_recent;
};

}  // namespace tanvo_shell
