// The Advanced pane. The settings files underneath, and a way to open one by hand.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "apps/veska_settings/base.hpp"

namespace veska_settings {

// One listed file: "appearance.conf", or "panels/bar.conf" for the panels folder.
struct Conf_File {
    std::string name, path;
    std::int64_t size = 0;     // bytes
    std::int64_t changed = 0;  // the last change, nanoseconds since the Unix epoch
};

struct Advanced_Pane {
    bool adv_loaded = false;  // a list has arrived
    std::vector<Conf_File> adv_files;
    std::string adv_note;  // the outcome of the last "Read settings again"; empty until then
};

struct Adv_Loaded {
    Carried files = 0;  // std::vector<Conf_File>
};
struct Adv_Open {
    int index = 0;  // into adv_files
};
struct Adv_Folder {};
struct Adv_Reload {};

// The pane's messages and the procedure each goes to.
// clang-format off
#define VESKA_SETTINGS_ADVANCED_MSGS(X) \
    X(Adv_Loaded, advanced_update) \
    X(Adv_Open, advanced_update) \
    X(Adv_Folder, advanced_update) \
    X(Adv_Reload, advanced_update)
// clang-format on

// The ".conf" files of the settings folder and of its "panels" folder, sorted by name.
std::vector<Conf_File> advanced_scan(std::string_view folder);
// "1.5 kB", or "1023 bytes".
std::string conf_size_text(std::int64_t size);
// How long ago `changed` was, seen at `now` (both nanoseconds since the Unix epoch).
std::string conf_age_text(std::int64_t now, std::int64_t changed);

// Lists the files of the settings folder, in a job.
Cmd advanced_load(State& s);
void advanced_list_work(veska::Job& job);
Cmd advanced_update(State& s, Msg& m);
void advanced_view(State& s, veska::Ui& ui);
void advanced_flush(State& s);

}  // namespace veska_settings
