// The Privacy pane. What the machine remembers (the clipboard, recent files and thumbnails)
// and what it lets others see (remote access).
//
// clipboard.conf holds the clipboard history's three settings; the shell's history reads
// it and keeps its entries, pins and pause mark in its store folder, whose entries only
// its store program (tanvo-clip-store) removes. privacy.conf holds how long thumbnails are
// kept and whether recent files are remembered; the file manager reads it too.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "apps/veska_settings/base.hpp"
#include "apps/veska_settings/panes/privacy/remote.hpp"

namespace veska_settings {

// The clipboard history's settings and what its store held at the last count.
struct Clip_State {
    bool loaded = false;  // clipboard.conf has been read
    bool on = true;
    int max_entries = 200;
    int forget_after_days = 0;  // 0: never
    bool paused = false;  // "Private for now"
    int kept = 0, pinned = 0;
    bool counted = false;  // kept, pinned and paused come from a count
    bool clear_ask = false;  // "Forget what's been copied?" is open
};

// Which list a clearing is about.
enum class Opened_List : std::uint8_t { None, Thumbnails, Recent_Files, Recent_Apps };

// privacy.conf's two choices and the counts of the three lists.
struct Opened_State {
    bool loaded = false;  // privacy.conf has been read
    int keep_days = 30;   // 0: until cleared
    bool remember = true;
    bool counted = false;  // the counts below come from a count
    std::int64_t thumb_bytes = 0;
    int thumbs = 0, recent = 0, apps = 0;
    Opened_List clear = Opened_List::None;  // the list the open question is about
};

struct Privacy_Pane {
    Clip_State clip;
    Opened_State opened;
    Remote_State remote;  // the "Letting others in" section
};

enum class Priv_Field : std::uint8_t { Clip_On, Clip_Max, Clip_Forget };

inline constexpr int CLIP_MAX[] = {50, 100, 200, 500};
inline constexpr int CLIP_FORGET[] = {0, 7, 30, 90};
inline constexpr int OPENED_KEEP[] = {1, 7, 30, 0};

struct Priv_Set {
    Priv_Field field{};
    int value = 0;  // Clip_On: 1 or 0; the others: the choice's index
};
struct Priv_Private {
    bool on = false;
};
struct Priv_Counted {
    int kept = 0, pinned = 0;
    bool paused = false;
};
struct Priv_Clear {
    bool ask = false;
};
struct Priv_Clear_Do {};
struct Priv_Changed {};  // clipboard.conf changed on disk
struct Opened_Counted {
    std::int64_t thumb_bytes = 0;
    int thumbs = 0;
    int recent = -1, apps = -1;  // −1: not counted this time
};
struct Opened_Keep {
    int index = 0;
};
struct Opened_Recent {
    bool on = false;
};
struct Opened_Clear {
    Opened_List list = Opened_List::None;
};
struct Opened_Clear_Do {
    Opened_List list = Opened_List::None;
};

// The pane's messages and the procedure each goes to.
// clang-format off
#define VESKA_SETTINGS_PRIVACY_MSGS(X) \
    X(Priv_Set, privacy_update) \
    X(Priv_Private, privacy_update) \
    X(Priv_Counted, privacy_update) \
    X(Priv_Clear, privacy_update) \
    X(Priv_Clear_Do, privacy_update) \
    X(Priv_Changed, privacy_update) \
    X(Opened_Counted, opened_update) \
    X(Opened_Keep, opened_update) \
    X(Opened_Recent, opened_update) \
    X(Opened_Clear, opened_update) \
    X(Opened_Clear_Do, opened_update)
// clang-format on

// Reads clipboard.conf: the defaults (on, 200 entries, never forget), then its keys.
void privacy_load(State& s);
// Reads privacy.conf's two choices.
void opened_load(State& s);
// The clipboard and recent-file counts, in jobs.
Cmd privacy_start(State& s);
Cmd privacy_update(State& s, Msg& m);
Cmd opened_update(State& s, Msg& m);
void privacy_view(State& s, veska::Ui& ui);
// Writes what still waits for its pause.
void privacy_flush(State& s);

// The jobs: the store's count, the pause and the clearing of the clipboard history; the
// count of the three lists, applying a keep or remember choice and clearing a list.
void clip_count_job(veska::Job& job);
void clip_private_job(veska::Job& job);
void clip_clear_job(veska::Job& job);
void opened_count(veska::Job& job);
void opened_keep_job(veska::Job& job);
void opened_remember_job(veska::Job& job);
void opened_clear_job(veska::Job& job);

// The clipboard store folder: XDG_DATA_HOME's (when absolute) or HOME's
// ".local/share", then "tanvo/clipboard" — where the shell keeps it.
std::string clip_store_dir();
// The id of one line of the store's index: the trimmed line up to its first TAB.
std::string_view clip_id_of(std::string_view line);
// The ids in the store's pins.
std::set<std::string, std::less<>> clip_pins(const std::string& dir);
struct Clip_Counts {
    int kept = 0, pinned = 0;
};
Clip_Counts clip_counts(const std::string& dir);
// What clearing the history would do, for the row and its question.
std::string clip_clear_line(const Clip_State& c);
// The descriptions of "Clear thumbnails" and "Clear recent files".
std::string thumbs_line(const Opened_State& o);
std::string recent_line(const Opened_State& o);
// gsettings' own switch for recent files, as a command line.
std::string gtk_recent_gsetting(bool on);
// The apps the start menu lists as started lately: launcher.conf's `recent` items.
int recent_apps_count(const std::string& launcher_conf);

}  // namespace veska_settings
