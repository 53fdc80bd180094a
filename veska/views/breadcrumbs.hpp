// Breadcrumbs: a path as a row of clickable crumbs between chevrons, the current place
// last as plain text. When the row is too narrow the leading crumbs collapse into one
// "…" crumb that leads to the deepest hidden one; the trail collapses again by itself
// when its width changes. Crumbs report clicks by index and drags resting on them.
#pragma once

#include <cstdint>
#include <source_location>
#include <span>
#include <string_view>

#include "veska/input/drag.hpp"
#include "veska/run/handler.hpp"
#include "veska/tree/node.hpp"

namespace veska {

struct Ui;

struct Crumb_Opts {
    Handler<std::int64_t> on_change;  // a crumb was clicked: its index
    Handler<Drag_Rest> on_rest;       // a drag rests on a crumb
};

// The trail for `labels`, root first and the current place last.
Node breadcrumbs(Ui& ui, std::span<const std::string_view> labels, const Crumb_Opts& o = {},
                 std::string_view label = {}, std::uint64_t key = 0,
                 std::source_location loc = std::source_location::current());
// One crumb: a button whose tag is its index.
Node crumb(Ui& ui, std::string_view label, std::int64_t index, const Crumb_Opts& o = {}, std::uint64_t key = 0,
           std::source_location loc = std::source_location::current());

// The width of the trail when it shows the crumbs from index `from` on ("…" before them
// when `from` is past the root), and of one crumb.
float crumbs_width(Ui& ui, std::span<const std::string_view> labels, std::int64_t from);
float crumb_width(Ui& ui, std::string_view label);
// The first crumb shown in a trail `available` pixels wide.
std::int64_t crumbs_first(Ui& ui, std::span<const std::string_view> labels, float available);

// After each event batch: a trail whose width changed by more than half a pixel asks to
// be built again.
void breadcrumbs_tick(Ui& ui);

}  // namespace veska
