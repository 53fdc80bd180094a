// A GTK4 window of the toolkit sample's shape, for comparing start-up times with it: a
// label, a button with a theme icon ("e2e-greet") and a label, an entry, and a column view
// of 10,000 rows (Name, Size, Kind) in a scrolled window, rows made as they are shown. GTK
// is loaded by name: a machine without it gets exit status 2. With --focus-entry the entry
// has the keyboard focus from the start (its caret blinks). Closing the window ends it.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>

namespace {

using Widget = void;
using Object = void;

// The GTK, GObject and GLib calls the program makes, as pointers filled by name in main. Each type
// is written by hand and nothing compares it with the library's real function, so a wrong
// parameter compiles and fails only when called. Widget and Object are both void, so the compiler
// can't tell a swapped pair apart either. A new call needs a member here and a look_up in main.
struct Gtk {
    void (*init)();
    Widget* (*window_new)();
    void (*window_set_title)(Widget*, const char*);
    void (*window_set_default_size)(Widget*, int, int);
    void (*window_set_child)(Widget*, Widget*);
    void (*window_present)(Widget*);
    Widget* (*box_new)(int orientation, int spacing);
    void (*box_append)(Widget*, Widget*);
    Widget* (*label_new)(const char*);
    void (*label_set_text)(Widget*, const char*);
    Widget* (*button_new)();
    void (*button_set_child)(Widget*, Widget*);
    Widget* (*image_new_from_icon_name)(const char*);
    Widget* (*entry_new)();
    Widget* (*scrolled_window_new)();
    void (*scrolled_window_set_child)(Widget*, Widget*);
    void (*widget_set_vexpand)(Widget*, int);
    int (*widget_grab_focus)(Widget*);
    Object* (*string_list_new)(const char* const*);
    void (*string_list_append)(Object*, const char*);
    Object* (*single_selection_new)(Object*);
    Object* (*signal_factory_new)();
    Widget* (*column_view_new)(Object*);
    Object* (*column_new)(const char*, Object*);
    void (*column_set_expand)(Object*, int);
    void (*column_view_append_column)(Widget*, Object*);
    void (*list_item_set_child)(Object*, Widget*);
    Widget* (*list_item_get_child)(Object*);
    unsigned (*list_item_get_position)(Object*);
    void (*set_prgname)(const char*);
    int (*iteration)(void* context, int may_block);
    unsigned long (*signal_connect)(void*, const char*, void (*)(), void*, void*, int);
};
// Global because the signal handlers reach GTK through it too; all null until main's look-ups have
// run.
Gtk g{};

// Stores the symbol's address in `out`, whose type decides the cast, and names a missing symbol on
// stderr. dlsym on a library's handle also searches the libraries it depends on, which is how the
// g_ functions are found through GTK's.
template <class F>
bool look_up(void* lib, const char* name, F& out) {
    out = reinterpret_cast<F>(dlsym(lib, name));
    if (!out) std::fprintf(stderr, "gtk-sample: %s is missing\n", name);
    return out != nullptr;
}

int clicks = 0;
// Flushed at once, since stdout into a pipe or file is buffered and the line would otherwise wait
// there. The first click prints 1.
void clicked() {
    std::printf("gtk-sample: clicked %d\n", ++clicks);
    std::fflush(stdout);
}

// Runs when a list item is made, before any row is bound to it; the empty label it leaves is the
// child bind_cell writes into. Items are reused for other rows as the list scrolls.
void setup_cell(Object*, Object* item, void*) {
    g.list_item_set_child(item, g.label_new(""));
}

// The cell texts the toolkit sample shows for a row.
void bind_cell(Object*, Object* item, void* column) {
    unsigned row = g.list_item_get_position(item);
    char text[32];
    // The column number itself travels in the user data pointer: 0 Name, 1 Size, anything else
    // Kind.
    switch (reinterpret_cast<long>(column)) {
        case 0:
            std::snprintf(text, sizeof text, "Row %u", row + 1);
            break;
        case 1:
            // Sizes run from 1 to 977: row 0 gives 1 kB, row 1 gives 38 kB, and row 27 gives 999 %
            // 977 + 1 = 23 kB.
            std::snprintf(text, sizeof text, "%u kB", (row * 37) % 977 + 1);
            break;
        default:
            std::snprintf(text, sizeof text, "%s", row % 3 == 0 ? "Folder" : "Text");
            break;
    }
    g.label_set_text(g.list_item_get_child(item), text);
}

}  // namespace

int main(int argc, char** argv) {
    // Looked for as the first argument only.
    bool focus_entry = argc > 1 && std::strcmp(argv[1], "--focus-entry") == 0;
    // The handle is never closed, so the pointers in `g` stay good until exit.
    void* lib = dlopen("libgtk-4.so.1", RTLD_NOW | RTLD_GLOBAL);
    if (!lib) {
        std::fprintf(stderr, "gtk-sample: no GTK 4 here (%s)\n", dlerror());
        return 2;
    }
    // The chain stops at the first missing symbol, so only that one is reported, and the members
    // after it stay null.
    bool ok = look_up(lib, "gtk_init", g.init) && look_up(lib, "gtk_window_new", g.window_new) &&
              look_up(lib, "gtk_window_set_title", g.window_set_title) &&
              look_up(lib, "gtk_window_set_default_size", g.window_set_default_size) &&
              look_up(lib, "gtk_window_set_child", g.window_set_child) &&
              look_up(lib, "gtk_window_present", g.window_present) && look_up(lib, "gtk_box_new", g.box_new) &&
              look_up(lib, "gtk_box_append", g.box_append) && look_up(lib, "gtk_label_new", g.label_new) &&
              look_up(lib, "gtk_label_set_text", g.label_set_text) && look_up(lib, "gtk_button_new", g.button_new) &&
              look_up(lib, "gtk_button_set_child", g.button_set_child) &&
              look_up(lib, "gtk_image_new_from_icon_name", g.image_new_from_icon_name) &&
              look_up(lib, "gtk_entry_new", g.entry_new) &&
              look_up(lib, "gtk_scrolled_window_new", g.scrolled_window_new) &&
              look_up(lib, "gtk_scrolled_window_set_child", g.scrolled_window_set_child) &&
              look_up(lib, "gtk_widget_set_vexpand", g.widget_set_vexpand) &&
              look_up(lib, "gtk_widget_grab_focus", g.widget_grab_focus) &&
              look_up(lib, "gtk_string_list_new", g.string_list_new) &&
              look_up(lib, "gtk_string_list_append", g.string_list_append) &&
              look_up(lib, "gtk_single_selection_new", g.single_selection_new) &&
              look_up(lib, "gtk_signal_list_item_factory_new", g.signal_factory_new) &&
              look_up(lib, "gtk_column_view_new", g.column_view_new) &&
              look_up(lib, "gtk_column_view_column_new", g.column_new) &&
              look_up(lib, "gtk_column_view_column_set_expand", g.column_set_expand) &&
              look_up(lib, "gtk_column_view_append_column", g.column_view_append_column) &&
              look_up(lib, "gtk_list_item_set_child", g.list_item_set_child) &&
              look_up(lib, "gtk_list_item_get_child", g.list_item_get_child) &&
              look_up(lib, "gtk_list_item_get_position", g.list_item_get_position) &&
              look_up(lib, "g_set_prgname", g.set_prgname) && look_up(lib, "g_main_context_iteration", g.iteration) &&
              look_up(lib, "g_signal_connect_data", g.signal_connect);
    if (!ok) return 2;
    // Without a GtkApplication, GTK on Wayland uses the program name as the window's app id, so it
    // is set before the window is made. The frames benchmark finds the window by this same string.
    g.set_prgname("org.tanvo.GtkSample");
    g.init();
    Widget* win = g.window_new();
    g.window_set_title(win, "GTK sample");
    g.window_set_default_size(win, 720, 560);
    Widget* box = g.box_new(1, 8);  // vertical
    g.box_append(box, g.label_new("Hello from GTK"));
    Widget* button = g.button_new();
    Widget* inside = g.box_new(0, 6);  // horizontal
    g.box_append(inside, g.image_new_from_icon_name("e2e-greet"));
    g.box_append(inside, g.label_new("Greet"));
    g.button_set_child(button, inside);
    g.signal_connect(button, "clicked", clicked, nullptr, nullptr, 0);
    g.box_append(box, button);
    Widget* entry = g.entry_new();
    g.box_append(box, entry);

    // The rows: GTK's list models hold an object per row, so the 10,000 are made here.
    Object* rows = g.string_list_new(nullptr);
    // The strings stay empty because bind_cell makes its texts from the row's position; only their
    // number counts.
    for (int i = 0; i < 10000; ++i) g.string_list_append(rows, "");
    // The selection takes over `rows` and the view takes over the selection, so neither is
    // released here.
    Widget* view = g.column_view_new(g.single_selection_new(rows));
    const char* titles[] = {"Name", "Size", "Kind"};
    for (long k = 0; k < 3; ++k) {
        Object* factory = g.signal_factory_new();
        g.signal_connect(factory, "setup", reinterpret_cast<void (*)()>(setup_cell), nullptr, nullptr, 0);
        // The cast only fits the generic handler type; GTK calls it with the factory, the item and
        // `k`.
        g.signal_connect(factory, "bind", reinterpret_cast<void (*)()>(bind_cell), reinterpret_cast<void*>(k), nullptr,
                         0);
        Object* column = g.column_new(titles[k], factory);
        // Name takes the width the other two columns leave.
        if (k == 0) g.column_set_expand(column, 1);
        g.column_view_append_column(view, column);
    }
    Widget* scrolled = g.scrolled_window_new();
    g.scrolled_window_set_child(scrolled, view);
    // The list gets the height left under the label, button and entry.
    g.widget_set_vexpand(scrolled, 1);
    g.box_append(box, scrolled);
    g.window_set_child(win, box);
    // Closing the window ends the program, as it ends a GTK application's.
    static bool open = true;
    // `open` is static, so the lambda captures nothing and can become a plain function pointer.
    // The handler runs inside an iteration, and the loop sees the change when that returns.
    g.signal_connect(win, "destroy", reinterpret_cast<void (*)()>(+[] { open = false; }), nullptr, nullptr, 0);
    g.window_present(win);
    if (focus_entry) g.widget_grab_focus(entry);
    while (open) g.iteration(nullptr, 1);
    return 0;
}
