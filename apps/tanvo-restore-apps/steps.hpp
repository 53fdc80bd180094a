// The restore in its stages, once the plan has passed its rules: architectures, sources
// and keys, the package lists, packages in batches of 25 (one by one where a batch fails),
// Flatpak applications, groups. Every command is an argument vector run by the system's
// own tools, one at a time; their output goes to standard error.
#pragma once

#include <string>
#include <string_view>

#include "apps/restoreplan/plan.hpp"

namespace restoreapps {

// One protocol line on standard output, written at once: keyword, space, payload.
void say_line(std::string_view keyword, std::string_view payload);

// The value after `label` on the first line of apt-cache's text that begins with it
// (lines trimmed), trimmed; empty when no line does.
std::string policy_field(std::string_view text, std::string_view label);

restoreplan::Report restore(const restoreplan::Plan& plan, const std::string& user);

}  // namespace restoreapps
