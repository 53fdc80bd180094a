/*
 * Turns a shell message into one line of text such as Taskbar_Reorder{from=0x1f, to=0x2a,
 * before=true}. trace_text takes the name from a table by the index of the held alternative, then
 * visits the message so that overload resolution picks the fields function for its type. That
 * function appends name=value pairs to a Trace, which owns the growing string and remembers
 * whether a separator is due. Strings are written by length and containers by count, so their
 * contents stay out of the trace. A type without an overload of its own prints with empty braces.
 */
#include <cstdio>
#include <string>

#include "apps/tanvo_shell/core/apps.hpp"
#include "apps/tanvo_shell/core/msg.hpp"

namespace tanvo_shell {

namespace {

// Collects the text of one message. The methods append straight to out, so fields appear in the
// order of the calls, and a fresh Trace is needed for each message because first is not reset.
struct Trace {
    std::string out;
    // True until the first field is written. trace_text puts the message name and the opening
    // brace into out directly, which leaves this untouched, so no comma follows the brace.
    bool first = true;

    // Has to run once before each field. The first call adds nothing and later ones add a comma
    // and a space, which is how two fields become a=1, b=2 with nothing trailing.
    void sep() {
        out += first ? "" : ", ";
        first = false;
    }
    // Prints in decimal. Callers convert sizes, enum values and coordinates to an integer first,
    // so an enum shows as its number and not as its name.
    void num(const char* name, long long v) {
        sep();
        out += name;
        out += '=';
        out += std::to_string(v);
    }
    void hex(const char* name, unsigned long long v) {
        // The longest result is 0x, sixteen digits and the terminating null, 19 characters, so 24
        // suffice. The # flag gives no prefix to zero: 255 prints as 0xff but 0 as plain 0.
        char buf[24];
        std::snprintf(buf, sizeof buf, "%#llx", v);
        sep();
        out += name;
        out += '=';
        out += buf;
    }
    void flag(const char* name, bool v) {
        sep();
        out += name;
        out += v ? "=true" : "=false";
    }
    // Only the length of a string is shown: it may be clipboard text or a password.
    void text(const char* name, const std::string& v) {
        sep();
        out += name;
        // A four-letter ASCII name comes out as name=<4 bytes>. The size is in bytes, so accented
        // UTF-8 text counts more than its characters, and an empty string still shows as <0
        // bytes>.
        out += "=<" + std::to_string(v.size()) + " bytes>";
    }
};

// Fallback for message types that have no overload below; they print as a bare name with empty
// braces. A non-template overload wins over this template when both match exactly. A message that
// gains data worth tracing needs its own overload, since without one it still compiles and lands
// here.
void fields(Trace&, const auto&) {}
void fields(Trace& t, const Primary& m) {
    t.text("name", m.name);
}
void fields(Trace& t, const Apps_Scanned& m) {
    // A missing database and a database without a list both print 0, the same as an empty list.
    // The check of db has to come before the one of list.
    t.num("apps", m.db && m.db->list ? (long long)m.db->list->apps.size() : 0);
    t.num("applets", m.db ? (long long)m.db->applets.size() : 0);
}
void fields(Trace& t, const Applet_Event& m) {
    // The event is itself a variant, so a second visit is needed. The key is read outside the type
    // tests, hence each alternative of ev must have a key member.
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            t.hex("key", e.key);
            // These tests use if constexpr because token, pid, min and preferred belong to
            // particular alternatives. A branch that does not apply is discarded when the lambda
            // is instantiated, where a plain if would fail to compile.
            if constexpr (std::is_same_v<E, Slot_Token>) t.text("token", e.token);
            if constexpr (std::is_same_v<E, Slot_Attached>) t.num("pid", e.pid);
            // The comma joins both calls into one statement, so the condition governs the two of
            // them without braces.
            if constexpr (std::is_same_v<E, Slot_Size_Hint>)
                t.num("min", (long long)e.min), t.num("preferred", (long long)e.preferred);
        },
        m.ev);
}
void fields(Trace& t, const Taskbar_Click& m) {
    // Groups are written in hex in all the overloads that carry one, so a click, a scroll and a
    // launch on the same group can be matched by eye.
    t.hex("group", m.group);
}
void fields(Trace& t, const Taskbar_Middle& m) {
    t.hex("group", m.group);
}
void fields(Trace& t, const Taskbar_Context& m) {
    t.hex("group", m.group);
}
void fields(Trace& t, const Taskbar_Rest& m) {
    t.hex("group", m.group);
}
void fields(Trace& t, const Taskbar_Scroll& m) {
    t.hex("group", m.group);
    // The casts drop any fraction toward zero: a step of 0.7 would show as 0 and one of -1.5 as
    // -1.
    t.num("x", (long long)m.steps[0]), t.num("y", (long long)m.steps[1]);
}
void fields(Trace& t, const Taskbar_Reorder& m) {
    t.hex("from", m.from), t.hex("to", m.to), t.flag("before", m.before);
}
void fields(Trace& t, const Taskbar_Pin& m) {
    t.hex("group", m.group);
}
void fields(Trace& t, const Dock_Pointer& m) {
    // Positions are shown in whole units, cut toward zero, which keeps a stream of pointer
    // messages short.
    t.num("x", (long long)m.at.pos.x), t.num("y", (long long)m.at.pos.y);
    t.flag("inside", m.at.inside), t.flag("held", m.at.held);
}
void fields(Trace& t, const Dock_Ease& m) {
    t.hex("tag", m.tag);
}
void fields(Trace& t, const Dock_Measured& m) {
    t.hex("tag", m.tag);
}
void fields(Trace& t, const Taskbar_Open_Files& m) {
    t.hex("group", m.group);
    // The number of files is traced, not their paths.
    t.num("files", (long long)m.files.size());
}
void fields(Trace& t, const Taskbar_Launch& m) {
    t.hex("group", m.group), t.num("action", (long long)m.action);
}
void fields(Trace& t, const Taskbar_Close& m) {
    t.hex("group", m.group);
}
void fields(Trace& t, const Taskbar_Pick& m) {
    t.num("window", (long long)m.window);
}
void fields(Trace& t, const Taskbar_Rest_Pick& m) {
    t.num("window", (long long)m.window);
}
void fields(Trace& t, const Taskbar_More_Pick& m) {
    t.hex("group", m.group), t.num("window", (long long)m.window);
}
void fields(Trace& t, const Taskbar_Thumb& m) {
    t.num("window", (long long)m.window);
    // A thumbnail message can come without an image; its size then prints as w=0, h=0.
    t.num("w", m.img ? m.img->width : 0), t.num("h", m.img ? m.img->height : 0);
}
void fields(Trace& t, const Applet_Ended& m) {
    t.hex("slot", m.slot);
}
void fields(Trace& t, const Applet_Restart& m) {
    t.hex("slot", m.slot);
}
void fields(Trace& t, const Compositor_Event& m) {
    t.num("id", m.id);
    t.text("output", m.output);
    t.num("level", m.level);
}
void fields(Trace& t, const Clip_Event& m) {
    t.num("action", int(m.action));
    t.text("output", m.output);
}
void fields(Trace& t, const Clip_Store& m) {
    t.num("gen", m.gen);
    // A null store prints as 0 entries, just like an empty one, so the trace cannot tell the two
    // apart.
    t.num("entries", m.store ? (long long)m.store->entries.size() : 0);
}
void fields(Trace& t, const Chip_Event& m) {
    t.num("kind", int(m.kind));
    // The saved flag and the file are traced for a stopped recording and left out for other kinds,
    // where the line has the kind alone.
    if (m.kind == Chip_Kind::Rec_Stopped) {
        t.flag("saved", m.saved);
        t.text("file", m.file);
    }
}
void fields(Trace& t, const Cc& m) {
    t.num("kind", int(m.kind));
    // num takes integers, so the value is scaled to thousandths to keep three decimals: 0.25
    // prints as value_milli=250.
    t.num("value_milli", (long long)(m.value * 1000));
    t.flag("on", m.on);
    t.num("index", m.index);
    t.hex("gen", m.gen);
    t.num("action", int(m.action));
}
void fields(Trace& t, const Quick_Event& m) {
    t.num("kind", int(m.kind));
    t.num("which", int(m.which));
    t.num("steps", m.steps);
}
void fields(Trace& t, const Display_Event& m) {
    t.num("kind", int(m.kind));
    t.hex("screen", m.screen);
    t.num("row", m.row);
    t.num("mode", int(m.mode));
    t.num("index", m.index);
}
void fields(Trace& t, const Display_Loaded& m) {
    t.num("gen", (long long)m.gen);
    t.flag("ok", m.ok);
    t.num("screens", (long long)m.screens.size());
    t.num("windows", (long long)m.windows.size());
    t.num("layouts", (long long)m.layouts.size());
}
void fields(Trace& t, const Weather_Event& m) {
    t.num("kind", int(m.kind));
}
void fields(Trace& t, const Weather_Fetched& m) {
    t.num("gen", (long long)m.gen);
    t.flag("ok", m.ok);
}
void fields(Trace& t, const Backups_Event& m) {
    t.num("kind", int(m.kind));
}
void fields(Trace& t, const Backups_Located& m) {
    t.num("gen", (long long)m.gen);
    t.flag("here", m.here);
}
void fields(Trace& t, const Notes_Event& m) {
    t.num("kind", int(m.kind));
    t.text("stem", m.stem);
    t.hex("tag", m.tag);
}
void fields(Trace& t, const Launcher_Event& m) {
    t.num("kind", int(m.kind));
}
void fields(Trace& t, const Panel_Event& m) {
    t.num("kind", int(m.kind));
    t.num("field", int(m.field));
    t.num("value", m.value);
    t.num("target", m.target);
    t.num("position", int(m.position));
    // The text of a panel event goes through text, so its length appears and not what was typed.
    t.text("text", m.text);
    t.num("gen", (long long)m.gen);
}
void fields(Trace& t, const Services_Changed& m) {
    // Without a snapshot this prints false, the same as a snapshot whose shelld is false.
    t.flag("shelld", m.snap && m.snap->shelld);
}
void fields(Trace& t, const Network_Failed& m) {
    t.text("target", m.target);
    t.text("error", m.error);
}
void fields(Trace& t, const Secrets_Requested& m) {
    t.num("id", m.id);
    // Says how many fields were asked for and nothing about them.
    t.num("fields", (long long)m.fields.size());
}
void fields(Trace& t, const Secrets_Cancelled& m) {
    t.num("id", m.id);
}
void fields(Trace& t, const Pairing_Requested& m) {
    t.num("id", m.id);
}
void fields(Trace& t, const Pairing_Cancelled& m) {
    t.num("id", m.id);
}
void fields(Trace& t, const Notification_Posted& m) {
    // Of the notification itself just the id is written; it is the value to match against later
    // Notification_Removed lines.
    t.num("id", m.n.id);
    t.flag("replaced", m.replaced);
}
void fields(Trace& t, const Notification_Removed& m) {
    t.num("id", m.id);
    t.num("reason", m.reason);
}
void fields(Trace& t, const Notifications_Listed& m) {
    t.num("list", (long long)m.list.size());
    t.flag("present", m.present);
}
void fields(Trace& t, const Notif& m) {
    t.num("kind", int(m.kind));
    t.num("id", m.id);
    t.num("index", m.index);
    t.num("gen", m.gen);
    t.flag("on", m.on);
}
void fields(Trace& t, const Osd_Hide& m) {
    t.num("gen", m.gen);
}
void fields(Trace& t, const Hide_Windows& m) {
    t.num("windows", (long long)m.windows.size());
}

// Indexed by the position of the alternative in Msg_Variant, so the entries must stand in the same
// order as the types there. A new message type needs its name at the matching place, not simply at
// the end.
constexpr const char* names[] = {"Tick",
                                 "Update_Check",
                                 "Bars_Changed",
                                 "Screens_Changed",
                                 "Appearance_Changed",
                                 "Primary",
                                 "Toggle_Calendar",
                                 "World_Changed",
                                 "Close_Calendar",
                                 "Apps_Scanned",
                                 "Apps_Scan_Done",
                                 "Apps_Dirs_Changed",
                                 "Pins_Changed",
                                 "Windows_Changed",
                                 "Taskbar_Bounce",
                                 "Taskbar_Click",
                                 "Taskbar_Middle",
                                 "Taskbar_Context",
                                 "Taskbar_Scroll",
                                 "Taskbar_Rest",
                                 "Taskbar_Reorder",
                                 "Taskbar_Open_Files",
                                 "Taskbar_Menu_Close",
                                 "Taskbar_Launch",
                                 "Taskbar_Pin",
                                 "Taskbar_Close",
                                 "Taskbar_Pick",
                                 "Taskbar_Rest_Pick",
                                 "Taskbar_More",
                                 "Taskbar_More_Pick",
                                 "Taskbar_Thumb",
                                 "Workspaces_Changed",
                                 "Applet_Event",
                                 "Applet_Ended",
                                 "Applet_Restart",
                                 "Power_Conf_Changed",
                                 "Notif_Conf_Changed",
                                 "Compositor_Event",
                                 "Clip_Event",
                                 "Clip_Store",
                                 "Chip_Event",
                                 "Weather_Event",
                                 "Weather_Fetched",
                                 "Backups_Event",
                                 "Backups_Located",
                                 "Notes_Event",
                                 "Panel_Event",
                                 "Hide_Windows",
                                 "Launcher_Event",
                                 "Services_Changed",
                                 "Network_Failed",
                                 "Inhibitors_Read",
                                 "Secrets_Requested",
                                 "Secrets_Cancelled",
                                 "Pairing_Requested",
                                 "Pairing_Cancelled",
                                 "Pairing_Failed",
                                 "Notification_Posted",
                                 "Notification_Removed",
                                 "Notifications_Listed",
                                 "Notif",
                                 "Osd_Hide",
                                 "Dock_Pointer",
                                 "Dock_Ease",
                                 "Dock_Measured",
                                 "Tray_Item_Changed",
                                 "Tray_Item_Gone",
                                 "Tray_Reset",
                                 "Tray_Menu_Loaded",
                                 "Tray_Menu_Failed",
                                 "Tray_Click",
                                 "Tray_Middle_Click",
                                 "Tray_Context",
                                 "Tray_Scroll",
                                 "Tray_Menu_Pick",
                                 "Tray_Menu_Close",
                                 "Status_Event",
                                 "Ws_Activate",
                                 "Ws_Scroll",
                                 "Ws_Context",
                                 "Ws_Menu_Close",
                                 "Ws_Move",
                                 "Tiling_Event",
                                 "Tiling_Loaded",
                                 "Cc",
                                 "Quick_Event",
                                 "Display_Event",
                                 "Display_Loaded",
                                 "Record_Geom",
                                 "Record_Windows",
                                 "Overview_Event"};
// Stops the build when a type is added or removed without its name, which also keeps the index of
// a held alternative inside the table. It compares counts, not order: two swapped names would
// still compile and label messages wrongly.
static_assert(std::size(names) == std::variant_size_v<Msg_Variant>);

}  // namespace

// The message must hold a value, because a valueless variant has an index far beyond the table. A
// Tick, which has no fields overload, gives Tick{}, and an Osd_Hide with gen 7 gives
// Osd_Hide{gen=7}.
std::string trace_text(const Msg& m) {
    Trace t;
    t.out = names[m.index()];
    t.out += '{';
    // The generic lambda is instantiated once for each alternative, so the choice of overload is
    // made at compile time from the exact type.
    std::visit([&](const auto& v) { fields(t, v); }, m);
    t.out += '}';
    return t.out;
}

}  // namespace tanvo_shell
