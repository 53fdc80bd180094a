// The PipeWire client. Its loop is entered once and iterated whenever its descriptor is
// readable, so every PipeWire callback runs on the daemon's thread. Records follow the
// server's globals (nodes, sound cards, recording streams, links and the "default"
// metadata); every change ends in refresh(), the one place that announces properties.
#include "apps/tanvo-shelld/audio.hpp"

#include <pipewire/extensions/metadata.h>
#include <pipewire/pipewire.h>
#include <spa/param/profile.h>
#include <spa/param/props.h>
#include <spa/param/route.h>
#include <spa/pod/builder.h>
#include <spa/pod/iter.h>
#include <spa/utils/json.h>

#include <sys/epoll.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>

namespace tanvo_shelld {

// Channel volumes are linear and the published figure is the cube root of the loudest, the scale
// that audio_channels_for() turns back. Channels of 0.125 and 0.064 give 0.5. No channels give 0.
double audio_published_volume(std::span<const float> channels) {
    float loudest = 0;
    for (float c : channels) loudest = std::max(loudest, c);
    return channels.empty() ? 0.0 : std::cbrt(static_cast<double>(loudest));
}

std::optional<std::vector<float>> audio_channels_for(std::span<const float> current, double target) {
    // Checked before the clamp, because NaN compares false with both bounds and would come through
    // it.
    if (!std::isfinite(target)) return std::nullopt;
    target = std::clamp(target, 0.0, 1.0);
    auto level = static_cast<float>(target * target * target);
    float loudest = 0;
    for (float c : current) loudest = std::max(loudest, c);
    std::vector<float> out(current.begin(), current.end());
    // With the channels silent there is no balance to keep and nothing to divide by, so they get
    // the same level.
    for (float& c : out) c = loudest > 0 ? c / loudest * level : level;
    return out;
}

// Takes the name out of a metadata value such as { "name": "some.sink" }. Null, text that isn't an
// object, a missing or non-string name and an empty or overlong one give nullopt, which
// metadata_property() stores as "no default".
std::optional<std::string> audio_default_name(const char* json) {
    if (!json) return std::nullopt;
    spa_json it;
    if (spa_json_begin_object(&it, json, std::strlen(json)) <= 0) return std::nullopt;
    const char* value = nullptr;
    int len = spa_json_object_find(&it, "name", &value);
    if (len <= 0 || !spa_json_is_string(value, len)) return std::nullopt;
    char name[256];
    // `len` counts the quotes as well. A name too long for the buffer is refused whole, since a
    // cut one could be mistaken for another node's name.
    if (len >= static_cast<int>(sizeof name) + 1 || spa_json_parse_stringn(value, len, name, sizeof name) <= 0)
        return std::nullopt;
    if (!name[0] || std::strlen(name) >= 256) return std::nullopt;
    return std::string(name);
}

namespace {

constexpr const char* audio_interface = "org.tanvo.Shell1.Audio";
constexpr const char* error_no_such_device = "org.tanvo.Shell1.Error.NoSuchDevice";
// Two seconds in microseconds. The warning in core_error() states the same figure in words, so the
// two change together.
constexpr std::uint64_t retry_us = 2'000'000;
// Bounds on what one card can make the daemon store. New routes, profiles and ports past their
// limit are dropped, and a port's list of profiles is cut to its first 16.
constexpr std::size_t max_routes = 16, max_profiles = 64, max_ports = 32, max_port_profiles = 16;

using volume = audio_volume;
using route = audio_route;
using profile = audio_profile;
using port = audio_port;

// A sink or source. The hooks are links in PipeWire's listener lists, so the record must keep its
// address while they are registered; that is why the vector holds unique_ptr. Destroying the proxy
// is what removes the record, through node_destroyed().
struct anode {
    std::uint32_t id = 0;
    pw_proxy* proxy = nullptr;
    spa_hook listener{}, proxy_listener{};
    bool sink = false;
    std::optional<std::string> name, description;
    // These two say where the volume lives. With `route_device` at 0 or more it belongs to a route
    // of the card `device_id`; at -1 it is the node's own, in `props`.
    std::uint32_t device_id = SPA_ID_INVALID;
    std::int32_t route_device = -1;
    volume props;
};

// A sound card, held by the same rules as anode: fixed address, removed by device_destroyed() when
// its proxy is destroyed.
struct adevice {
    std::uint32_t id = 0;
    pw_proxy* proxy = nullptr;
    spa_hook listener{}, proxy_listener{};
    audio_card card;
    // The flags last seen for EnumProfile, Profile and EnumRoute, in that order. device_info()
    // asks for a list again when its flags differ; zero at the start makes the first readable one
    // differ.
    std::uint32_t param_flags[3] = {};
};

struct astream {
    std::uint32_t id = 0;
    std::string app;
};

// The ends are kept as ids, not pointers, so a link may be announced before its nodes or outlive
// them.
struct alink {
    std::uint32_t id = 0, out_node = 0, in_node = 0;
};

// The values last announced for one direction. A default-made one stands for "no device" and is
// what gets published when the default is missing or has no usable volume.
struct shown {
    bool available = false;
    std::string name, description, port;
    double volume = 0;
    bool mute = false;
};

// The loop and context last from audio_init() to audio_finish(). The core, registry, metadata and
// records belong to one connection: connect() and the registry events fill them, disconnect()
// empties them.
struct {
    shelld* s = nullptr;
    bool library = false;
    pw_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_registry* registry = nullptr;
    spa_hook core_listener{}, registry_listener{};
    // A set `retry` or `lost` means that a timer or a deferred disconnect is pending;
    // schedule_retry() and core_error() test them so as not to queue a second.
    source_ptr io, retry, lost;
    // Raised where a node or card list changes and lowered by refresh(), which sends one signal
    // however many changes came before it.
    bool lists_changed = false, modes_changed = false;
    pw_proxy* metadata = nullptr;
    spa_hook metadata_listener{}, metadata_proxy_listener{};
    std::uint32_t metadata_id = SPA_ID_INVALID;
    std::vector<std::unique_ptr<anode>> nodes;  // newest first
    std::vector<std::unique_ptr<adevice>> devices;
    std::vector<astream> streams;
    std::vector<alink> links;
    std::optional<std::string> default_sink, default_source;
    shown output, input;
    // Program names joined by newlines, without duplicates. program_name() turns newlines inside a
    // name into spaces, so splitting is exact.
    std::string in_use_by;
    slot_ptr vtable_slot;
} audio_state;

// ---- what is published ------------------------------------------------------------

adevice* device_by_id(std::uint32_t id) {
    for (auto& d : audio_state.devices)
        if (d->id == id) return d.get();
    return nullptr;
}

// The node's volume control: a route of its card, or its own properties; none when unusable.
struct control {
    // These point into the records, so a control is good only until the records next change; get a
    // fresh one for each use. Null `vol` means no usable control, and `via` is set together with
    // `device`.
    const volume* vol = nullptr;
    adevice* device = nullptr;
    const route* via = nullptr;
};

control control_of(const anode& n) {
    // A node tied to a card's route never falls back to its own properties: no card, no matching
    // route or a route without known volumes gives no control. A sink with route device 3 takes
    // the route with device 3 and direction 1, a source the one with direction 0.
    if (n.route_device >= 0) {
        adevice* d = device_by_id(n.device_id);
        if (!d) return {};
        for (const route& r : d->card.routes)
            if (r.device == n.route_device && r.direction == (n.sink ? 1u : 0u))
                return r.vol.known ? control{&r.vol, d, &r} : control{};
        return {};
    }
    return n.props.known ? control{&n.props, nullptr, nullptr} : control{};
}

anode* node_named(bool sink, const std::string& name) {
    // The newest node comes first, so it wins when two share a name. A node whose properties
    // haven't arrived has no name and isn't found.
    for (auto& n : audio_state.nodes)
        if (n->sink == sink && n->name == name) return n.get();
    return nullptr;
}

anode* default_node(bool sink) {
    const auto& name = sink ? audio_state.default_sink : audio_state.default_source;
    return name ? node_named(sink, *name) : nullptr;
}

// Builds one direction's values afresh from the records and announces those that differ from the
// last time. Callers needn't know what their change affects.
void refresh_shown(bool sink) {
    const char* prefix = sink ? "Output" : "Input";
    shown now;
    // The default may be named before its node or volume is known. Until then it is published as
    // unavailable, and the event that brings the missing part runs refresh() again.
    if (anode* n = default_node(sink)) {
        control c = control_of(*n);
        if (c.vol) {
            now.available = true;
            now.name = n->name.value_or("");
            now.description = n->description.value_or("");
            if (c.via) now.port = c.via->description;
            now.volume = audio_published_volume(c.vol->channels);
            now.mute = c.vol->mute;
        }
    }
    shown& was = sink ? audio_state.output : audio_state.input;
    std::string names[6];
    std::size_t k = 0;
    if (now.available != was.available) names[k++] = std::string(prefix) + "Available";
    // The device's name is published under the bare prefix, as "Output" or "Input".
    if (now.name != was.name) names[k++] = prefix;
    if (now.description != was.description) names[k++] = std::string(prefix) + "Description";
    if (now.port != was.port) names[k++] = std::string(prefix) + "Port";
    // A tolerance in place of equality, as the figure comes out of a cube root of floats; a
    // difference of 0.0001 or less sends no signal.
    if (std::fabs(now.volume - was.volume) > 0.0001) names[k++] = std::string(prefix) + "Volume";
    if (now.mute != was.mute) names[k++] = std::string(prefix) + "Muted";
    // `was` refers to audio_state, so this stores the new values. It has to come before the emit:
    // sd-bus gets the values from audio_get_property(), which reads them there.
    was = std::move(now);
    if (!k) return;
    // Six names and the closing null. The strings stay owned by `names`, which outlives the call
    // below.
    const char* list[7] = {};
    for (std::size_t i = 0; i < k; ++i) list[i] = names[i].c_str();
    sd_bus_emit_properties_changed_strv(audio_state.s->bus, shell_path, audio_interface, const_cast<char**>(list));
}

bool is_source_node(std::uint32_t id) {
    // An id that isn't a known node gives false; node_info() runs refresh() when the node's
    // properties come, and the links are judged again.
    for (auto& n : audio_state.nodes)
        if (n->id == id) return !n->sink;
    return false;
}

void refresh() {
    // Without a daemon there is no bus to signal on: before audio_init() and after audio_finish()
    // this does nothing.
    if (!audio_state.s) return;
    refresh_shown(true);
    refresh_shown(false);
    std::string in_use;
    for (const astream& st : audio_state.streams) {
        // A recording stream counts only while a link leads into it from a source. One that is
        // linked to a sink, to record what is being played, isn't using an input and is left out.
        bool recording = std::any_of(audio_state.links.begin(), audio_state.links.end(),
                                     [&](const alink& l) { return l.in_node == st.id && is_source_node(l.out_node); });
        if (!recording) continue;
        bool listed = false;
        std::size_t at = 0;
        // Compares whole entries, so a program with two streams is listed once and a name inside a
        // longer one isn't mistaken for it. In "ab\ncd" the entries run from 0 to 2 and 3 to 5;
        // "a" equals neither.
        while (at <= in_use.size() && !in_use.empty()) {
            std::size_t end = in_use.find('\n', at);
            if (end == std::string::npos) end = in_use.size();
            if (in_use.compare(at, end - at, st.app) == 0) listed = true;
            at = end + 1;
        }
        if (listed) continue;
        if (!in_use.empty()) in_use += '\n';
        in_use += st.app;
    }
    if (in_use != audio_state.in_use_by) {
        audio_state.in_use_by = std::move(in_use);
        sd_bus_emit_properties_changed(audio_state.s->bus, shell_path, audio_interface, "InputInUseBy", nullptr);
    }
    // Sent without comparing contents: the flag is enough, and append_nodes() builds the lists
    // when sd-bus asks for them.
    if (audio_state.lists_changed) {
        audio_state.lists_changed = false;
        sd_bus_emit_properties_changed(audio_state.s->bus, shell_path, audio_interface, "Outputs", "Inputs", nullptr);
    }
    if (audio_state.modes_changed) {
        audio_state.modes_changed = false;
        sd_bus_emit_properties_changed(audio_state.s->bus, shell_path, audio_interface, "OutputModes", nullptr);
    }
}

// ---- reading pods -----------------------------------------------------------------

void read_props_pod(const spa_pod* pod, volume& v, bool* any) {
    // Changes in `v` just the properties the pod carries, so a pod with mute alone leaves the
    // channels as they were. `any`, when given, is set if something was taken and otherwise left
    // alone.
    if (!pod || !spa_pod_is_object(pod)) return;
    const spa_pod_prop* prop;
    auto* obj = reinterpret_cast<const spa_pod_object*>(pod);
    SPA_POD_OBJECT_FOREACH(obj, prop) {
        if (prop->key == SPA_PROP_channelVolumes) {
            float values[audio_max_channels];
            std::uint32_t n = spa_pod_copy_array(&prop->value, SPA_TYPE_Float, values, audio_max_channels);
            v.channels.assign(values, values + n);
            // Channel volumes are what makes a control usable; a mute on its own doesn't set
            // `known`.
            v.known = true;
            if (any) *any = true;
        } else if (prop->key == SPA_PROP_mute) {
            bool mute = false;
            if (spa_pod_get_bool(&prop->value, &mute) >= 0) {
                v.mute = mute;
                if (any) *any = true;
            }
        }
    }
}

std::string pod_text(const spa_pod* pod, std::size_t max) {
    const char* s = nullptr;
    // A missing pod or one that isn't a string reads as empty text, so callers that must tell the
    // two apart check the type themselves.
    if (!pod || spa_pod_get_string(pod, &s) < 0 || !s) return "";
    return std::string(s).substr(0, max);
}

// The value of `key` in an info struct: Int n, then (String key, String value)*.
std::string info_value(const spa_pod* info, const char* key) {
    if (!info || !spa_pod_is_struct(info)) return "";
    const spa_pod* item;
    bool first = true;
    const char* pending_key = nullptr;
    // The leading count is skipped and the struct's own end stops the walk. After it strings
    // alternate, with `pending_key` set between a key and its value: for 2, "a", "x", "b", "y" the
    // key "b" gives "y".
    SPA_POD_STRUCT_FOREACH(info, item) {
        if (first) {
            first = false;
            continue;
        }
        const char* text = nullptr;
        if (spa_pod_get_string(item, &text) < 0) continue;
        if (!pending_key) {
            pending_key = text;
        } else {
            if (std::strcmp(pending_key, key) == 0) return text;
            pending_key = nullptr;
        }
    }
    return "";
}

// The number of "Audio/Sink" nodes of a profile's classes struct.
std::int32_t sink_count(const spa_pod* classes) {
    if (!classes || !spa_pod_is_struct(classes)) return 0;
    std::int32_t sinks = 0;
    const spa_pod* item;
    // The leading count isn't a struct and is passed over. In each entry the first field is the
    // class and the second its number of nodes, so ("Audio/Source", 1) and ("Audio/Sink", 2) give
    // 2. The break leaves later fields unread.
    SPA_POD_STRUCT_FOREACH(classes, item) {
        if (!spa_pod_is_struct(item)) continue;
        const spa_pod* field;
        const char* cls = nullptr;
        bool read_class = false;
        SPA_POD_STRUCT_FOREACH(item, field) {
            if (!read_class) {
                read_class = true;
                if (spa_pod_get_string(field, &cls) < 0) cls = nullptr;
                continue;
            }
            std::int32_t n = 0;
            if (cls && std::strcmp(cls, "Audio/Sink") == 0 && spa_pod_get_int(field, &n) >= 0) sinks += n;
            break;
        }
    }
    return sinks;
}

// Replaces the entry with the same index or appends a new one, and returns whether the list
// changed. An equal entry or a full list gives false, which keeps repeated answers from the server
// from causing signals.
template <class T>
bool store_by_index(std::vector<T>& list, T item, std::size_t max) {
    for (T& old : list)
        if (old.index == item.index) {
            if (old == item) return false;
            old = std::move(item);
            return true;
        }
    if (list.size() >= max) return false;
    list.push_back(std::move(item));
    return true;
}

// Folds one param into the card and returns what has to be announced. It touches nothing but `d`,
// so audio_card_param() can offer it without a connection; device_param() adds the flags and the
// refresh.
audio_card_change card_param(audio_card& d, std::uint32_t id, const spa_pod* param) {
    if (!param || !spa_pod_is_object(param)) return audio_card_change::None;
    auto* obj = reinterpret_cast<const spa_pod_object*>(param);
    const spa_pod_prop* prop;
    if (id == SPA_PARAM_Profile) {
        // Stays -1 when the pod has no readable index. Stored profiles have indexes of 0 or more,
        // so no profile is then the active one.
        std::int32_t index = -1;
        SPA_POD_OBJECT_FOREACH(obj, prop)
        if (prop->key == SPA_PARAM_PROFILE_index) spa_pod_get_int(&prop->value, &index);
        if (index == d.active) return audio_card_change::None;
        d.active = index;
        return audio_card_change::Modes;
    }
    if (id == SPA_PARAM_EnumProfile) {
        profile p;
        p.index = -1;
        bool has_name = false;
        std::string description;
        SPA_POD_OBJECT_FOREACH(obj, prop) {
            switch (prop->key) {
                case SPA_PARAM_PROFILE_index:
                    spa_pod_get_int(&prop->value, &p.index);
                    break;
                case SPA_PARAM_PROFILE_name:
                    p.name = pod_text(&prop->value, 63);
                    has_name = spa_pod_is_string(&prop->value);
                    break;
                case SPA_PARAM_PROFILE_description:
                    description = pod_text(&prop->value, 127);
                    break;
                case SPA_PARAM_PROFILE_available:
                    spa_pod_get_id(&prop->value, &p.available);
                    break;
                case SPA_PARAM_PROFILE_classes:
                    p.sinks = sink_count(&prop->value);
                    break;
                default:
                    break;
            }
        }
        // Both are needed to switch: method_set_output_mode() finds a profile by name and sends
        // its index.
        if (p.index < 0 || !has_name) return audio_card_change::None;
        // Resolved after the loop, since the description may come before the name in the pod.
        p.description = description.empty() ? p.name : description;
        return store_by_index(d.profiles, std::move(p), max_profiles) ? audio_card_change::Modes
                                                                      : audio_card_change::None;
    }
    if (id == SPA_PARAM_EnumRoute) {
        port p;
        p.index = -1;
        SPA_POD_OBJECT_FOREACH(obj, prop) {
            switch (prop->key) {
                case SPA_PARAM_ROUTE_index:
                    spa_pod_get_int(&prop->value, &p.index);
                    break;
                case SPA_PARAM_ROUTE_direction:
                    spa_pod_get_id(&prop->value, &p.direction);
                    break;
                case SPA_PARAM_ROUTE_info:
                    p.monitor = info_value(&prop->value, "device.product.name").substr(0, 63);
                    break;
                case SPA_PARAM_ROUTE_profiles: {
                    std::int32_t values[max_port_profiles];
                    std::uint32_t n = spa_pod_copy_array(&prop->value, SPA_TYPE_Int, values, max_port_profiles);
                    p.profiles.assign(values, values + n);
                    break;
                }
                default:
                    break;
            }
        }
        if (p.index < 0) return audio_card_change::None;
        // A port counts as a change of modes because OutputModes shows the name of the monitor
        // behind it.
        return store_by_index(d.ports, std::move(p), max_ports) ? audio_card_change::Modes : audio_card_change::None;
    }
    if (id == SPA_PARAM_Route) {
        route r;
        r.index = r.device = -1;
        SPA_POD_OBJECT_FOREACH(obj, prop) {
            switch (prop->key) {
                case SPA_PARAM_ROUTE_index:
                    spa_pod_get_int(&prop->value, &r.index);
                    break;
                case SPA_PARAM_ROUTE_device:
                    spa_pod_get_int(&prop->value, &r.device);
                    break;
                case SPA_PARAM_ROUTE_direction:
                    spa_pod_get_id(&prop->value, &r.direction);
                    break;
                case SPA_PARAM_ROUTE_props:
                    read_props_pod(&prop->value, r.vol, nullptr);
                    break;
                case SPA_PARAM_ROUTE_description:
                    r.description = pod_text(&prop->value, 63);
                    break;
                default:
                    break;
            }
        }
        if (r.index < 0 || r.device < 0) return audio_card_change::None;
        // Matched by device and direction, not by index, because control_of() looks routes up by
        // that pair. When the active port moves from speakers to headphones, a route with another
        // index comes for the same device and must replace the old one, or the stale volume would
        // be found first.
        auto same = std::find_if(d.routes.begin(), d.routes.end(),
                                 [&](const route& o) { return o.device == r.device && o.direction == r.direction; });
        if (same != d.routes.end())
            *same = std::move(r);
        else if (d.routes.size() < max_routes)
            d.routes.push_back(std::move(r));
        // Returned even for equal values; refresh_shown() does the comparing.
        return audio_card_change::Volume;
    }
    return audio_card_change::None;
}

void device_param(adevice& d, std::uint32_t id, const spa_pod* param) {
    audio_card_change c = card_param(d.card, id, param);
    if (c == audio_card_change::None) return;
    // Has to be set before refresh(), which reads and clears it.
    if (c == audio_card_change::Modes) audio_state.modes_changed = true;
    refresh();
}

}  // namespace

audio_card_change audio_card_param(audio_card& card, std::uint32_t id, const spa_pod* param) {
    return card_param(card, id, param);
}

bool audio_offered(const audio_profile& p, const audio_card& card) {
    // The active profile is offered whatever it is, even "off", so the list can show the present
    // state.
    if (p.index == card.active) return true;
    // Availability 1 is PipeWire's "no"; 0, unknown, is still offered, as many cards can't tell.
    return p.name != "off" && p.name != "pro-audio" && p.sinks > 0 && p.available != 1;
}

std::string audio_display_of(const audio_card& card, const audio_profile& p) {
    // The monitor's name comes from the first output port (direction 1) that has one and can be
    // used with this profile. An empty result means no monitor is known.
    for (const audio_port& pt : card.ports)
        if (pt.direction == 1 && !pt.monitor.empty() &&
            std::find(pt.profiles.begin(), pt.profiles.end(), p.index) != pt.profiles.end())
            return pt.monitor;
    return "";
}

namespace {

// ---- proxies ----------------------------------------------------------------------

std::optional<std::string> prop_text(const spa_dict* props, std::initializer_list<const char*> keys) {
    // The first key that is present wins, even with an empty value, so the order of `keys` is the
    // order of preference.
    for (const char* k : keys)
        if (const char* v = spa_dict_lookup(props, k); v) return std::string(v);
    return std::nullopt;
}

// PipeWire sends this on binding and again on changes; `change_mask` tells which part is new, and
// the other part is left alone.
void node_info(void* data, const pw_node_info* info) {
    auto* n = static_cast<anode*>(data);
    if (info->change_mask & PW_NODE_CHANGE_MASK_PARAMS) {
        for (std::uint32_t i = 0; i < info->n_params; ++i)
            if (info->params[i].id == SPA_PARAM_Props && (info->params[i].flags & SPA_PARAM_INFO_READ))
                pw_node_enum_params(reinterpret_cast<pw_node*>(n->proxy), 0, SPA_PARAM_Props, 0, UINT32_MAX, nullptr);
    }
    if (info->change_mask & PW_NODE_CHANGE_MASK_PROPS) {
        auto name = prop_text(info->props, {PW_KEY_NODE_NAME});
        auto description = prop_text(info->props, {PW_KEY_NODE_DESCRIPTION, PW_KEY_NODE_NICK, PW_KEY_NODE_NAME});
        // Compared before the moves below overwrite the old values; only these two show in the
        // Outputs and Inputs lists.
        if (name != n->name || description != n->description) audio_state.lists_changed = true;
        n->name = std::move(name);
        n->description = std::move(description);
        const char* dev = spa_dict_lookup(info->props, PW_KEY_DEVICE_ID);
        n->device_id = dev ? static_cast<std::uint32_t>(std::strtoul(dev, nullptr, 10)) : SPA_ID_INVALID;
        const char* rd = spa_dict_lookup(info->props, "card.profile.device");
        n->route_device = rd ? static_cast<std::int32_t>(std::strtol(rd, nullptr, 10)) : -1;
        // Run even when the names are equal, since a new device id or route device can change
        // which volume control applies.
        refresh();
    }
}

void node_param(void* data, int, std::uint32_t id, std::uint32_t, std::uint32_t, const spa_pod* param) {
    if (id != SPA_PARAM_Props) return;
    auto* n = static_cast<anode*>(data);
    // Read into a copy that starts from the present values, so a partial update keeps the rest and
    // a pod with nothing of use changes nothing.
    volume copy = n->props;
    bool any = false;
    read_props_pod(param, copy, &any);
    if (!any) return;
    n->props = std::move(copy);
    refresh();
}

const pw_node_events node_events = {.version = PW_VERSION_NODE_EVENTS, .info = node_info, .param = node_param};

void device_info(void* data, const pw_device_info* info) {
    auto* d = static_cast<adevice*>(data);
    auto* dev = reinterpret_cast<pw_device*>(d->proxy);
    if (info->change_mask & PW_DEVICE_CHANGE_MASK_PARAMS) {
        for (std::uint32_t i = 0; i < info->n_params; ++i) {
            const spa_param_info& p = info->params[i];
            if (!(p.flags & SPA_PARAM_INFO_READ)) continue;
            // Routes carry the volume, so they are asked for on each change of params, without
            // comparing flags. The three lists below are asked for again only when their flags
            // differ.
            if (p.id == SPA_PARAM_Route) pw_device_enum_params(dev, 0, SPA_PARAM_Route, 0, UINT32_MAX, nullptr);
            int slot = p.id == SPA_PARAM_EnumProfile ? 0
                       : p.id == SPA_PARAM_Profile   ? 1
                       : p.id == SPA_PARAM_EnumRoute ? 2
                                                     : -1;
            if (slot < 0 || d->param_flags[slot] == p.flags) continue;
            // Recorded before asking, so a further info event with the same flags doesn't ask
            // twice.
            d->param_flags[slot] = p.flags;
            pw_device_enum_params(dev, 0, p.id, 0, UINT32_MAX, nullptr);
        }
    }
    if (info->change_mask & PW_DEVICE_CHANGE_MASK_PROPS) {
        auto name = prop_text(info->props, {PW_KEY_DEVICE_NAME});
        auto description = prop_text(info->props, {PW_KEY_DEVICE_DESCRIPTION, PW_KEY_DEVICE_NICK, PW_KEY_DEVICE_NAME});
        if (name != d->card.name || description != d->card.description) {
            d->card.name = std::move(name);
            d->card.description = std::move(description);
            audio_state.modes_changed = true;
            refresh();
        }
    }
}

void device_param_event(void* data, int, std::uint32_t id, std::uint32_t, std::uint32_t, const spa_pod* param) {
    device_param(*static_cast<adevice*>(data), id, param);
}

const pw_device_events device_events = {
    .version = PW_VERSION_DEVICE_EVENTS, .info = device_info, .param = device_param_event};

// Runs inside pw_proxy_destroy(), whoever calls it, and is the place where a node's record goes
// away.
void node_destroyed(void* data) {
    auto* n = static_cast<anode*>(data);
    // The hooks live in the record, so they are unlinked before it is freed; otherwise PipeWire's
    // lists would point into freed memory.
    spa_hook_remove(&n->listener);
    spa_hook_remove(&n->proxy_listener);
    std::erase_if(audio_state.nodes, [&](const auto& p) { return p.get() == n; });
    // No refresh here, because the proxy is still being destroyed. proxy_removed(),
    // registry_global_remove() and disconnect() call it afterwards.
    audio_state.lists_changed = true;
}

void device_destroyed(void* data) {
    auto* d = static_cast<adevice*>(data);
    spa_hook_remove(&d->listener);
    spa_hook_remove(&d->proxy_listener);
    // A card without profiles adds nothing to OutputModes, so its going needs no signal.
    if (!d->card.profiles.empty()) audio_state.modes_changed = true;
    std::erase_if(audio_state.devices, [&](const auto& p) { return p.get() == d; });
}

void proxy_removed(void* data);

const pw_proxy_events node_proxy_events = {
    .version = PW_VERSION_PROXY_EVENTS, .destroy = node_destroyed, .removed = proxy_removed};
const pw_proxy_events device_proxy_events = {
    .version = PW_VERSION_PROXY_EVENTS, .destroy = device_destroyed, .removed = proxy_removed};

int metadata_property(void*, std::uint32_t subject, const char* key, const char*, const char* value) {
    // Subject 0 holds the settings that apply to the whole server, the defaults among them.
    if (subject != 0) return 0;
    // A null key means that the subject's properties were all cleared.
    if (!key) {
        audio_state.default_sink.reset();
        audio_state.default_source.reset();
    } else if (std::strcmp(key, "default.audio.sink") == 0) {
        // A removed property comes with a null value, which audio_default_name() turns into "no
        // default".
        audio_state.default_sink = audio_default_name(value);
    } else if (std::strcmp(key, "default.audio.source") == 0) {
        audio_state.default_source = audio_default_name(value);
    } else {
        return 0;
    }
    refresh();
    return 0;
}

const pw_metadata_events metadata_events = {.version = PW_VERSION_METADATA_EVENTS, .property = metadata_property};

void metadata_destroyed(void*) {
    spa_hook_remove(&audio_state.metadata_listener);
    spa_hook_remove(&audio_state.metadata_proxy_listener);
    // Cleared so that registry_global() can bind a new "default" metadata object when one appears.
    // The defaults came from this one, so they go with it.
    audio_state.metadata = nullptr;
    audio_state.metadata_id = SPA_ID_INVALID;
    audio_state.default_sink.reset();
    audio_state.default_source.reset();
}

const pw_proxy_events metadata_proxy_events = {
    .version = PW_VERSION_PROXY_EVENTS, .destroy = metadata_destroyed, .removed = proxy_removed};

// The record's proxy is the first field after the id in each of them; the handler gets
// the proxy through the record.
void proxy_removed(void* data) {
    // The metadata listener is registered with null data; nodes and devices pass their record.
    if (data == nullptr) {
        if (audio_state.metadata) pw_proxy_destroy(audio_state.metadata);
    } else {
        // `data` is only compared as an address until its kind is known. Destroying the proxy
        // erases the record from the vector being walked, so the function returns at once and
        // doesn't touch the iterator again.
        for (auto& n : audio_state.nodes)
            if (n.get() == data) return pw_proxy_destroy(n->proxy), refresh();
        for (auto& d : audio_state.devices)
            if (d.get() == data) return pw_proxy_destroy(d->proxy), refresh();
    }
    refresh();
}

std::string program_name(const spa_dict* props) {
    std::string app = prop_text(props, {PW_KEY_APP_NAME, PW_KEY_APP_PROCESS_BINARY, PW_KEY_NODE_NAME}).value_or("");
    // Newlines separate the entries of in_use_by, so one inside a name would split it in two.
    std::replace(app.begin(), app.end(), '\n', ' ');
    return app;
}

void registry_global(void*, std::uint32_t id, std::uint32_t, const char* type, std::uint32_t, const spa_dict* props) {
    if (!props) return;
    const char* media_class = spa_dict_lookup(props, PW_KEY_MEDIA_CLASS);
    std::string_view cls = media_class ? media_class : "";
    // Binds the objects that matter and ignores the rest, monitors of other classes and video
    // nodes included.
    if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0 && (cls == "Audio/Sink" || cls == "Audio/Source")) {
        auto n = std::make_unique<anode>();
        n->id = id;
        n->sink = cls == "Audio/Sink";
        n->proxy = static_cast<pw_proxy*>(pw_registry_bind(audio_state.registry, id, type, PW_VERSION_NODE, 0));
        // The record isn't in the list yet and has no hooks registered, so dropping it is enough.
        if (!n->proxy) return;
        pw_node_add_listener(reinterpret_cast<pw_node*>(n->proxy), &n->listener, &node_events, n.get());
        pw_proxy_add_listener(n->proxy, &n->proxy_listener, &node_proxy_events, n.get());
        std::uint32_t ids[] = {SPA_PARAM_Props};
        // Subscribing makes the server send later changes of the volume and mute to node_param()
        // without being asked.
        pw_node_subscribe_params(reinterpret_cast<pw_node*>(n->proxy), ids, 1);
        audio_state.nodes.insert(audio_state.nodes.begin(), std::move(n));
        // No refresh yet, as the node has no name until node_info() runs; the flag waits for the
        // refresh there.
        audio_state.lists_changed = true;
    } else if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0 && cls == "Stream/Input/Audio") {
        // Streams aren't bound: the id and the program's name from the announcement are enough,
        // and links tell whether one is recording.
        audio_state.streams.insert(audio_state.streams.begin(), astream{id, program_name(props)});
        refresh();
    } else if (std::strcmp(type, PW_TYPE_INTERFACE_Device) == 0 && cls == "Audio/Device") {
        auto d = std::make_unique<adevice>();
        d->id = id;
        d->proxy = static_cast<pw_proxy*>(pw_registry_bind(audio_state.registry, id, type, PW_VERSION_DEVICE, 0));
        if (!d->proxy) return;
        pw_device_add_listener(reinterpret_cast<pw_device*>(d->proxy), &d->listener, &device_events, d.get());
        pw_proxy_add_listener(d->proxy, &d->proxy_listener, &device_proxy_events, d.get());
        std::uint32_t ids[] = {SPA_PARAM_Route, SPA_PARAM_EnumProfile, SPA_PARAM_Profile, SPA_PARAM_EnumRoute};
        // Keep the count in step with `ids`. The params arrive in device_param_event().
        pw_device_subscribe_params(reinterpret_cast<pw_device*>(d->proxy), ids, 4);
        audio_state.devices.insert(audio_state.devices.begin(), std::move(d));
    } else if (std::strcmp(type, PW_TYPE_INTERFACE_Link) == 0) {
        const char* out = spa_dict_lookup(props, PW_KEY_LINK_OUTPUT_NODE);
        const char* in = spa_dict_lookup(props, PW_KEY_LINK_INPUT_NODE);
        // A link without both ends can't tell who records from what.
        if (!out || !in) return;
        audio_state.links.insert(audio_state.links.begin(),
                                 alink{id, static_cast<std::uint32_t>(std::strtoul(out, nullptr, 10)),
                                       static_cast<std::uint32_t>(std::strtoul(in, nullptr, 10))});
        refresh();
    } else if (std::strcmp(type, PW_TYPE_INTERFACE_Metadata) == 0 && !audio_state.metadata) {
        const char* name = spa_dict_lookup(props, PW_KEY_METADATA_NAME);
        // Servers have several metadata objects; the default devices are in the one named
        // "default". The test above keeps a second from replacing one that is bound.
        if (!name || std::strcmp(name, "default") != 0) return;
        audio_state.metadata =
            static_cast<pw_proxy*>(pw_registry_bind(audio_state.registry, id, type, PW_VERSION_METADATA, 0));
        if (!audio_state.metadata) return;
        audio_state.metadata_id = id;
        pw_metadata_add_listener(reinterpret_cast<pw_metadata*>(audio_state.metadata), &audio_state.metadata_listener,
                                 &metadata_events, nullptr);
        pw_proxy_add_listener(audio_state.metadata, &audio_state.metadata_proxy_listener, &metadata_proxy_events,
                              nullptr);
    }
}

// An id belongs to one object, so the lookups below match in one list at most. If proxy_removed()
// came first the record is already gone and nothing is found.
void registry_global_remove(void*, std::uint32_t id) {
    if (audio_state.metadata && audio_state.metadata_id == id) {
        pw_proxy_destroy(audio_state.metadata);
    } else {
        for (auto& n : audio_state.nodes)
            if (n->id == id) {
                // Destroying erases the entry from this very vector, so the loop must end here.
                pw_proxy_destroy(n->proxy);
                break;
            }
        for (auto& d : audio_state.devices)
            if (d->id == id) {
                pw_proxy_destroy(d->proxy);
                break;
            }
        std::erase_if(audio_state.streams, [&](const astream& s) { return s.id == id; });
        std::erase_if(audio_state.links, [&](const alink& l) { return l.id == id; });
    }
    refresh();
}

const pw_registry_events registry_events = {
    .version = PW_VERSION_REGISTRY_EVENTS, .global = registry_global, .global_remove = registry_global_remove};

// ---- connection -------------------------------------------------------------------

void connect();

int on_retry(sd_event_source*, std::uint64_t, void*) {
    // Let go first, so that a failing connect() can set the next timer through schedule_retry().
    audio_state.retry.reset();
    if (!audio_state.core) connect();
    return 0;
}

void schedule_retry() {
    if (audio_state.retry) return;
    sd_event_source* timer = nullptr;
    if (sd_event_add_time_relative(audio_state.s->event, &timer, CLOCK_MONOTONIC, retry_us, 0, on_retry, nullptr) >= 0)
        audio_state.retry.reset(timer);
}

// Takes the connection down from the leaves to the root: bound proxies, then the registry, then
// the core, which the others depend on. It also runs when the link is already dead, and ends by
// publishing that there is no audio.
void disconnect() {
    while (!audio_state.nodes.empty()) pw_proxy_destroy(audio_state.nodes.front()->proxy);
    while (!audio_state.devices.empty()) pw_proxy_destroy(audio_state.devices.front()->proxy);
    // metadata_destroyed() clears the pointer and both default names.
    if (audio_state.metadata) pw_proxy_destroy(audio_state.metadata);
    audio_state.streams.clear();
    audio_state.links.clear();
    if (audio_state.registry) {
        // The listener is unlinked by hand, as the registry has no destroy handler here. Its hook
        // in audio_state is used again by the next connection.
        spa_hook_remove(&audio_state.registry_listener);
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(audio_state.registry));
        audio_state.registry = nullptr;
    }
    if (audio_state.core) {
        spa_hook_remove(&audio_state.core_listener);
        pw_core_disconnect(audio_state.core);
        audio_state.core = nullptr;
    }
    // Both lists are now empty, and refresh() sends them only when these flags are set.
    audio_state.lists_changed = true;
    audio_state.modes_changed = true;
    refresh();
}

// Runs from sd-event, outside PipeWire's own callbacks, where the core may be destroyed.
int on_lost(sd_event_source*, void*) {
    audio_state.lost.reset();
    if (audio_state.core) disconnect();
    schedule_retry();
    return 0;
}

void core_error(void*, std::uint32_t id, int, int res, const char* message) {
    // Other errors concern single objects and leave the connection up. A broken pipe on the core
    // means the server is gone, and a pending `lost` means this was handled already.
    if (id != PW_ID_CORE || res != -EPIPE || audio_state.lost) return;
    shelld_log("warning", "lost PipeWire (%s); trying again every 2 s",
               message && message[0] ? message : "disconnected");
    // Not inside PipeWire's callback: from the event loop.
    sd_event_source* defer = nullptr;
    if (sd_event_add_defer(audio_state.s->event, &defer, on_lost, nullptr) >= 0) audio_state.lost.reset(defer);
}

const pw_core_events core_events = {.version = PW_VERSION_CORE_EVENTS, .error = core_error};

// Used for the first connection and for each retry. With no server, it sets the timer and returns;
// records arrive later, through registry_global(), as the loop is iterated.
void connect() {
    audio_state.core =
        pw_context_connect(audio_state.context, pw_properties_new("application.name", "tanvo-shelld", nullptr), 0);
    if (!audio_state.core) {
        schedule_retry();
        return;
    }
    pw_core_add_listener(audio_state.core, &audio_state.core_listener, &core_events, nullptr);
    audio_state.registry = pw_core_get_registry(audio_state.core, PW_VERSION_REGISTRY, 0);
    if (audio_state.registry)
        pw_registry_add_listener(audio_state.registry, &audio_state.registry_listener, &registry_events, nullptr);
    shelld_log("info", "connected to PipeWire");
}

int on_pipewire(sd_event_source*, int, std::uint32_t, void*) {
    // Timeout 0: handles what is ready and returns, so the daemon's loop is never blocked here.
    pw_loop_iterate(audio_state.loop, 0);
    return 0;
}

// ---- writing ----------------------------------------------------------------------

int write_props(const control& c, anode& n, const std::vector<float>* channels, std::optional<bool> mute) {
    // Sends new volumes, a new mute or both; what is null or empty isn't written and so stays as
    // it is. For a card's route the Props object is nested in a Route object and sent to the
    // device, otherwise it goes to the node by itself. The records aren't changed here: the
    // server's events bring the new values.
    alignas(8) std::uint8_t buffer[1024];
    spa_pod_builder b;
    spa_pod_builder_init(&b, buffer, sizeof buffer);
    spa_pod_frame outer, inner;
    if (c.via) {
        spa_pod_builder_push_object(&b, &outer, SPA_TYPE_OBJECT_ParamRoute, SPA_PARAM_Route);
        spa_pod_builder_add(&b, SPA_PARAM_ROUTE_index, SPA_POD_Int(c.via->index), SPA_PARAM_ROUTE_device,
                            SPA_POD_Int(c.via->device), 0);
        // Writes just the key; the Props object pushed next becomes its value.
        spa_pod_builder_prop(&b, SPA_PARAM_ROUTE_props, 0);
    }
    spa_pod_builder_push_object(&b, &inner, SPA_TYPE_OBJECT_Props, SPA_PARAM_Props);
    if (channels)
        spa_pod_builder_add(&b, SPA_PROP_channelVolumes,
                            SPA_POD_Array(sizeof(float), SPA_TYPE_Float, channels->size(), channels->data()), 0);
    if (mute) spa_pod_builder_add(&b, SPA_PROP_mute, SPA_POD_Bool(*mute), 0);
    auto* pod = static_cast<spa_pod*>(spa_pod_builder_pop(&b, &inner));
    if (c.via) {
        // `save` asks for the route's settings to be remembered. It belongs to the outer object,
        // so it is added after the inner one is closed.
        spa_pod_builder_add(&b, SPA_PARAM_ROUTE_save, SPA_POD_Bool(true), 0);
        // Frames close in the reverse order of opening. The outer pod replaces the inner as the
        // one to send.
        pod = static_cast<spa_pod*>(spa_pod_builder_pop(&b, &outer));
    }
    // The builder gives null when the pod outgrew the buffer.
    if (!pod) return -ENOSPC;
    if (c.via) return pw_device_set_param(reinterpret_cast<pw_device*>(c.device->proxy), SPA_PARAM_Route, 0, pod);
    return pw_node_set_param(reinterpret_cast<pw_node*>(n.proxy), SPA_PARAM_Props, 0, pod);
}

int no_default(bool sink, sd_bus_error* error) {
    return sd_bus_error_set(error, error_unavailable, sink ? "There's no audio output" : "There's no audio input");
}

int failed(sd_bus_error* error, const char* what, int r) {
    // `r` is a negative errno, as PipeWire returns it; sd-bus wants it positive.
    return sd_bus_error_set_errnof(error, -r, "%s: %s", what, std::strerror(-r));
}

int set_volume(sd_bus_message* m, sd_bus_error* error, bool sink, bool step) {
    double value = 0;
    int r = sd_bus_message_read(m, "d", &value);
    if (r < 0) return r;
    if (!std::isfinite(value)) return sd_bus_error_set(error, error_invalid_args, "The volume isn't a number");
    // With no connection the records are gone, so the caller gets the same "no audio output" or
    // "no audio input" as with no default device.
    anode* n = audio_state.core ? default_node(sink) : nullptr;
    control c = n ? control_of(*n) : control{};
    if (!c.vol) return no_default(sink, error);
    // A step is added on the published scale, not to the raw channels: from 0.95 a step of 0.1
    // gives 1.05, which audio_channels_for() clamps to 1.
    double target = step ? audio_published_volume(c.vol->channels) + value : value;
    auto channels = audio_channels_for(c.vol->channels, target);
    if (!channels) return sd_bus_error_set(error, error_invalid_args, "The volume isn't a number");
    r = write_props(c, *n, &*channels, std::nullopt);
    if (r < 0) return failed(error, "Couldn't set the volume", r);
    return sd_bus_reply_method_return(m, "");
}

int set_muted(sd_bus_message* m, sd_bus_error* error, bool sink) {
    int mute = 0;
    int r = sd_bus_message_read(m, "b", &mute);
    if (r < 0) return r;
    anode* n = audio_state.core ? default_node(sink) : nullptr;
    control c = n ? control_of(*n) : control{};
    if (!c.vol) return no_default(sink, error);
    r = write_props(c, *n, nullptr, mute != 0);
    if (r < 0) return failed(error, "Couldn't mute", r);
    return sd_bus_reply_method_return(m, "");
}

int set_default(sd_bus_message* m, sd_bus_error* error, bool sink) {
    const char* name = nullptr;
    int r = sd_bus_message_read(m, "s", &name);
    if (r < 0) return r;
    // The metadata object is where the choice is written, so a connection alone isn't enough.
    if (!audio_state.core || !audio_state.metadata)
        return sd_bus_error_set(error, error_unavailable, "PipeWire has no default-device metadata");
    // Looked up by direction too, so a source's name is refused as an output.
    if (!node_named(sink, name))
        return sd_bus_error_setf(error, error_no_such_device, "There's no audio %s called %s",
                                 sink ? "output" : "input", name);
    // The name is put into JSON text as it stands; a quote would end the string early and a
    // backslash would start an escape.
    if (std::strpbrk(name, "\"\\"))
        return sd_bus_error_set(error, error_invalid_args, "Unusual characters in the name");
    std::string value = std::string("{ \"name\": \"") + name + "\" }";
    // This writes the configured default, the user's wish. The session manager decides the actual
    // one and announces it as default.audio.sink or default.audio.source, which
    // metadata_property() follows; the Output and Input properties change only then.
    r = pw_metadata_set_property(reinterpret_cast<pw_metadata*>(audio_state.metadata), 0,
                                 sink ? "default.configured.audio.sink" : "default.configured.audio.source",
                                 "Spa:String:JSON", value.c_str());
    if (r < 0) return failed(error, "Couldn't set the default", r);
    return sd_bus_reply_method_return(m, "");
}

int method_set_output_volume(sd_bus_message* m, void*, sd_bus_error* e) {
    return set_volume(m, e, true, false);
}
int method_step_output_volume(sd_bus_message* m, void*, sd_bus_error* e) {
    return set_volume(m, e, true, true);
}
int method_set_output_muted(sd_bus_message* m, void*, sd_bus_error* e) {
    return set_muted(m, e, true);
}
int method_set_default_output(sd_bus_message* m, void*, sd_bus_error* e) {
    return set_default(m, e, true);
}
int method_set_input_volume(sd_bus_message* m, void*, sd_bus_error* e) {
    return set_volume(m, e, false, false);
}
int method_step_input_volume(sd_bus_message* m, void*, sd_bus_error* e) {
    return set_volume(m, e, false, true);
}
int method_set_input_muted(sd_bus_message* m, void*, sd_bus_error* e) {
    return set_muted(m, e, false);
}
int method_set_default_input(sd_bus_message* m, void*, sd_bus_error* e) {
    return set_default(m, e, false);
}

int method_set_output_mode(sd_bus_message* m, void*, sd_bus_error* error) {
    const char *card = nullptr, *name = nullptr;
    int r = sd_bus_message_read(m, "ss", &card, &name);
    if (r < 0) return r;
    if (!audio_state.core) return sd_bus_error_set(error, error_unavailable, "PipeWire isn't running");
    adevice* d = nullptr;
    for (auto& dev : audio_state.devices)
        if (dev->card.name == card) d = dev.get();
    if (!d) return sd_bus_error_setf(error, error_no_such_device, "There's no sound card called %s", card);
    const profile* chosen = nullptr;
    // The same test as in append_modes(), so a caller can choose just what the OutputModes
    // property lists.
    for (const profile& p : d->card.profiles)
        if (p.name == name && audio_offered(p, d->card)) {
            chosen = &p;
            break;
        }
    if (!chosen)
        return sd_bus_error_setf(error, error_no_such_device, "The card %s has no output mode called %s", card, name);
    alignas(8) std::uint8_t buffer[256];
    spa_pod_builder b;
    spa_pod_builder_init(&b, buffer, sizeof buffer);
    auto* pod = static_cast<spa_pod*>(spa_pod_builder_add_object(&b, SPA_TYPE_OBJECT_ParamProfile, SPA_PARAM_Profile,
                                                                 SPA_PARAM_PROFILE_index, SPA_POD_Int(chosen->index),
                                                                 SPA_PARAM_PROFILE_save, SPA_POD_Bool(true)));
    // The card's `active` isn't touched: it changes when the server reports the new profile, and
    // OutputModes is signalled then.
    r = pod ? pw_device_set_param(reinterpret_cast<pw_device*>(d->proxy), SPA_PARAM_Profile, 0, pod) : -ENOSPC;
    if (r < 0) return failed(error, "Couldn't switch the card", r);
    return sd_bus_reply_method_return(m, "");
}

// ---- properties -------------------------------------------------------------------

int append_nodes(sd_bus_message* reply, bool sink) {
    int r = sd_bus_message_open_container(reply, 'a', "(ss)");
    for (auto it = audio_state.nodes.begin(); r >= 0 && it != audio_state.nodes.end(); ++it) {
        const anode& n = **it;
        // A node without a name can't be chosen by SetDefaultOutput or SetDefaultInput, so it
        // isn't listed.
        if (n.sink != sink || !n.name) continue;
        // The name stands in for a missing description. The temporary string lives until the call
        // returns, and sd-bus copies the text.
        r = sd_bus_message_append(reply, "(ss)", n.name->c_str(), n.description.value_or(*n.name).c_str());
    }
    return r < 0 ? r : sd_bus_message_close_container(reply);
}

// One entry for each offered profile of each named card: card name and description, profile name
// and description, monitor or empty text, and whether it is the active one. Names come back
// unchanged in SetOutputMode.
int append_modes(sd_bus_message* reply) {
    int r = sd_bus_message_open_container(reply, 'a', "(sssssb)");
    for (auto it = audio_state.devices.begin(); r >= 0 && it != audio_state.devices.end(); ++it) {
        const audio_card& c = (*it)->card;
        if (!c.name) continue;
        for (std::size_t i = 0; r >= 0 && i < c.profiles.size(); ++i) {
            const profile& p = c.profiles[i];
            if (!audio_offered(p, c)) continue;
            r = sd_bus_message_append(reply, "(sssssb)", c.name->c_str(), c.description.value_or(*c.name).c_str(),
                                      p.name.c_str(), p.description.c_str(), audio_display_of(c, p).c_str(),
                                      static_cast<int>(p.index == c.active));
        }
    }
    return r < 0 ? r : sd_bus_message_close_container(reply);
}

int audio_get_property(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void*,
                       sd_bus_error*) {
    std::string_view p = property;
    bool out = p.starts_with("Output");
    const shown& sh = out ? audio_state.output : audio_state.input;
    // Cuts off the direction: "OutputVolume" leaves "Volume", "InputMuted" leaves "Muted", and
    // "Output" leaves nothing, which asks for the device's name.
    std::string_view rest = p.substr(out ? 6 : 5);
    // The lists are answered before the suffixes are looked at, because "Outputs" and "Inputs"
    // would leave a bare "s".
    if (p == "Outputs" || p == "Inputs") return append_nodes(reply, out);
    if (p == "OutputModes") return append_modes(reply);
    if (p == "InputInUseBy") {
        int r = sd_bus_message_open_container(reply, 'a', "s");
        std::size_t at = 0;
        // Splits the joined names: for "a\nb" the entries start at 0 and 2, and the next position,
        // 4, is past the length of 3. An empty text gives an empty array, not one empty name.
        while (r >= 0 && !audio_state.in_use_by.empty() && at <= audio_state.in_use_by.size()) {
            std::size_t end = audio_state.in_use_by.find('\n', at);
            if (end == std::string::npos) end = audio_state.in_use_by.size();
            r = sd_bus_message_append(reply, "s", audio_state.in_use_by.substr(at, end - at).c_str());
            at = end + 1;
        }
        return r < 0 ? r : sd_bus_message_close_container(reply);
    }
    if (rest == "Available") return sd_bus_message_append(reply, "b", static_cast<int>(sh.available));
    if (rest.empty()) return sd_bus_message_append(reply, "s", sh.name.c_str());
    if (rest == "Description") return sd_bus_message_append(reply, "s", sh.description.c_str());
    if (rest == "Port") return sd_bus_message_append(reply, "s", sh.port.c_str());
    if (rest == "Volume") return sd_bus_message_append(reply, "d", sh.volume);
    if (rest == "Muted") return sd_bus_message_append(reply, "b", static_cast<int>(sh.mute));
    return -EINVAL;
}

#define AUDIO_PROPERTY(name, type) \
    SD_BUS_PROPERTY(name, type, audio_get_property, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE)

// refresh_shown() builds its property names from a prefix and a suffix, and audio_get_property()
// takes them apart again. A name or type changed here has to change in both.
const sd_bus_vtable audio_vtable[] = {
    SD_BUS_VTABLE_START(0),
    AUDIO_PROPERTY("OutputAvailable", "b"),
    AUDIO_PROPERTY("Output", "s"),
    AUDIO_PROPERTY("OutputDescription", "s"),
    AUDIO_PROPERTY("OutputPort", "s"),
    AUDIO_PROPERTY("OutputVolume", "d"),
    AUDIO_PROPERTY("OutputMuted", "b"),
    AUDIO_PROPERTY("Outputs", "a(ss)"),
    AUDIO_PROPERTY("InputAvailable", "b"),
    AUDIO_PROPERTY("Input", "s"),
    AUDIO_PROPERTY("InputDescription", "s"),
    AUDIO_PROPERTY("InputPort", "s"),
    AUDIO_PROPERTY("InputVolume", "d"),
    AUDIO_PROPERTY("InputMuted", "b"),
    AUDIO_PROPERTY("Inputs", "a(ss)"),
    AUDIO_PROPERTY("InputInUseBy", "as"),
    AUDIO_PROPERTY("OutputModes", "a(sssssb)"),
    SD_BUS_METHOD_WITH_ARGS("SetOutputVolume", SD_BUS_ARGS("d", volume), SD_BUS_NO_RESULT, method_set_output_volume,
                            SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_ARGS("StepOutputVolume", SD_BUS_ARGS("d", delta), SD_BUS_NO_RESULT, method_step_output_volume,
                            SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_ARGS("SetOutputMuted", SD_BUS_ARGS("b", muted), SD_BUS_NO_RESULT, method_set_output_muted,
                            SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_ARGS("SetDefaultOutput", SD_BUS_ARGS("s", name), SD_BUS_NO_RESULT, method_set_default_output,
                            SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_ARGS("SetOutputMode", SD_BUS_ARGS("s", card, "s", profile), SD_BUS_NO_RESULT,
                            method_set_output_mode, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_ARGS("SetInputVolume", SD_BUS_ARGS("d", volume), SD_BUS_NO_RESULT, method_set_input_volume,
                            SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_ARGS("StepInputVolume", SD_BUS_ARGS("d", delta), SD_BUS_NO_RESULT, method_step_input_volume,
                            SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_ARGS("SetInputMuted", SD_BUS_ARGS("b", muted), SD_BUS_NO_RESULT, method_set_input_muted,
                            SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_ARGS("SetDefaultInput", SD_BUS_ARGS("s", name), SD_BUS_NO_RESULT, method_set_default_input,
                            SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

}  // namespace

// Only a failure to serve the interface is returned. Trouble with PipeWire is logged and gives 0,
// so the daemon runs on with the audio properties at their empty values.
int audio_init(shelld* s) {
    audio_state.s = s;
    int r = shelld_serve(s, audio_state.vtable_slot, shell_path, audio_interface, audio_vtable);
    if (r < 0) return r;
    pw_init(nullptr, nullptr);
    // Remembered so that audio_finish() calls pw_deinit() only after a pw_init().
    audio_state.library = true;
    audio_state.loop = pw_loop_new(nullptr);
    if (!audio_state.loop) {
        shelld_log("warning", "no PipeWire loop: no audio");
        return 0;
    }
    // Entered for good rather than around each iteration; audio_finish() leaves it before
    // destroying it.
    pw_loop_enter(audio_state.loop);
    audio_state.context = pw_context_new(audio_state.loop, nullptr, 0);
    sd_event_source* io = nullptr;
    r = audio_state.context
            ? sd_event_add_io(s->event, &io, pw_loop_get_fd(audio_state.loop), EPOLLIN, on_pipewire, nullptr)
            : -errno;
    // The context goes at once, but the loop is left for audio_finish() to leave and destroy.
    if (r < 0) {
        shelld_log("warning", "couldn't run PipeWire's loop (%s): no audio", std::strerror(r == 0 ? EIO : -r));
        if (audio_state.context) pw_context_destroy(audio_state.context);
        audio_state.context = nullptr;
        return 0;
    }
    audio_state.io.reset(io);
    // A server that isn't up yet is no error: connect() sets a timer and tries again.
    connect();
    return 0;
}

// Undoes audio_init() in reverse. Each part is checked, so this also works after an init that
// stopped halfway.
void audio_finish() {
    // Comes first, while the bus and the vtable are still there, because disconnect() ends in a
    // refresh that signals the properties going empty.
    if (audio_state.core) disconnect();
    audio_state.retry.reset();
    audio_state.lost.reset();
    if (audio_state.context) pw_context_destroy(audio_state.context);
    audio_state.context = nullptr;
    // The source watches the loop's own descriptor, so it goes before the loop is destroyed.
    audio_state.io.reset();
    if (audio_state.loop) {
        pw_loop_leave(audio_state.loop);
        pw_loop_destroy(audio_state.loop);
    }
    audio_state.loop = nullptr;
    audio_state.default_sink.reset();
    audio_state.default_source.reset();
    audio_state.in_use_by.clear();
    audio_state.output = audio_state.input = shown{};
    audio_state.vtable_slot.reset();
    // Comes after the PipeWire objects are gone, since it shuts the library down.
    if (audio_state.library) pw_deinit();
    audio_state.library = false;
    audio_state.s = nullptr;
}

}  // namespace tanvo_shelld
