// The X windows' restacking (stack_plan.hpp).
#include "comp/protocols/stack_plan.hpp"

#include <algorithm>

namespace comp {

std::vector<bool> stack_kept(std::span<const std::size_t> was) {
    // tails[k]: the least place that ends a run of k + 1 so far (the window at tail_at[k]);
    // from: the window before each in its run.
    std::vector<std::size_t> tails, tail_at, from(was.size(), stack_place_new);
    for (std::size_t i = 0; i < was.size(); ++i) {
        if (was[i] == stack_place_new) continue;
        const auto at = static_cast<std::size_t>(std::ranges::lower_bound(tails, was[i]) - tails.begin());
        if (at > 0) from[i] = tail_at[at - 1];
        if (at == tails.size()) {
            tails.push_back(was[i]);
            tail_at.push_back(i);
        } else {
            tails[at] = was[i];
            tail_at[at] = i;
        }
    }
    std::vector<bool> kept(was.size(), false);
    for (std::size_t i = tail_at.empty() ? stack_place_new : tail_at.back(); i != stack_place_new; i = from[i])
        kept[i] = true;
    return kept;
}

}  // namespace comp
