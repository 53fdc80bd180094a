// What the centre's, the toasts' and the calendar's messages do.
#include <algorithm>

#include "apps/morrin_panel/core/msg.hpp"
#include "apps/morrin_panel/notify/notify.hpp"
#include "wl/process.hpp"

namespace morrin_panel {

// The result is a value for notif.center_tab: 0 is the notifications tab and 1 the log, so with
// nothing missed the log is shown.
int center_tab_on_opening(const Panel& p) {
    return missed_count(p) > 0 ? 0 : 1;
}

bool notify_update(Panel& p, const Msg& m) {
    // It tests the whole history, not the tab's list, so the centre stays open on an empty tab
    // while older entries remain in the log.
    auto close_when_empty = [&] {
        if (p.notif.history.empty()) p.center_open = false;
    };
    switch (m.kind) {
        case Kind::Calendar_Prev_Month:
            --p.cal_offset;
            return true;
        case Kind::Calendar_Next_Month:
            ++p.cal_offset;
            return true;
        case Kind::Calendar_This_Month:
            p.cal_offset = 0;
            return true;
        case Kind::Dnd_Toggle:
            p.dnd = !p.dnd;
            // The flag is flipped first because both calls are given the panel and must find the
            // new value in it.
            dnd_publish(p);
            save_config(p);
            return true;
        case Kind::Notif_Clear_All:
            // Going from the back keeps the lower indices valid after each removal: three entries
            // go as 2, 1, 0, and an empty history skips the loop.
            for (std::size_t i = p.notif.history.size(); i-- > 0;) remove_notif_at(p, i);
            p.center_open = false;
            return true;
        case Kind::Notif_Dismiss:
            remove_notif_id(p, m.notif_id);
            close_when_empty();
            return true;
        case Kind::Toast_Hide:
            for (Notif& n : p.notif.history)
                if (n.id == m.notif_id) {
                    // Only the toast goes; the entry stays in the history.
                    n.toast = false;
                    notif_publish(p);
                    break;
                }
            return true;
        case Kind::Notif_Clear_App:
            clear_group_of(p, m.notif_id);
            close_when_empty();
            return true;
        case Kind::Notif_Mute_App:
            // The id merely stands for its application, whose name is what gets muted or unmuted.
            for (const Notif& n : p.notif.history)
                if (n.id == m.notif_id) {
                    toggle_mute(p, n.app_name);
                    break;
                }
            return true;
        case Kind::Notif_Action:
            // A negative choice becomes 0 before the cast, which would otherwise turn it into a
            // huge index.
            invoke_action(p, m.notif_id, std::size_t(std::max(m.choice, 0)));
            close_when_empty();
            return true;
        case Kind::Center_Tab_Notifications:
            p.notif.center_tab = 0;
            return true;
        case Kind::Center_Tab_Log:
            p.notif.center_tab = 1;
            return true;
        case Kind::Open_Notification_Settings:
            (void)wl::tq_spawn("tanvo-settings --page=notifications");
            return true;
        default:
            return false;
    }
}

}  // namespace morrin_panel
