/*
 * Writes bars to disk: one file per bar in the folder panels under the configuration directory,
 * and panels.conf with the version and the bars' order. bar_text renders a bar whole, and
 * conf::replace_keys gets that text along with the keys it replaces. add_bar picks a free id,
 * writes the bar's file and only then the order, so a bar file that can't be written leaves the
 * order as it was. remove_bar rewrites the order alone and leaves the bar's file in place, which
 * is why free_bar_id looks at the files as well as at the order.
 */
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "apps/conf/conf.hpp"
#include "sys/files/small_file.hpp"
#include "apps/panelconf/panelconf.hpp"

namespace panelconf {

namespace {

constexpr std::size_t file_max = 1 << 20;

// Follows symbolic links, so a link to nothing counts as absent, as does a path that can't be
// looked up.
bool file_exists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

// An empty list gives an empty string, so an empty zone is still written, as a key with no value.
std::string joined(const std::vector<std::string>& ids) {
    std::string out;
    for (const std::string& id : ids) {
        if (!out.empty()) out += ", ";
        out += id;
    }
    return out;
}

std::string_view word(bool b) {
    return b ? "true" : "false";
}

// The bar file's own keys, in the order they are written.
constexpr std::string_view own_keys[] = {"style",   "edge",      "outputs",  "size",  "length", "align",  "floating",
                                         "rounded", "exclusive", "autohide", "lanes", "start",  "center", "end"};

}  // namespace

// The second call overwrites the error of the first: a folder that was already there is a success,
// a plain file in its place a failure.
bool ensure_dir(const std::string& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return std::filesystem::is_directory(folder, ec);
}

// The enum values index the name tables directly, so each table has to keep the order of its enum.
std::string bar_text(const Bar& b) {
    std::string t;
    t += "style = " + std::string(style_names[std::size_t(b.style)]) + "\n";
    t += "edge = " + std::string(edge_names[std::size_t(b.edge)]) + "\n";
    t += "outputs = " + b.outputs + "\n";
    t += "size = " + std::to_string(b.size) + "\n";
    t += "length = " + std::string(length_names[std::size_t(b.length)]) + "\n";
    t += "align = " + std::string(align_names[std::size_t(b.align)]) + "\n";
    t += "floating = " + std::string(word(b.floating)) + "\n";
    t += "rounded = " + std::string(word(b.rounded)) + "\n";
    t += "exclusive = " + std::string(word(b.exclusive)) + "\n";
    t += "autohide = " + std::string(autohide_names[std::size_t(b.autohide)]) + "\n";
    // Left out at 0; the key is still among own_keys, so an older lanes line goes when the value
    // returns to 0.
    if (b.lanes != 0) t += "lanes = " + std::to_string(b.lanes) + "\n";
    for (std::size_t z = 0; z < 3; ++z) t += std::string(zone_keys[z]) + " = " + joined(b.zones[z]) + "\n";
    for (const Option& o : b.options) t += o.key + " = " + o.value + "\n";
    return t;
}

bool write_bar(const std::string& config_dir, const Bar& bar) {
    // A value with a "#" or a line break would read back cut, or set keys of its own (the
    // rewrite lets a line of a key it replaces through).
    auto one_line = [](std::string_view v) { return v.find_first_of("#\r\n") == std::string_view::npos; };
    if (!bar_name_ok(bar.name) || !one_line(bar.outputs)) return false;
    // A "=" inside a key would split the line at the wrong place when it is read back.
    for (const Option& o : bar.options)
        if (o.key.empty() || !one_line(o.key) || o.key.find('=') != std::string::npos || !one_line(o.value))
            return false;
    std::string folder = config_dir + "/panels";
    if (!ensure_dir(folder)) return false;
    std::string path = folder + "/" + bar.name + ".conf";
    // Every setting the old file held goes, so an option taken off the bar leaves the file.
    bool ok = true;
    std::string old = file_exists(path) ? files::read_small_file(path, file_max, &ok) : std::string();
    // An old file that is there but can't be read stops the write, as its keys could not be listed
    // for replacement.
    if (!ok) return false;
    // Holds views and not copies, so the old text and the bar's options have to live until
    // replace_keys returns.
    std::vector<std::string_view> keys(std::begin(own_keys), std::end(own_keys));
    for (const conf::Line& l : conf::lines(old, conf::settings_files)) keys.push_back(l.key);
    for (const Option& o : bar.options) keys.push_back(o.key);
    return conf::replace_keys(path, keys, bar_text(bar)).has_value();
}

bool write_order(const std::string& config_dir, const std::vector<std::string>& names) {
    // One bad name refuses the whole order before anything is written.
    for (const std::string& n : names)
        if (!bar_name_ok(n)) return false;
    if (!ensure_dir(config_dir)) return false;
    std::string block = "version = " + std::to_string(panels_version) + "\norder = " + joined(names) + "\n";
    return conf::replace_keys(config_dir + "/panels.conf", {"version", "order"}, block).has_value();
}

// With "x" as the base and both "x" and "x-2" taken, the answer is "x-3". Nothing is reserved: the
// id is free only until someone writes it.
std::string free_bar_id(const std::string& config_dir, Shape shape, const std::vector<std::string>& order) {
    std::string base(shape_ids[std::min<std::size_t>(std::size_t(shape), 3)]);
    for (int n = 1;; ++n) {
        std::string id = n == 1 ? base : base + "-" + std::to_string(n);
        if (std::ranges::find(order, id) == order.end() && !file_exists(config_dir + "/panels/" + id + ".conf"))
            return id;
    }
}

// What a case does not set keeps bar_make's value, and empty `outputs` keep its outputs too.
Bar shape_bar(std::string_view name, Shape shape, std::string_view outputs) {
    Bar b = bar_make(name, shape == Shape::Dock ? Style::Dock : Style::Bar);
    if (!outputs.empty()) b.outputs = std::string(outputs);
    auto& z = b.zones;
    switch (shape) {
        case Shape::Dock:
            z[1] = {"launcher", "overview", "taskbar"};
            break;
        case Shape::Top_Bar:
            b.edge = Edge::Top;
            b.size = 32;
            z[0] = {"workspaces"};
            z[1] = {"clock"};
            z[2] = {"tray", "control_centre", "notifications"};
            break;
        case Shape::Side_Bar:
            b.edge = Edge::Left;
            b.align = Align::Start;
            z[0] = {"launcher", "workspaces", "taskbar"};
            z[2] = {"tray", "control_centre", "notifications", "clock"};
            break;
        case Shape::Empty:
            b.edge = Edge::Top;
            break;
    }
    return b;
}

std::optional<std::string> add_bar(const std::string& config_dir, Shape shape, std::string_view outputs) {
    // No order to read counts as an empty one, so the new bar starts it.
    std::vector<std::string> order = read_order(config_dir).value_or(std::vector<std::string>{});
    std::string id = free_bar_id(config_dir, shape, order);
    if (!write_bar(config_dir, shape_bar(id, shape, outputs))) return std::nullopt;
    order.push_back(id);
    if (!write_order(config_dir, order)) return std::nullopt;
    return id;
}

bool remove_bar(const std::string& config_dir, std::string_view name) {
    auto order = read_order(config_dir);
    if (!order) return false;
    std::size_t before = order->size();
    std::erase(*order, name);
    // An unchanged size means the name was not in the order. The last bar is not taken off, so no
    // empty order is written here.
    if (order->size() == before || order->empty()) return false;
    return write_order(config_dir, *order);
}

}  // namespace panelconf
