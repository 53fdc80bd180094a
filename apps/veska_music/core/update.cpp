// What each message does to the state.
#include "apps/veska_music/core/state.hpp"
#include "apps/veskatheme/veskatheme.hpp"

namespace veska_music {

Cmd update(State& s, Msg m) {
    return std::visit(
        [&](auto& v) -> Cmd {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, msg::Scanned>) {
                if (!v.result) return {};
                return adopt(s, std::move(*v.result));
            } else if constexpr (std::is_same_v<T, msg::Scan_Progress>) {
                s.scan_count = v.seen;
            } else if constexpr (std::is_same_v<T, msg::Rescan>) {
                return scan(s);
            } else if constexpr (std::is_same_v<T, msg::Appearance_Changed>) {
                veska::Theme t = veskatheme::tanvo_theme();
                if (t.name != s.theme_key) {
                    s.theme_key = t.name;
                    s.theme = std::move(t);
                }
            } else if constexpr (std::is_same_v<T, msg::Toast_Done>) {
                std::erase_if(s.toasts, [&](const Toast& t) { return t.id == v.id; });
            } else if constexpr (std::is_same_v<T, msg::Close>) {
                s.window_open = false;
                if (!s.loaded || s.paused) return veska::quit<Msg>();
            }
            return {};
        },
        static_cast<Msg_Variant&>(m));
}

}  // namespace veska_music
