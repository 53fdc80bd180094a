// The invariants every flow keeps, checked by the flow tests and the fuzz driver.
#pragma once

#include <string>

#include "apps/bookcore/flow/flow.hpp"

namespace bookcore::fixtures {

// The first invariant the flow breaks, in words; empty when it keeps them all.
std::string flow_fault(const Flow& flow);

}  // namespace bookcore::fixtures
