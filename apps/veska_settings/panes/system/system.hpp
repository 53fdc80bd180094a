// The System pane. The machine rather than the desktop: language, time, the weather place
// and what the machine is.
//
// The language, the time zone and network time are read from `localectl` and `timedatectl`
// and changed through them under `pkexec`. Entering the pane reads everything once; while it
// is shown, only the clock (with the zone and network time) is read again, one read at a
// time, the next a second after the last one came back.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "apps/veska_settings/base.hpp"
#include "veska/edit/text_edit.hpp"

namespace veska_settings {

struct About_Fact {
    std::string title, value;
    friend bool operator==(const About_Fact&, const About_Fact&) = default;
};

// What a read of the machine found, and the two chooser switches.
struct System {
    bool read = false;  // a whole read has arrived
    std::string language;
    std::vector<std::string> languages;
    std::string zone;
    std::vector<std::string> zones;
    bool ntp = false;
    std::string now;
    std::vector<About_Fact> about;
    bool picking_zone = false, picking_lang = false;
    int gen = 0;  // of the read loop
};

struct Wx_Hit {
    std::string label, lat, lon, place;
};

inline constexpr std::int64_t system_tick_ms = 1000;
inline constexpr std::size_t chooser_rows_max = 200;

struct System_Pane {
    System system;
    veska::Text sys_search_text;  // the filter of the open chooser
    bool sys_reading = false;     // a read of this generation is under way
    bool sys_whole_next = false;  // a change was made: the next read is a whole one
    // The weather place, read at start from weather.conf (or panel.conf).
    bool wx_on = false, wx_fahrenheit = false, wx_mph = false;
    std::string wx_lat, wx_long, wx_place;
    bool wx_read = false;
    bool wx_picking = false;
    veska::Text wx_search_text;
    bool wx_busy = false;
    std::vector<Wx_Hit> wx_hits;
    std::string wx_note;
    int wx_gen = 0;
};

struct Sys_Read {
    Carried snap = 0;  // System
    int gen = 0;
    bool whole = false;  // false: only the clock, the zone and network time
};
struct Sys_Poll {
    int gen = 0;
};
struct Sys_Ntp {
    bool on = false;
};
struct Sys_Zone {
    bool open = false;
};
struct Sys_Zone_Set {
    int index = 0;
};
struct Sys_Lang {
    bool open = false;
};
struct Sys_Lang_Set {
    int index = 0;
};
struct Sys_Copy {};
struct Sys_Asked {};  // a change ran: the next read is a whole one
struct Wx_On {
    bool on = false;
};
struct Wx_Units {
    bool f = false;
};
struct Wx_Wind {
    bool mph = false;
};
struct Wx_Pick {
    bool open = false;
};
struct Wx_Search {};
struct Wx_Locate {};
struct Wx_Found {
    int gen = 0;
    Carried hits = 0;  // std::vector<Wx_Hit>
    bool ok = false;
};
struct Wx_Choose {
    int index = 0;
};

// The pane's messages and the procedure each goes to.
// clang-format off
#define VESKA_SETTINGS_SYSTEM_MSGS(X) \
    X(Sys_Read, system_update) \
    X(Sys_Poll, system_update) \
    X(Sys_Ntp, system_update) \
    X(Sys_Zone, system_update) \
    X(Sys_Zone_Set, system_update) \
    X(Sys_Lang, system_update) \
    X(Sys_Lang_Set, system_update) \
    X(Sys_Copy, system_update) \
    X(Sys_Asked, system_update) \
    X(Wx_On, weather_update) \
    X(Wx_Units, weather_update) \
    X(Wx_Wind, weather_update) \
    X(Wx_Pick, weather_update) \
    X(Wx_Search, weather_update) \
    X(Wx_Locate, weather_update) \
    X(Wx_Found, weather_update) \
    X(Wx_Choose, weather_update)
// clang-format on

// ---- reading the machine ----

// The LANG of "localectl status".
std::string language_of_status(std::string_view status);
// The zone and network time of "timedatectl show".
void time_of_show(std::string_view show, System& out);
// The UTF-8 locales of "localectl list-locales", without C and POSIX.
std::vector<std::string> locales_of_list(std::string_view list);
// "Advanced Micro Devices Radeon RX 6600" from lines of "lspci -mm"; joined by " · ".
std::string graphics_of_lspci(std::string_view lines);
// "16 GB" from /proc/meminfo; empty without a MemTotal count.
std::string memory_of_meminfo(std::string_view meminfo);
// Appends the fact unless its value is blank; the value is trimmed.
void about_add(std::vector<About_Fact>& facts, std::string_view title, std::string_view value);
// Every fact, read from the machine.
std::vector<About_Fact> about_facts();
// "Buenos Aires" of "America/Argentina/Buenos_Aires".
std::string zone_label(std::string_view zone);
// "English (United Kingdom)" of "en_GB.UTF-8".
std::string language_label(std::string_view locale);
// The facts as copied: "title: value" lines.
std::string about_text(const std::vector<About_Fact>& facts);

// ---- the weather place ----

// Whether the latitude and longitude texts are a place on Earth.
bool weather_place_valid(std::string_view lat, std::string_view lon);
// weather.conf as written for the state.
std::string weather_text(const System_Pane& w);
void weather_save(State& s);
// A country hint widened: "uk" → "united kingdom".
std::string weather_hint(std::string_view hint);
// The hits of a geocoding answer, those matching the hint (if any) first.
std::vector<Wx_Hit> weather_geo_hits(std::string_view answer, std::string_view hint);
// The one hit of an IP-location answer of either service; none without a city.
std::vector<Wx_Hit> weather_ip_hits(std::string_view answer, bool second);
// The services' addresses: TANVO_PLACES_URL stands for all three hosts (tests).
std::string weather_geo_url(std::string_view encoded_name);
std::string weather_ip_url(bool second);

Cmd system_start(State& s);
void system_read_job(veska::Job& job);
void system_ask_job(veska::Job& job);
void system_copy_job(veska::Job& job);
void weather_search_job(veska::Job& job);
Cmd system_update(State& s, Msg& m);
Cmd weather_update(State& s, Msg& m);
void system_view(State& s, veska::Ui& ui);
void system_flush(State& s);

}  // namespace veska_settings
