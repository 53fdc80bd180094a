// Radios: the kernel's rfkill switches, and airplane mode as every radio soft-blocked.
#pragma once

#include "apps/tanvo-shelld/shelld.hpp"

namespace tanvo_shelld {

int airplane_init(shelld* s);
void airplane_finish();

}  // namespace tanvo_shelld
