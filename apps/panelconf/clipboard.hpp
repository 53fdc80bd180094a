// clipboard.conf as the shell's clipboard history and the settings program both read it.
#pragma once

#include <string>
#include <string_view>

namespace panelconf {

struct Clip_Conf {
    bool enabled = true;        // off only for the words every settings file reads as false
    int max_entries = 200;      // a whole number above 0, else 200
    int forget_after_days = 0;  // a whole number 0 or above, else 0 (never)
};
Clip_Conf clip_conf_parse(std::string_view text);
// The file's settings; the defaults when it cannot be read.
Clip_Conf clip_conf_read(const std::string& path);

}  // namespace panelconf
