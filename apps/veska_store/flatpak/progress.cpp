/*
 * Folds the progress of a transaction's operations into one percentage. Weighing comes first;
 * reports then add the running operation's share to the finished weight, and `last` keeps the
 * result from falling.
 */
#include "apps/veska_store/flatpak/progress.hpp"

#include <algorithm>
#include <climits>

namespace veska_store {

namespace {

int cut(double v) {
    // Written as a negation so that NaN fails it too; INT_MIN then loses to `last` in the callers.
    if (!(v >= INT_MIN && v <= INT_MAX)) return INT_MIN;
    return std::min(static_cast<int>(v), 100);
}

}  // namespace

void fp_weigh(Fp_Weights& w, std::span<const std::uint64_t> download, std::span<const bool> locale) {
    w.n_ops = static_cast<int>(std::min<std::size_t>(download.size(), FP_MAX_OPS));
    w.total = 0;
    bool sized = false;
    double sum = 0;
    for (int i = 0; i < w.n_ops; ++i) {
        bool loc = i < static_cast<int>(locale.size()) && locale[static_cast<std::size_t>(i)];
        w.sizes[i] = loc ? 0 : static_cast<double>(download[static_cast<std::size_t>(i)]);
        sized = sized || (!loc && download[static_cast<std::size_t>(i)] > 0);
        sum += w.sizes[i];
    }
    if (sized) {
        // Sizes 1000, 0 and 200 give 1200 / 60 = 20, so the weights become 1000, 20 and 200.
        double floor = sum / (20.0 * w.n_ops);
        for (int i = 0; i < w.n_ops; ++i) w.sizes[i] = std::max(w.sizes[i], floor);
    } else {
        for (int i = 0; i < w.n_ops; ++i) w.sizes[i] = 1;
    }
    for (int i = 0; i < w.n_ops; ++i) w.total += w.sizes[i];
}

// With 30 of 40 done and a current weight of 10 at 50 percent, 35 * 100 / 40 is cut to 87.
int fp_report(Fp_Weights& w, int percent) {
    bool valid = w.current >= 0 && w.current < w.n_ops;
    int value = w.last;
    if (valid && w.total > 0)
        value = std::max(cut((w.done + percent * w.sizes[w.current] / 100.0) * 100.0 / w.total), w.last);
    else if (!valid && w.total > 0)
        value = std::max(cut(w.done * 100.0 / w.total), w.last);
    w.last = std::max(value, 0);
    return w.last;
}

int fp_operation_done(Fp_Weights& w) {
    if (w.current >= 0 && w.current < w.n_ops) w.done += w.sizes[w.current];
    // Reset so that the same weight is not added twice.
    w.current = -1;
    int p = w.total > 0 ? cut(w.done * 100.0 / w.total) : 0;
    w.last = std::max(p, w.last);
    return w.last;
}

}  // namespace veska_store
