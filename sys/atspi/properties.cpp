// The Properties interface on every accessible object, and the cache that hands over
// the whole tree in one reply.
#include <cstdlib>
#include <deque>

#include "sys/atspi/atspi.hpp"

namespace atspi {

namespace {

struct Property_List {
    std::string_view interface;
    std::vector<std::string_view> names;
};
const Property_List property_lists[] = {
    {"org.a11y.atspi.Accessible", {"Name", "Description", "Parent", "ChildCount", "Locale", "AccessibleId"}},
    {"org.a11y.atspi.Application", {"ToolkitName", "Version", "AtspiVersion", "Id"}},
    {"org.a11y.atspi.Text", {"CharacterCount", "CaretOffset"}},
    {"org.a11y.atspi.Value", {"MinimumValue", "MaximumValue", "CurrentValue", "MinimumIncrement", "Text"}},
};

std::string string_arg(const dbus::Message& m, std::size_t i) {
    const auto* s = i < m.body.size() ? dbus::as<std::string>(m.body[i]) : nullptr;
    return s ? *s : std::string();
}

std::string locale() {
    const char* lang = std::getenv("LANG");
    return lang ? lang : "";
}

}  // namespace

std::optional<dbus::Value> property(const Bridge& b, std::uint64_t id, std::string_view interface,
                                    std::string_view name) {
    if (interface == "org.a11y.atspi.Accessible") {
        Node_Info n = node_of(b, id);
        if (name == "Name") return id == 0 && b.app_name ? dbus::Value(b.app_name()) : dbus::Value(n.name);
        if (name == "Description") return dbus::Value(n.description);
        if (name == "Parent") return parent_ref(b, id, n);
        if (name == "ChildCount") return dbus::Value(std::int32_t{n.child_count});
        if (name == "Locale") return dbus::Value(locale());
        if (name == "AccessibleId") return dbus::Value(std::string());
        return std::nullopt;
    }
    if (interface == "org.a11y.atspi.Application") {
        if (name == "ToolkitName") return dbus::Value(b.toolkit_name ? b.toolkit_name() : std::string("Veska"));
        if (name == "Version") return dbus::Value(b.toolkit_version ? b.toolkit_version() : std::string());
        if (name == "AtspiVersion") return dbus::Value(std::string("2.1"));
        if (name == "Id") return dbus::Value(b.app_id);
        return std::nullopt;
    }
    if (interface == "org.a11y.atspi.Text") {
        Text_Info t;
        if (!b.text || !b.text(b.user_data, id, t)) return std::nullopt;
        if (name == "CharacterCount") return dbus::Value(std::int32_t{char_at(t.text, std::int64_t(t.text.size()))});
        if (name == "CaretOffset") return dbus::Value(std::int32_t{t.caret < 0 ? 0 : char_at(t.text, t.caret)});
        return std::nullopt;
    }
    if (interface == "org.a11y.atspi.Value") {
        Node_Info n = node_of(b, id);
        if (!n.has_value) return std::nullopt;
        if (name == "MinimumValue") return dbus::Value(n.value_min);
        if (name == "MaximumValue") return dbus::Value(n.value_max);
        if (name == "CurrentValue") return dbus::Value(n.value);
        if (name == "MinimumIncrement") return dbus::Value(n.value_step);
        if (name == "Text") return dbus::Value(n.value_text);
        return std::nullopt;
    }
    return std::nullopt;
}

bool properties_call(Bridge& b, dbus::Connection& c, const dbus::Message& m, std::uint64_t id) {
    std::string interface = string_arg(m, 0), name = string_arg(m, 1);
    if (m.member == "Get") {
        std::optional<dbus::Value> v = property(b, id, interface, name);
        if (!v) {
            dbus::reply_error(c, m, "org.freedesktop.DBus.Error.InvalidArgs",
                              std::format("no property \"{}\" on \"{}\"", name, interface));
            return true;
        }
        dbus::Error e = dbus::reply(c, m, {dbus::variant(std::move(*v))});
        if (e != dbus::Error::None)
            debugf(b, "the reply to Get {}.{} on {} could not be sent: {}", interface, name, id, dbus::name(e));
        return true;
    }
    if (m.member == "GetAll") {
        dbus::Dict all{.key_sig = "s", .value_sig = "v"};
        for (const Property_List& list : property_lists) {
            if (list.interface != interface) continue;
            for (std::string_view p : list.names)
                if (std::optional<dbus::Value> v = property(b, id, interface, p))
                    all.entries.push_back({dbus::Value(std::string(p)), dbus::variant(std::move(*v))});
        }
        dbus::reply(c, m, {std::move(all)});
        return true;
    }
    if (m.member == "Set") {
        if (interface == "org.a11y.atspi.Application" && name == "Id" && m.body.size() > 2)
            if (const auto* given = dbus::as<std::int32_t>(m.body[2])) {
                b.app_id = *given;
                debugf(b, "the registry gave us application id {}", *given);
            }
        dbus::reply(c, m, {});
        return true;
    }
    return false;
}

dbus::Value cache_items(const Bridge& b) {
    dbus::Array items{.sig = "((so)(so)(so)a(so)assusau)"};
    std::deque<std::uint64_t> queue = {0};
    while (!queue.empty() && items.items.size() < max_cache_items) {
        std::uint64_t id = queue.front();
        queue.pop_front();
        Node_Info n = node_of(b, id);
        if (n.states & bit(State::Defunct)) continue;
        dbus::Array children{.sig = "(so)"};
        for (int k = 0; b.child && k < n.child_count; ++k) {
            std::uint64_t child = 0;
            if (!b.child(b.user_data, id, k, child)) break;
            children.items.push_back(ref(b, child));
            if (queue.size() < max_cache_items) queue.push_back(child);
        }
        items.items.push_back(dbus::Struct{{ref(b, id), ref(b, 0), parent_ref(b, id, n), std::move(children),
                                            dbus::string_array(interfaces_of(id, n)), dbus::Value(n.name),
                                            dbus::Value(n.role), dbus::Value(n.description), state_words(n.states)}});
    }
    return items;
}

}  // namespace atspi
