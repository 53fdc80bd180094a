// A GTK4 window with a label, a button and an entry, for comparing start-up times with
// the toolkit sample. GTK is loaded by name: a machine without it gets exit status 2.
#include <dlfcn.h>

#include <cstdio>

namespace {

using Widget = void;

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
    Widget* (*button_new_with_label)(const char*);
    Widget* (*entry_new)();
    void (*set_prgname)(const char*);
    int (*iteration)(void* context, int may_block);
    unsigned long (*signal_connect)(void*, const char*, void (*)(), void*, void*, int);
};

template <class F>
bool look_up(void* lib, const char* name, F& out) {
    out = reinterpret_cast<F>(dlsym(lib, name));
    if (!out) std::fprintf(stderr, "gtk-sample: %s is missing\n", name);
    return out != nullptr;
}

int clicks = 0;
void clicked() {
    std::printf("gtk-sample: clicked %d\n", ++clicks);
    std::fflush(stdout);
}

}  // namespace

int main() {
    void* lib = dlopen("libgtk-4.so.1", RTLD_NOW | RTLD_GLOBAL);
    if (!lib) {
        std::fprintf(stderr, "gtk-sample: no GTK 4 here (%s)\n", dlerror());
        return 2;
    }
    Gtk g{};
    bool ok = look_up(lib, "gtk_init", g.init) && look_up(lib, "gtk_window_new", g.window_new) &&
              look_up(lib, "gtk_window_set_title", g.window_set_title) &&
              look_up(lib, "gtk_window_set_default_size", g.window_set_default_size) &&
              look_up(lib, "gtk_window_set_child", g.window_set_child) &&
              look_up(lib, "gtk_window_present", g.window_present) && look_up(lib, "gtk_box_new", g.box_new) &&
              look_up(lib, "gtk_box_append", g.box_append) && look_up(lib, "gtk_label_new", g.label_new) &&
              look_up(lib, "gtk_button_new_with_label", g.button_new_with_label) &&
              look_up(lib, "gtk_entry_new", g.entry_new) && look_up(lib, "g_set_prgname", g.set_prgname) &&
              look_up(lib, "g_main_context_iteration", g.iteration) &&
              look_up(lib, "g_signal_connect_data", g.signal_connect);
    if (!ok) return 2;
    g.set_prgname("org.tanvo.GtkSample");
    g.init();
    Widget* win = g.window_new();
    g.window_set_title(win, "GTK sample");
    g.window_set_default_size(win, 720, 560);
    Widget* box = g.box_new(1, 8);  // vertical
    g.box_append(box, g.label_new("Hello from GTK"));
    Widget* button = g.button_new_with_label("Greet");
    g.signal_connect(button, "clicked", clicked, nullptr, nullptr, 0);
    g.box_append(box, button);
    g.box_append(box, g.entry_new());
    g.window_set_child(win, box);
    g.window_present(win);
    while (true) g.iteration(nullptr, 1);
}
