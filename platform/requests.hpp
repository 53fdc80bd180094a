// Requests the toolkit hands to a backend: file dialogs (answered by Ev_Files), desktop
// notifications (whose life is Ev_Notify) and the forms offered on the clipboard.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct File_Filter {
    std::string name;
    std::vector<std::string> patterns;
    bool mime = false;  // the patterns are MIME types rather than glob patterns
};

struct File_Dialog {
    std::uint64_t token = 0;  // filled by the command runner
    bool save = false;
    std::string title, accept_label;
    std::string folder;  // empty: the home folder
    std::string name;    // suggested file name of a save dialog
    bool multiple = false, directory = false;
    std::vector<File_Filter> filters;
};

struct Notify_Action {
    std::string key, label;
};

struct Notify_Desc {
    std::uint64_t tag = 0;  // the application's identity: a later Notify with it replaces this one
    std::string title, body;
    std::string icon;  // an icon name or path
    std::vector<Notify_Action> actions;
    std::uint8_t urgency = 1;  // 0 low, 1 normal, 2 critical
    std::int32_t timeout = -1;  // milliseconds
};

struct Clip_Later;

// One form of what is offered on the clipboard: its bytes, or a producer of them.
struct Clip_Item {
    std::string mime;
    std::vector<std::uint8_t> data;
    Clip_Later* later = nullptr;
};

}  // namespace platform
