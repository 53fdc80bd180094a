// One overall percentage of a Flatpak transaction: each operation weighs its download size
// (a locale extension nothing, small ones raised to a floor), and reports never go back.
#pragma once

#include <cstdint>
#include <span>

namespace veska_store {

constexpr int FP_MAX_OPS = 64;

struct Fp_Weights {
    int n_ops = 0;
    double sizes[FP_MAX_OPS] = {};
    double total = 0, done = 0;
    int current = -1;  // the operation in progress
    int last = 0;      // the last percentage reported
};

// The weights of the transaction's operations (at most 64 are counted): download sizes, a
// locale weighing 0, each raised to a twentieth of the mean; all 1 when nothing is downloaded.
void fp_weigh(Fp_Weights& w, std::span<const std::uint64_t> download, std::span<const bool> locale);
// The overall percentage with the current operation at `percent` of its own (never lower than before).
int fp_report(Fp_Weights& w, int percent);
// The current operation finished; the overall percentage.
int fp_operation_done(Fp_Weights& w);

}  // namespace veska_store
