// What both faces of tanvo-update share: the lock that lets one update run at a time, the
// desktop notification of its result and the result in the user's words.
#pragma once

#include <string>

#include "apps/apthelper/apthelper.hpp"

namespace tanvo_update {

// The lock held (its descriptor), -1 when another update holds it, -2 when it can't be
// had at all (no runtime or cache folder): the update then runs unguarded.
int take_lock();

// A desktop notification of `text`, when notify-send is there.
void notify(const std::string& text);

// The helper's outcome as the user reads it.
std::string outcome_words(const apthelper::Outcome& o);

}  // namespace tanvo_update
