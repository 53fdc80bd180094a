// What each interface the object server answers holds: its properties (the one list that
// Get, GetAll and the introspection data read) and the methods it answers, as the
// introspection data describes them to a reader.
#include "sys/atspi/atspi.hpp"

namespace atspi {

namespace {

constexpr Property_Def properties[] = {
    {"org.a11y.atspi.Accessible", "Name", "s", false},
    {"org.a11y.atspi.Accessible", "Description", "s", false},
    {"org.a11y.atspi.Accessible", "Parent", "(so)", false},
    {"org.a11y.atspi.Accessible", "ChildCount", "i", false},
    {"org.a11y.atspi.Accessible", "Locale", "s", false},
    {"org.a11y.atspi.Accessible", "AccessibleId", "s", false},
    {"org.a11y.atspi.Accessible", "HelpText", "s", false},
    {"org.a11y.atspi.Application", "ToolkitName", "s", false},
    {"org.a11y.atspi.Application", "Version", "s", false},
    {"org.a11y.atspi.Application", "AtspiVersion", "s", false},
    {"org.a11y.atspi.Application", "Id", "i", true},
    {"org.a11y.atspi.Text", "CharacterCount", "i", false},
    {"org.a11y.atspi.Text", "CaretOffset", "i", false},
    {"org.a11y.atspi.Value", "MinimumValue", "d", false},
    {"org.a11y.atspi.Value", "MaximumValue", "d", false},
    {"org.a11y.atspi.Value", "CurrentValue", "d", true},
    {"org.a11y.atspi.Value", "MinimumIncrement", "d", false},
    {"org.a11y.atspi.Value", "Text", "s", false},
    {"org.a11y.atspi.Action", "NActions", "i", false},
    {"org.a11y.atspi.Selection", "NSelectedChildren", "i", false},
    {"org.a11y.atspi.Table", "NRows", "i", false},
    {"org.a11y.atspi.Table", "NColumns", "i", false},
    {"org.a11y.atspi.Table", "Caption", "(so)", false},
    {"org.a11y.atspi.Table", "Summary", "(so)", false},
    {"org.a11y.atspi.Table", "NSelectedRows", "i", false},
    {"org.a11y.atspi.Table", "NSelectedColumns", "i", false},
    {"org.a11y.atspi.TableCell", "ColumnSpan", "i", false},
    {"org.a11y.atspi.TableCell", "Position", "(ii)", false},
    {"org.a11y.atspi.TableCell", "RowSpan", "i", false},
    {"org.a11y.atspi.TableCell", "Table", "(so)", false},
};

struct Methods {
    std::string_view interface;
    std::string_view xml;  // the <method> elements, indented for their interface
};

constexpr Methods methods[] = {
    {"org.a11y.atspi.Accessible", R"xml(    <method name="GetChildAtIndex"><arg direction="in" name="index" type="i"/><arg direction="out" type="(so)"/></method>
    <method name="GetChildren"><arg direction="out" type="a(so)"/></method>
    <method name="GetIndexInParent"><arg direction="out" type="i"/></method>
    <method name="GetRelationSet"><arg direction="out" type="a(ua(so))"/></method>
    <method name="GetRole"><arg direction="out" type="u"/></method>
    <method name="GetRoleName"><arg direction="out" type="s"/></method>
    <method name="GetLocalizedRoleName"><arg direction="out" type="s"/></method>
    <method name="GetState"><arg direction="out" type="au"/></method>
    <method name="GetAttributes"><arg direction="out" type="a{ss}"/></method>
    <method name="GetApplication"><arg direction="out" type="(so)"/></method>
    <method name="GetInterfaces"><arg direction="out" type="as"/></method>
)xml"},
    {"org.a11y.atspi.Component", R"xml(    <method name="Contains"><arg direction="in" name="x" type="i"/><arg direction="in" name="y" type="i"/><arg direction="in" name="coord_type" type="u"/><arg direction="out" type="b"/></method>
    <method name="GetAccessibleAtPoint"><arg direction="in" name="x" type="i"/><arg direction="in" name="y" type="i"/><arg direction="in" name="coord_type" type="u"/><arg direction="out" type="(so)"/></method>
    <method name="GetExtents"><arg direction="in" name="coord_type" type="u"/><arg direction="out" type="(iiii)"/></method>
    <method name="GetPosition"><arg direction="in" name="coord_type" type="u"/><arg direction="out" name="x" type="i"/><arg direction="out" name="y" type="i"/></method>
    <method name="GetSize"><arg direction="out" name="width" type="i"/><arg direction="out" name="height" type="i"/></method>
    <method name="GetLayer"><arg direction="out" type="u"/></method>
    <method name="GetMDIZOrder"><arg direction="out" type="n"/></method>
    <method name="GrabFocus"><arg direction="out" type="b"/></method>
    <method name="GetAlpha"><arg direction="out" type="d"/></method>
)xml"},
    {"org.freedesktop.DBus.Properties", R"xml(    <method name="Get"><arg direction="in" name="interface" type="s"/><arg direction="in" name="name" type="s"/><arg direction="out" type="v"/></method>
    <method name="GetAll"><arg direction="in" name="interface" type="s"/><arg direction="out" type="a{sv}"/></method>
    <method name="Set"><arg direction="in" name="interface" type="s"/><arg direction="in" name="name" type="s"/><arg direction="in" name="value" type="v"/></method>
)xml"},
    {"org.freedesktop.DBus.Introspectable", R"xml(    <method name="Introspect"><arg direction="out" type="s"/></method>
)xml"},
    {"org.a11y.atspi.Application", R"xml(    <method name="GetLocale"><arg direction="in" name="lctype" type="u"/><arg direction="out" type="s"/></method>
    <method name="RegisterEventListener"><arg direction="in" name="event" type="s"/></method>
    <method name="DeregisterEventListener"><arg direction="in" name="event" type="s"/></method>
)xml"},
    {"org.a11y.atspi.Text", R"xml(    <method name="GetStringAtOffset"><arg direction="in" name="offset" type="i"/><arg direction="in" name="granularity" type="u"/><arg direction="out" type="s"/><arg direction="out" name="startOffset" type="i"/><arg direction="out" name="endOffset" type="i"/></method>
    <method name="GetText"><arg direction="in" name="startOffset" type="i"/><arg direction="in" name="endOffset" type="i"/><arg direction="out" type="s"/></method>
    <method name="SetCaretOffset"><arg direction="in" name="offset" type="i"/><arg direction="out" type="b"/></method>
    <method name="GetTextBeforeOffset"><arg direction="in" name="offset" type="i"/><arg direction="in" name="type" type="u"/><arg direction="out" type="s"/><arg direction="out" name="startOffset" type="i"/><arg direction="out" name="endOffset" type="i"/></method>
    <method name="GetTextAtOffset"><arg direction="in" name="offset" type="i"/><arg direction="in" name="type" type="u"/><arg direction="out" type="s"/><arg direction="out" name="startOffset" type="i"/><arg direction="out" name="endOffset" type="i"/></method>
    <method name="GetTextAfterOffset"><arg direction="in" name="offset" type="i"/><arg direction="in" name="type" type="u"/><arg direction="out" type="s"/><arg direction="out" name="startOffset" type="i"/><arg direction="out" name="endOffset" type="i"/></method>
    <method name="GetCharacterAtOffset"><arg direction="in" name="offset" type="i"/><arg direction="out" type="i"/></method>
    <method name="GetAttributeValue"><arg direction="in" name="offset" type="i"/><arg direction="in" name="attributeName" type="s"/><arg direction="out" type="s"/></method>
    <method name="GetAttributes"><arg direction="in" name="offset" type="i"/><arg direction="out" type="a{ss}"/><arg direction="out" name="startOffset" type="i"/><arg direction="out" name="endOffset" type="i"/></method>
    <method name="GetDefaultAttributes"><arg direction="out" type="a{ss}"/></method>
    <method name="GetCharacterExtents"><arg direction="in" name="offset" type="i"/><arg direction="in" name="coordType" type="u"/><arg direction="out" name="x" type="i"/><arg direction="out" name="y" type="i"/><arg direction="out" name="width" type="i"/><arg direction="out" name="height" type="i"/></method>
    <method name="GetOffsetAtPoint"><arg direction="in" name="x" type="i"/><arg direction="in" name="y" type="i"/><arg direction="in" name="coordType" type="u"/><arg direction="out" type="i"/></method>
    <method name="GetNSelections"><arg direction="out" type="i"/></method>
    <method name="GetSelection"><arg direction="in" name="selectionNum" type="i"/><arg direction="out" name="startOffset" type="i"/><arg direction="out" name="endOffset" type="i"/></method>
    <method name="AddSelection"><arg direction="in" name="startOffset" type="i"/><arg direction="in" name="endOffset" type="i"/><arg direction="out" type="b"/></method>
    <method name="RemoveSelection"><arg direction="in" name="selectionNum" type="i"/><arg direction="out" type="b"/></method>
    <method name="SetSelection"><arg direction="in" name="selectionNum" type="i"/><arg direction="in" name="startOffset" type="i"/><arg direction="in" name="endOffset" type="i"/><arg direction="out" type="b"/></method>
    <method name="GetBoundedRanges"><arg direction="in" name="x" type="i"/><arg direction="in" name="y" type="i"/><arg direction="in" name="width" type="i"/><arg direction="in" name="height" type="i"/><arg direction="in" name="coordType" type="u"/><arg direction="in" name="xClipType" type="u"/><arg direction="in" name="yClipType" type="u"/><arg direction="out" type="a(iisv)"/></method>
    <method name="GetRangeExtents"><arg direction="in" name="startOffset" type="i"/><arg direction="in" name="endOffset" type="i"/><arg direction="in" name="coordType" type="u"/><arg direction="out" name="x" type="i"/><arg direction="out" name="y" type="i"/><arg direction="out" name="width" type="i"/><arg direction="out" name="height" type="i"/></method>
    <method name="GetAttributeRun"><arg direction="in" name="offset" type="i"/><arg direction="in" name="includeDefaults" type="b"/><arg direction="out" type="a{ss}"/><arg direction="out" name="startOffset" type="i"/><arg direction="out" name="endOffset" type="i"/></method>
    <method name="GetDefaultAttributeSet"><arg direction="out" type="a{ss}"/></method>
    <method name="ScrollSubstringTo"><arg direction="in" name="startOffset" type="i"/><arg direction="in" name="endOffset" type="i"/><arg direction="in" name="type" type="u"/><arg direction="out" type="b"/></method>
    <method name="ScrollSubstringToPoint"><arg direction="in" name="startOffset" type="i"/><arg direction="in" name="endOffset" type="i"/><arg direction="in" name="type" type="u"/><arg direction="in" name="x" type="i"/><arg direction="in" name="y" type="i"/><arg direction="out" type="b"/></method>
)xml"},
    {"org.a11y.atspi.Value", R"xml(    <method name="SetCurrentValue"><arg direction="in" name="value" type="d"/><arg direction="out" type="b"/></method>
)xml"},
    {"org.a11y.atspi.Action", R"xml(    <method name="GetDescription"><arg direction="in" name="index" type="i"/><arg direction="out" type="s"/></method>
    <method name="GetName"><arg direction="in" name="index" type="i"/><arg direction="out" type="s"/></method>
    <method name="GetLocalizedName"><arg direction="in" name="index" type="i"/><arg direction="out" type="s"/></method>
    <method name="GetKeyBinding"><arg direction="in" name="index" type="i"/><arg direction="out" type="s"/></method>
    <method name="GetActions"><arg direction="out" type="a(sss)"/></method>
    <method name="DoAction"><arg direction="in" name="index" type="i"/><arg direction="out" type="b"/></method>
    <method name="DoActionName"><arg direction="in" name="name" type="s"/><arg direction="out" type="b"/></method>
)xml"},
    {"org.a11y.atspi.Selection", R"xml(    <method name="GetSelectedChild"><arg direction="in" name="selectedChildIndex" type="i"/><arg direction="out" type="(so)"/></method>
    <method name="SelectChild"><arg direction="in" name="childIndex" type="i"/><arg direction="out" type="b"/></method>
    <method name="DeselectSelectedChild"><arg direction="in" name="selectedChildIndex" type="i"/><arg direction="out" type="b"/></method>
    <method name="IsChildSelected"><arg direction="in" name="childIndex" type="i"/><arg direction="out" type="b"/></method>
    <method name="SelectAll"><arg direction="out" type="b"/></method>
    <method name="ClearSelection"><arg direction="out" type="b"/></method>
    <method name="DeselectChild"><arg direction="in" name="childIndex" type="i"/><arg direction="out" type="b"/></method>
)xml"},
    {"org.a11y.atspi.Table", R"xml(    <method name="GetAccessibleAt"><arg direction="in" name="row" type="i"/><arg direction="in" name="column" type="i"/><arg direction="out" type="(so)"/></method>
    <method name="GetIndexAt"><arg direction="in" name="row" type="i"/><arg direction="in" name="column" type="i"/><arg direction="out" type="i"/></method>
    <method name="GetRowAtIndex"><arg direction="in" name="index" type="i"/><arg direction="out" type="i"/></method>
    <method name="GetColumnAtIndex"><arg direction="in" name="index" type="i"/><arg direction="out" type="i"/></method>
    <method name="GetRowDescription"><arg direction="in" name="row" type="i"/><arg direction="out" type="s"/></method>
    <method name="GetColumnDescription"><arg direction="in" name="column" type="i"/><arg direction="out" type="s"/></method>
    <method name="GetRowExtentAt"><arg direction="in" name="row" type="i"/><arg direction="in" name="column" type="i"/><arg direction="out" type="i"/></method>
    <method name="GetColumnExtentAt"><arg direction="in" name="row" type="i"/><arg direction="in" name="column" type="i"/><arg direction="out" type="i"/></method>
    <method name="GetRowHeader"><arg direction="in" name="row" type="i"/><arg direction="out" type="(so)"/></method>
    <method name="GetColumnHeader"><arg direction="in" name="column" type="i"/><arg direction="out" type="(so)"/></method>
    <method name="GetSelectedRows"><arg direction="out" type="ai"/></method>
    <method name="GetSelectedColumns"><arg direction="out" type="ai"/></method>
    <method name="IsRowSelected"><arg direction="in" name="row" type="i"/><arg direction="out" type="b"/></method>
    <method name="IsColumnSelected"><arg direction="in" name="column" type="i"/><arg direction="out" type="b"/></method>
    <method name="IsSelected"><arg direction="in" name="row" type="i"/><arg direction="in" name="column" type="i"/><arg direction="out" type="b"/></method>
    <method name="AddRowSelection"><arg direction="in" name="row" type="i"/><arg direction="out" type="b"/></method>
    <method name="AddColumnSelection"><arg direction="in" name="column" type="i"/><arg direction="out" type="b"/></method>
    <method name="RemoveRowSelection"><arg direction="in" name="row" type="i"/><arg direction="out" type="b"/></method>
    <method name="RemoveColumnSelection"><arg direction="in" name="column" type="i"/><arg direction="out" type="b"/></method>
    <method name="GetRowColumnExtentsAtIndex"><arg direction="in" name="index" type="i"/><arg direction="out" type="b"/><arg direction="out" name="row" type="i"/><arg direction="out" name="col" type="i"/><arg direction="out" name="row_extents" type="i"/><arg direction="out" name="col_extents" type="i"/><arg direction="out" name="is_selected" type="b"/></method>
)xml"},
    {"org.a11y.atspi.TableCell", R"xml(    <method name="GetRowHeaderCells"><arg direction="out" type="a(so)"/></method>
    <method name="GetColumnHeaderCells"><arg direction="out" type="a(so)"/></method>
    <method name="GetRowColumnSpan"><arg direction="out" name="row" type="i"/><arg direction="out" name="col" type="i"/><arg direction="out" name="row_extents" type="i"/><arg direction="out" name="col_extents" type="i"/></method>
)xml"},
};

std::string_view methods_of(std::string_view interface) {
    for (const Methods& m : methods)
        if (m.interface == interface) return m.xml;
    return {};
}

}  // namespace

std::span<const Property_Def> property_defs() {
    return properties;
}

std::string introspect_xml(std::uint64_t id, const Node_Info& node) {
    std::string out =
        "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\" "
        "\"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n<node>\n";
    std::vector<std::string_view> names = {"org.a11y.atspi.Accessible", "org.a11y.atspi.Component",
                                           "org.freedesktop.DBus.Properties", "org.freedesktop.DBus.Introspectable"};
    std::vector<std::string_view> rest = interfaces_of(id, node);
    names.insert(names.end(), rest.begin() + 2, rest.end());
    for (std::string_view name : names) {
        out += std::format("  <interface name=\"{}\">\n", name);
        out += methods_of(name);
        for (const Property_Def& p : properties)
            if (p.interface == name)
                out += std::format("    <property name=\"{}\" type=\"{}\" access=\"{}\"/>\n", p.name, p.type,
                                   p.writable ? "readwrite" : "read");
        out += "  </interface>\n";
    }
    out += "</node>\n";
    return out;
}

}  // namespace atspi
