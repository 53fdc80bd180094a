// The Properties interface on every accessible object, and the cache that hands over
// the whole tree in one reply.
#include <cmath>
#include <cstdlib>
#include <deque>

#include "sys/atspi/atspi.hpp"

namespace atspi {

namespace {

// A missing or mistyped argument becomes the empty string. It then matches no interface or
// property name, so a malformed Get ends in the ordinary InvalidArgs error.
std::string string_arg(const dbus::Message& m, std::size_t i) {
    const auto* s = i < m.body.size() ? dbus::as<std::string>(m.body[i]) : nullptr;
    return s ? *s : std::string();
}

// A number given as a double or an integer.
std::optional<double> number_of(const dbus::Value& v) {
    // The exact type decides, so each accepted type has its own test; anything else, such as a
    // string or a boolean, gives nullopt.
    if (const auto* d = dbus::as<double>(v)) return *d;
    if (const auto* i = dbus::as<std::int32_t>(v)) return double(*i);
    if (const auto* u = dbus::as<std::uint32_t>(v)) return double(*u);
    if (const auto* l = dbus::as<std::int64_t>(v)) return double(*l);
    return std::nullopt;
}

std::string locale() {
    // getenv gives null when LANG is not set, and a std::string must not be built from null.
    const char* lang = std::getenv("LANG");
    return lang ? lang : "";
}

}  // namespace

// Looks up one property for both Get and GetAll, so the two cannot disagree. nullopt means the
// object has no such property: Get turns it into an error and GetAll leaves the entry out.
std::optional<dbus::Value> property(const Bridge& b, std::uint64_t id, std::string_view interface,
                                    std::string_view name) {
    if (interface == "org.a11y.atspi.Accessible") {
        Node_Info n = node_of(b, id);
        // The root stands for the application, so its name comes from app_name when that callback
        // is set; otherwise the node's own name is used, as for other objects.
        if (name == "Name") return id == 0 && b.app_name ? dbus::Value(b.app_name()) : dbus::Value(n.name);
        if (name == "Description") return dbus::Value(n.description);
        if (name == "Parent") return parent_ref(b, id, n);
        if (name == "ChildCount") return dbus::Value(std::int32_t{n.child_count});
        if (name == "Locale") return dbus::Value(locale());
        if (name == "AccessibleId" || name == "HelpText") return dbus::Value(std::string());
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
        // The count is char_at taken at the end of the text, so it and the caret offset below are
        // counted by the same conversion. A negative caret is reported as 0.
        if (name == "CharacterCount") return dbus::Value(std::int32_t{char_at(t.text, std::int64_t(t.text.size()))});
        if (name == "CaretOffset") return dbus::Value(std::int32_t{t.caret < 0 ? 0 : char_at(t.text, t.caret)});
        return std::nullopt;
    }
    if (interface == "org.a11y.atspi.Action" && name == "NActions")
        return dbus::Value(std::int32_t{node_of(b, id).has_action ? 1 : 0});
    if (interface == "org.a11y.atspi.Selection" && name == "NSelectedChildren")
        return dbus::Value(static_cast<std::int32_t>(selected_of(b, id).size()));
    if (interface == "org.a11y.atspi.Value") {
        Node_Info n = node_of(b, id);
        // An object without a value has none of these properties, so Get answers with an error
        // instead of a made-up 0, and GetAll gives an empty dictionary.
        if (!n.has_value) return std::nullopt;
        if (name == "MinimumValue") return dbus::Value(n.value_min);
        if (name == "MaximumValue") return dbus::Value(n.value_max);
        if (name == "CurrentValue") return dbus::Value(n.value);
        if (name == "MinimumIncrement") return dbus::Value(n.value_step);
        if (name == "Text") return dbus::Value(n.value_text);
        return std::nullopt;
    }
    if (interface == "org.a11y.atspi.Table" || interface == "org.a11y.atspi.TableCell")
        return table_property(b, id, interface, name);
    return std::nullopt;
}

// Returns true for Get, GetAll and Set, whose replies are sent here, and false for another member,
// for which nothing is sent.
bool properties_call(Bridge& b, dbus::Connection& c, const dbus::Message& m, std::uint64_t id) {
    std::string interface = string_arg(m, 0), name = string_arg(m, 1);
    if (m.member == "Get") {
        std::optional<dbus::Value> v = property(b, id, interface, name);
        if (!v) {
            // An unknown property is still an answered call: the error is the reply, hence the
            // true below.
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
        // property_defs supplies the candidate names and property decides which of them this
        // object has. An interface that matches no definition gives an empty dictionary, not an
        // error. Each name is a separate lookup, so the node may be fetched several times for one
        // GetAll.
        for (const Property_Def& p : property_defs())
            if (p.interface == interface)
                if (std::optional<dbus::Value> v = property(b, id, interface, p.name))
                    all.entries.push_back({dbus::Value(std::string(p.name)), dbus::variant(std::move(*v))});
        dbus::reply(c, m, {std::move(all)});
        return true;
    }
    if (m.member == "Set") {
        // Set carries interface, name and value, the value wrapped in a variant, so the type tests
        // below need the unwrapped one. With fewer than three arguments this is null and nothing
        // is changed.
        const dbus::Value* given = m.body.size() > 2 ? &dbus::unwrap(m.body[2]) : nullptr;
        if (interface == "org.a11y.atspi.Application" && name == "Id" && given)
            if (const auto* id_given = dbus::as<std::int32_t>(*given)) {
                // The registry assigns this number by setting the Id property; keeping it makes
                // later reads of Id give back the same number.
                b.app_id = *id_given;
                debugf(b, "the registry gave us application id {}", *id_given);
            }
        // A value is set through the provider, which holds it to the object's range. Every
        // Set is answered as done, whatever became of it: libatspi frees the reply to its
        // property sets without looking, so an error answer (any) ends the reader that asked on
        // a libdbus assertion. What the object took is its CurrentValue, as with GTK.
        if (interface == "org.a11y.atspi.Value" && name == "CurrentValue") {
            // A missing value, a type number_of does not take, a NaN and an infinity all end in
            // the first branch below, so set_current_value is handed finite numbers only.
            std::optional<double> to = given ? number_of(*given) : std::nullopt;
            if (!to || !std::isfinite(*to))
                debugf(b, "a value set on {} that is no finite number is left", id);
            else if (!set_current_value(b, id, *to))
                debugf(b, "a value set on {} is not taken: {}", id, *to);
        }
        dbus::reply(c, m, {});
        return true;
    }
    return false;
}

// Walks the tree breadth first from the root and streams one struct per object into the writer, so
// the reply is not built in memory as Values first. The caller supplies a writer opened with
// cache_items_sig and sends it afterwards.
void write_cache_items(dbus::Writer& w, const Bridge& b) {
    const std::string_view own = own_name(b);
    char path[48];
    std::vector<std::uint64_t> children;
    std::deque<std::uint64_t> queue = {0};
    std::size_t written = 0;
    dbus::open_array(w);
    // Visited ids are not recorded, so this limit also ends the walk if the provider's tree should
    // loop back on itself.
    while (!queue.empty() && written < max_cache_items) {
        std::uint64_t id = queue.front();
        queue.pop_front();
        Node_Info n = node_of(b, id);
        // A defunct object is left out without counting towards the limit, and its children are
        // not visited through it.
        if (n.states & bit(State::Defunct)) continue;
        // The children are gathered before the struct is opened because they are needed twice: in
        // the queue for the walk and in this object's own list. clear keeps the storage for the
        // next object.
        children.clear();
        for (int k = 0; b.child && k < n.child_count; ++k) {
            std::uint64_t child = 0;
            if (!b.child(b.user_data, id, k, child)) break;
            children.push_back(child);
            // The cap holds back the queue but not `children`, so an object's entry still lists
            // its children when there is no more room to visit them.
            if (queue.size() < max_cache_items) queue.push_back(child);
        }
        // The writes from here on must keep to the order of cache_items_sig: the object, its
        // application, its parent, children, interfaces, name, role, description, states. Moving
        // one breaks the message's layout.
        dbus::open_struct(w);
        add_ref(w, own, path_into(path, id));
        // The application of each object is our root, the same answer GetApplication gives.
        add_ref(w, own, root_path);
        auto [parent_name, parent_path] = parent_name_and_path(b, id, n);
        add_ref(w, parent_name, parent_path);
        dbus::open_array(w);
        for (std::uint64_t child : children) add_ref(w, own, path_into(path, child));
        dbus::close_container(w);
        dbus::open_array(w);
        for (std::string_view name : interfaces_of(id, n)) dbus::add_string(w, name);
        dbus::close_container(w);
        dbus::add_string(w, n.name);
        dbus::add_u32(w, n.role);
        dbus::add_string(w, n.description);
        auto [low, high] = state_halves(n.states);
        dbus::open_array(w);
        dbus::add_u32(w, low);
        dbus::add_u32(w, high);
        dbus::close_container(w);
        // Ends the object's struct; the close before it ended the array of state words.
        dbus::close_container(w);
        ++written;
    }
    dbus::close_container(w);
}

}  // namespace atspi
