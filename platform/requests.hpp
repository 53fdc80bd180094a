// Requests the toolkit hands to a backend: file dialogs (answered by Ev_Files), desktop
// notifications (whose life is Ev_Notify), tray icons (reported by Ev_Tray) and the forms
// offered on the clipboard.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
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
    std::uint8_t urgency = 1;   // 0 low, 1 normal, 2 critical
    std::int32_t timeout = -1;  // milliseconds
};

// A tray picture: one word per pixel, row by row from the top, alpha in bits 24–31, then
// red, green and blue, the colour premultiplied by alpha.
struct Tray_Pixmap {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    friend bool operator==(const Tray_Pixmap&, const Tray_Pixmap&) = default;
};

// One tray menu entry as the backend receives it: `id` numbers the icon's whole menu
// depth first, parents before their children, from 1.
struct Tray_Item {
    int id = 0;
    std::string label;
    std::vector<Tray_Pixmap> pixmaps;
    std::optional<bool> checked;  // none: not a check item
    bool disabled = false, separator = false;
    std::vector<Tray_Item> children;
    friend bool operator==(const Tray_Item&, const Tray_Item&) = default;
};

// One tray icon as the backend receives it; `tag` is the application's identity for it.
struct Tray_Icon {
    std::uint64_t tag = 0;
    std::string title, tooltip, icon_name;
    std::vector<Tray_Pixmap> pixmaps;
    bool attention = false;
    std::vector<Tray_Item> menu;
    friend bool operator==(const Tray_Icon&, const Tray_Icon&) = default;
};

// A clipboard form whose bytes are read later, on any one thread: `read` reads them all
// into `out` and closes the stream (false when that failed); it is called once.
struct Clip_Reader {
    bool (*read)(Clip_Reader& r, std::vector<std::uint8_t>& out) = nullptr;
    int fd = -1;
    void* user = nullptr;
};

// Bytes of a clipboard form made on demand. `wait` blocks until they exist and returns
// them, still the record's own; it may be called from several threads at once. Every
// holder of the record counts in `refs`; whoever drops the last reference calls `free`.
struct Clip_Later {
    std::span<const std::uint8_t> (*wait)(Clip_Later& l) = nullptr;
    void (*free)(Clip_Later& l) = nullptr;
    std::atomic<std::uint32_t> refs{0};
};

inline void clip_later_hold(Clip_Later* l) {
    if (l) l->refs.fetch_add(1, std::memory_order_relaxed);
}
inline void clip_later_drop(Clip_Later* l) {
    if (l && l->refs.fetch_sub(1, std::memory_order_acq_rel) == 1 && l->free) l->free(*l);
}

// One form of what is offered on the clipboard: its bytes, or a producer of them.
struct Clip_Item {
    std::string mime;
    std::vector<std::uint8_t> data;
    Clip_Later* later = nullptr;
};

}  // namespace platform
