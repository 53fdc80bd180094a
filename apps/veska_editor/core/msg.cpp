#include "apps/veska_editor/core/msg.hpp"

#include <typeinfo>

namespace veska_editor {

Msg::Msg() = default;
Msg::Msg(const Msg&) = default;
Msg::Msg(Msg&&) noexcept = default;
Msg& Msg::operator=(const Msg&) = default;
Msg& Msg::operator=(Msg&&) noexcept = default;
Msg::~Msg() = default;

namespace {
template <class T>
constexpr std::string_view short_name() {
    std::string_view n = __PRETTY_FUNCTION__;  // "... [with T = veska_editor::msg::Name; ...]"
    std::size_t at = n.find("msg::");
    n.remove_prefix(at == std::string_view::npos ? 0 : at + 5);
    return n.substr(0, n.find_first_of(";]"));
}
}  // namespace

std::string msg_name(const Msg& m) {
    return std::visit([](const auto& v) { return std::string(short_name<std::decay_t<decltype(v)>>()); },
                      static_cast<const Msg_Variant&>(m));
}

}  // namespace veska_editor
