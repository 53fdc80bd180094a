// The message's special members, out of line so that the variant of every message is
// made, copied, moved and freed here only, each alternative through one table entry
// (veska/run/msg_variant.hpp). Copies and moves share what the variant instantiates for
// each alternative, so one file of both compiles in less time than the two did.
#include "apps/veska_editor/core/msg.hpp"

#include <typeinfo>

#include "veska/run/msg_variant.hpp"

namespace veska_editor {

Msg::Msg() = default;
Msg::Msg(const Msg& o) : Msg_Variant() { veska::variant_copy<Msg_Variant>(*this, o); }
Msg& Msg::operator=(const Msg& o) {
    if (this != &o) *this = Msg(o);
    return *this;
}
Msg::Msg(Msg&& o) noexcept : Msg_Variant() { veska::variant_move<Msg_Variant>(*this, o); }
Msg& Msg::operator=(Msg&& o) noexcept {
    if (this != &o) veska::variant_move<Msg_Variant>(*this, o);
    return *this;
}
Msg::~Msg() = default;

veska::Msg_Box box(Msg m) {
    return veska::box_msg(std::move(m));
}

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
