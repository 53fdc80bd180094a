// Windows as taskbars see them through the ext foreign-toplevel list.
#include "comp/testing/harness.hpp"

#include <gtest/gtest.h>
#include <wayland-client.h>
#include <cstring>
#include "ext-foreign-toplevel-list-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

using namespace comptest;

namespace {

struct Seen_Window {
    ext_foreign_toplevel_handle_v1* h = nullptr;
    std::string title, app_id;
    bool closed = false;
    int dones = 0;
};

struct Taskbar {
    std::unique_ptr<Client> client;
    wl_registry* registry = nullptr;
    ext_foreign_toplevel_list_v1* list = nullptr;
    std::vector<std::unique_ptr<Seen_Window>> windows;
    Seen_Window* find(const std::string& app) {
        for (auto& w : windows)
            if (w->app_id == app && !w->closed) return w.get();
        return nullptr;
    }
};

Seen_Window* sw(void* d) { return static_cast<Seen_Window*>(d); }
void h_closed(void* d, ext_foreign_toplevel_handle_v1*) { sw(d)->closed = true; }
void h_done(void* d, ext_foreign_toplevel_handle_v1*) { ++sw(d)->dones; }
void h_title(void* d, ext_foreign_toplevel_handle_v1*, const char* t) { sw(d)->title = t; }
void h_app(void* d, ext_foreign_toplevel_handle_v1*, const char* a) { sw(d)->app_id = a; }
void h_ident(void*, ext_foreign_toplevel_handle_v1*, const char*) {}
const ext_foreign_toplevel_handle_v1_listener handle_listener = {h_closed, h_done, h_title, h_app, h_ident};

void l_toplevel(void* d, ext_foreign_toplevel_list_v1*, ext_foreign_toplevel_handle_v1* h) {
    auto* t = static_cast<Taskbar*>(d);
    t->windows.push_back(std::make_unique<Seen_Window>());
    t->windows.back()->h = h;
    ext_foreign_toplevel_handle_v1_add_listener(h, &handle_listener, t->windows.back().get());
}
void l_finished(void*, ext_foreign_toplevel_list_v1*) {}
const ext_foreign_toplevel_list_v1_listener list_listener = {l_toplevel, l_finished};

void on_global(void* data, wl_registry* reg, std::uint32_t name, const char* iface, std::uint32_t) {
    auto* t = static_cast<Taskbar*>(data);
    if (std::strcmp(iface, ext_foreign_toplevel_list_v1_interface.name) == 0) {
        t->list = static_cast<ext_foreign_toplevel_list_v1*>(
            wl_registry_bind(reg, name, &ext_foreign_toplevel_list_v1_interface, 1));
        ext_foreign_toplevel_list_v1_add_listener(t->list, &list_listener, t);
    }
}
void on_remove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener reg_listener = {on_global, on_remove};

}  // namespace

TEST(Taskbar, WindowsComeWithTitlesAndGoWhenClosed) {
    auto c = start_comp();
    ASSERT_TRUE(c);
    Taskbar bar;
    bar.client = connect(*c);
    ASSERT_TRUE(bar.client);
    bar.registry = wl_display_get_registry(bar.client->display);
    wl_registry_add_listener(bar.registry, &reg_listener, &bar);
    ASSERT_TRUE(bar.client->roundtrip());
    ASSERT_TRUE(bar.list);

    auto app = connect(*c);
    auto a = open_window(*app, "mail.app");
    auto b = open_window(*app, "notes.app");
    ASSERT_TRUE(a && b);
    xdg_toplevel_set_title(a->toplevel, "Inbox");
    a->draw();
    b->draw();
    ASSERT_TRUE(bar.client->until([&] { return bar.find("mail.app") && bar.find("notes.app"); })) << c->log();
    ASSERT_TRUE(bar.client->until([&] { return bar.find("mail.app")->title == "Inbox"; }));

    xdg_toplevel_set_title(a->toplevel, "Inbox (3)");
    a->draw();
    ASSERT_TRUE(bar.client->until([&] { return bar.find("mail.app")->title == "Inbox (3)"; })) << "titles follow";

    b.reset();
    app->roundtrip();
    ASSERT_TRUE(bar.client->until([&] { return !bar.find("notes.app"); })) << "a closed window's handle ends";
    EXPECT_TRUE(bar.find("mail.app"));
    ext_foreign_toplevel_list_v1_destroy(bar.list);
    wl_registry_destroy(bar.registry);
}
