// Screens: one record per wl_output, completed by xdg-output's logical geometry.
#include <cstring>

#include "platform/wayland/state.hpp"

namespace platform::wayland {

namespace {

Output_State& output_rec(void* data) {
    return *static_cast<Output_State*>(data);
}

std::string_view trim(std::string_view t) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!t.empty() && blank(t.front())) t.remove_prefix(1);
    while (!t.empty() && blank(t.back())) t.remove_suffix(1);
    return t;
}

void on_geometry(void* data, wl::Wl_Output*, std::int32_t x, std::int32_t y, std::int32_t, std::int32_t, std::int32_t,
                 const char* make, const char* model, std::int32_t transform) {
    Output_State& o = output_rec(data);
    o.x = x;
    o.y = y;
    o.transform = transform;
    std::string label(make ? make : "");
    label += ' ';
    label += model ? model : "";
    o.label = trim(label);
}

void on_mode(void* data, wl::Wl_Output*, std::uint32_t flags, std::int32_t w, std::int32_t h, std::int32_t refresh) {
    if (!(flags & 1u)) return;
    Output_State& o = output_rec(data);
    o.mode_width = w;
    o.mode_height = h;
    o.refresh = refresh;
}

void on_done(void* data, wl::Wl_Output*) {
    Output_State& o = output_rec(data);
    State& s = *o.backend;
    o.done = true;
    s.outputs_changed = true;
    for (auto* r : s.surfaces) {
        if (!r || !r->configured || r->output != &o) continue;
        if (effective_scale(*r) != r->scale) apply_geometry(*r, r->size);
    }
}

void on_scale(void* data, wl::Wl_Output*, std::int32_t factor) {
    output_rec(data).scale = factor >= 1 ? factor : 1;
}
void on_name(void* data, wl::Wl_Output*, const char* name) {
    output_rec(data).name = name ? name : "";
}
void on_description(void* data, wl::Wl_Output*, const char* d) {
    output_rec(data).description = d ? d : "";
}

const wl::Wl_Output_Listener output_listener{on_geometry, on_mode, on_done, on_scale, on_name, on_description};

void on_xdg_position(void* data, wl::Zxdg_Output_V1*, std::int32_t x, std::int32_t y) {
    Output_State& o = output_rec(data);
    o.logical_x = x;
    o.logical_y = y;
    o.backend->outputs_changed = true;
}
void on_xdg_size(void* data, wl::Zxdg_Output_V1*, std::int32_t w, std::int32_t h) {
    Output_State& o = output_rec(data);
    o.logical_width = w;
    o.logical_height = h;
    o.backend->outputs_changed = true;
}
void on_xdg_done(void* data, wl::Zxdg_Output_V1*) {
    output_rec(data).backend->outputs_changed = true;
}
void on_xdg_name(void*, wl::Zxdg_Output_V1*, const char*) {}
void on_xdg_description(void* data, wl::Zxdg_Output_V1*, const char* d) {
    Output_State& o = output_rec(data);
    if (o.description.empty()) o.description = d ? d : "";
}

const wl::Zxdg_Output_V1_Listener xdg_listener{on_xdg_position, on_xdg_size, on_xdg_done, on_xdg_name,
                                               on_xdg_description};

}  // namespace

void output_bind(State& s, std::uint32_t name, std::uint32_t version) {
    auto* o = std::pmr::polymorphic_allocator<>(s.alloc).new_object<Output_State>(s.alloc);
    o->global_name = name;
    o->backend = &s;
    o->wl_output = reinterpret_cast<wl::Wl_Output*>(
        wl::wl_registry_bind(s.registry, name, &wl::wl_output_interface, version < 4 ? version : 4));
    wl::add_listener(o->wl_output, &output_listener, o);
    s.outputs.push_back(o);
    output_attach_xdg(s, *o);
    s.outputs_changed = true;
}

void output_attach_xdg(State& s, Output_State& o) {
    if (!s.xdg_output_manager || o.xdg_output) return;
    o.xdg_output = wl::zxdg_output_manager_v1_get_xdg_output(s.xdg_output_manager, o.wl_output);
    wl::add_listener(o.xdg_output, &xdg_listener, &o);
}

void output_free(State& s, Output_State* o) {
    if (o->xdg_output) wl::zxdg_output_v1_destroy(o->xdg_output);
    if (o->wl_output) {
        if (version_of(o->wl_output) >= 3)
            wl::wl_output_release(o->wl_output);
        else
            wl::wl_output_destroy(o->wl_output);
    }
    std::pmr::polymorphic_allocator<>(s.alloc).delete_object(o);
}

void output_remove(State& s, std::uint32_t name) {
    for (std::size_t i = 0; i < s.outputs.size(); ++i) {
        Output_State* o = s.outputs[i];
        if (o->global_name != name) continue;
        for (auto* r : s.surfaces)
            if (r && r->output == o) r->output = nullptr;
        output_free(s, o);
        s.outputs.erase(s.outputs.begin() + static_cast<std::ptrdiff_t>(i));
        s.outputs_changed = true;
        return;
    }
}

Output_State* output_of(State& s, wl::Wl_Output* proxy) {
    for (auto* o : s.outputs)
        if (o->wl_output == proxy) return o;
    return nullptr;
}

Output_State* output_named(State& s, std::string_view name) {
    if (name.empty()) return nullptr;
    for (auto* o : s.outputs)
        if (o->name == name) return o;
    return nullptr;
}

std::span<const Output> backend_outputs(Backend& b) {
    State& s = st(b);
    s.outputs_out.clear();
    for (auto* o : s.outputs) {
        if (!o->done) continue;
        Output out;
        std::int32_t pw = o->mode_width, ph = o->mode_height;
        if (o->transform == 1 || o->transform == 3 || o->transform == 5 || o->transform == 7) std::swap(pw, ph);
        out.size_px = {pw, ph};
        if (o->logical_width > 0 && o->logical_height > 0) {
            out.pos = {o->logical_x, o->logical_y};
            out.size = {o->logical_width, o->logical_height};
            out.scale = static_cast<float>(static_cast<double>(pw) / o->logical_width);
        } else {
            std::int32_t sc = o->scale > 1 ? o->scale : 1;
            out.pos = {o->x, o->y};
            out.size = {pw / sc, ph / sc};
            out.scale = static_cast<float>(sc);
        }
        out.name = o->name;
        out.description = o->description.empty() ? std::string_view(o->label) : std::string_view(o->description);
        out.transform = static_cast<std::uint8_t>(o->transform);
        out.refresh_mhz = o->refresh;
        s.outputs_out.push_back(out);
    }
    return s.outputs_out;
}

}  // namespace platform::wayland
