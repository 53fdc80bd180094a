// What the text-view tests share: a clipboard that records what was copied, and the
// messages a view's link and context-menu events become.
#pragma once

#include <string>
#include <string_view>

#include "veska/edit/text_area.hpp"
#include "veska/run/handler.hpp"

namespace view_test {

inline std::string copied;
inline bool clip_set(void*, std::string_view s) {
    copied = s;
    return true;
}

struct Link_Msg {
    std::string target;
};
inline Link_Msg link_msg(const veska::Ev<std::string>& e) {
    return {e.value};
}
struct Ctx_Msg {
    veska::Editor_Context ctx;
};
inline Ctx_Msg ctx_msg(const veska::Ev<veska::Editor_Context>& e) {
    return {e.value};
}

}  // namespace view_test
