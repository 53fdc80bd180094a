// The Action, Selection and Value interfaces: one "click" action per acting object, with
// its key binding; selection read from the children's Selected state, and a value the
// provider sets.
#include <cmath>

#include "sys/atspi/atspi.hpp"

namespace atspi {

namespace {

// The call's index argument: an i32 when it is the only argument (through variants).
std::optional<std::int32_t> index_arg(const dbus::Message& m) {
    // A missing, extra or differently typed argument gives nothing, and each caller decides what
    // that means: GetSelectedChild takes index 0, the others answer false.
    if (m.body.size() != 1) return std::nullopt;
    const auto* i = dbus::as<std::int32_t>(m.body[0]);
    if (!i) return std::nullopt;
    return *i;
}

// A provider without the procedure counts as one that refused.
bool act(const Bridge& b, std::uint64_t id) {
    return b.do_action && b.do_action(b.user_data, id);
}

// Negative indexes are turned away here and never reach the provider.
std::optional<std::uint64_t> child_at(const Bridge& b, std::uint64_t id, std::int32_t index) {
    std::uint64_t out = 0;
    if (index < 0 || !b.child || !b.child(b.user_data, id, index, out)) return std::nullopt;
    return out;
}

}  // namespace

std::vector<std::uint64_t> selected_of(const Bridge& b, std::uint64_t id) {
    std::vector<std::uint64_t> out;
    if (!b.child) return out;
    Node_Info n = node_of(b, id);
    for (int k = 0; k < n.child_count; ++k) {
        std::optional<std::uint64_t> child = child_at(b, id, k);
        // The first child the provider cannot give ends the scan, even if child_count promised
        // more; those found so far are kept, in child order.
        if (!child) break;
        if (node_of(b, *child).states & bit(State::Selected)) out.push_back(*child);
    }
    return out;
}

std::optional<std::vector<dbus::Value>> action_iface(const Bridge& b, const dbus::Message& m, std::uint64_t id) {
    using Reply = std::vector<dbus::Value>;
    Node_Info n = node_of(b, id);
    std::string_view member = m.member;
    // An object has one action or none, so the index argument of these members is not looked at.
    if (member == "GetNActions") return Reply{std::int32_t{n.has_action ? 1 : 0}};
    if (member == "GetName" || member == "GetActionName" || member == "GetLocalizedName")
        return Reply{std::string(n.has_action ? "click" : "")};
    if (member == "GetDescription") return Reply{std::string()};
    if (member == "GetKeyBinding") return Reply{n.has_action ? n.key_binding : std::string()};
    if (member == "GetActions") {
        // The element signature is set explicitly, so the array has its type even with no items.
        dbus::Array actions{.sig = "(sss)"};
        if (n.has_action) actions.items.push_back(dbus::Struct{{std::string("click"), std::string(), n.key_binding}});
        return Reply{std::move(actions)};
    }
    if (member == "DoAction") return Reply{act(b, id)};
    if (member == "DoActionName") {
        std::optional<std::string_view> name;
        if (m.body.size() == 1) name = dbus::as_string(m.body[0]);
        // `name` stays empty when the argument is missing or no string; that compares unequal to
        // "click", so nothing is done and the reply is false.
        return Reply{name == "click" && act(b, id)};
    }
    return std::nullopt;
}

std::optional<std::vector<dbus::Value>> selection_iface(const Bridge& b, const dbus::Message& m, std::uint64_t id) {
    using Reply = std::vector<dbus::Value>;
    std::string_view member = m.member;
    if (member == "GetNSelectedChildren") return Reply{static_cast<std::int32_t>(selected_of(b, id).size())};
    if (member == "GetSelectedChild") {
        std::vector<std::uint64_t> selected = selected_of(b, id);
        std::int32_t index = index_arg(m).value_or(0);
        // The index counts selected children, not all children: with children 1 and 3 selected,
        // index 1 gives child 3 and index 2 the null reference.
        if (index < 0 || std::size_t(index) >= selected.size()) return Reply{null_ref(b)};
        return Reply{ref(b, selected[std::size_t(index)])};
    }
    if (member == "SelectChild") {
        // Here the index counts all children. Selecting means doing the child's own action, so
        // true says that the provider accepted it, not that the Selected state was read back.
        std::optional<std::int32_t> index = index_arg(m);
        std::optional<std::uint64_t> child = index && b.do_action ? child_at(b, id, *index) : std::nullopt;
        return Reply{child && act(b, *child)};
    }
    if (member == "IsChildSelected") {
        std::optional<std::int32_t> index = index_arg(m);
        std::optional<std::uint64_t> child = index ? child_at(b, id, *index) : std::nullopt;
        return Reply{child && (node_of(b, *child).states & bit(State::Selected)) != 0};
    }
    // These are known members that change nothing, so they answer false; an empty result would
    // mean that the interface lacks them.
    if (member == "DeselectChild" || member == "DeselectSelectedChild" || member == "ClearSelection" ||
        member == "SelectAll")
        return Reply{false};
    return std::nullopt;
}

bool set_current_value(const Bridge& b, std::uint64_t id, double value) {
    // The object must report a value before the provider is asked to set one.
    return node_of(b, id).has_value && b.set_value && b.set_value(b.user_data, id, value);
}

std::optional<std::vector<dbus::Value>> value_iface(const Bridge& b, const dbus::Message& m, std::uint64_t id) {
    if (m.member != "SetCurrentValue") return std::nullopt;
    const auto* v = m.body.size() == 1 ? dbus::as<double>(m.body[0]) : nullptr;
    // NaN, infinities and arguments that are not a single double answer false without reaching the
    // provider.
    return std::vector<dbus::Value>{v && std::isfinite(*v) && set_current_value(b, id, *v)};
}

}  // namespace atspi
