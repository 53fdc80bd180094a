// Feature plans: the lookups each stage of a run applies, found in the layout tables once
// per font, script, language and features, and kept in a small table the font owns.
#include <algorithm>
#include <atomic>
#include <mutex>

#include "ostel/shape/stages.hpp"

namespace ostel::shape {

namespace {

// A ring of this many slots, so once it is full each new plan displaces the one kept longest,
// however recently that one was used.
constexpr std::size_t plan_cache_size = 16;

// Folds each field of the asks into one number, in order, so the same features asked in another
// order count as another stage. A recorded stage is reused only when this number matches.
std::uint64_t fingerprint(std::span<const Feature_Ask> asks) {
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ asks.size();
    for (const Feature_Ask& f : asks) {
        // The three flags fill bits 0 to 2 and the value starts at bit 3, so they cannot overlap:
        // value 2 with manual_zwnj gives 2 << 3 | 2 = 18.
        const std::uint64_t flags =
            std::uint64_t(f.manual_zwj) | std::uint64_t(f.manual_zwnj) << 1 | std::uint64_t(f.per_syllable) << 2;
        h = (h ^ (std::uint64_t(f.tag) << 32 | f.mask)) * 0x100000001B3ull;
        h = (h ^ (std::uint64_t(f.value) << 3 | flags)) * 0xC2B2AE3D27D4EB4Full;
        // Multiplying carries bits only upwards; this brings the high ones back down before the
        // next ask.
        h ^= h >> 31;
    }
    return h;
}

// Records where the lookups start as an index, not a pointer, since the vector may move as it
// grows. With 10 lookups held, adding 3 gives first 10 and count 3.
Plan_Stage add_lookups(Feature_Plan& plan, std::span<const Lookup_Run> lookups, std::uint64_t fingerprint) {
    const Plan_Stage s{fingerprint, std::uint32_t(plan.gsub_lookups.size()), std::uint32_t(lookups.size())};
    plan.gsub_lookups.insert(plan.gsub_lookups.end(), lookups.begin(), lookups.end());
    return s;
}

}  // namespace

struct Plan_Cache {
    std::mutex lock;
    std::array<std::shared_ptr<const Feature_Plan>, plan_cache_size> plans;
    std::size_t oldest = 0;
    std::atomic<Layout_Memo*> memo{nullptr};  // made by the first run that shapes
    ~Plan_Cache() { delete memo.load(); }
};

Layout_Memo* layout_memo(Plan_Cache& cache) {
    Layout_Memo* m = cache.memo.load(std::memory_order_acquire);
    if (m) return m;
    auto made = std::make_unique<Layout_Memo>();
    // Threads may race to here: one stores its memo, and for the others the failed exchange loads
    // the winner into m while their own is freed by made.
    if (cache.memo.compare_exchange_strong(m, made.get(), std::memory_order_acq_rel)) return made.release();
    return m;  // another thread's came first
}

std::shared_ptr<Plan_Cache> make_plan_cache() {
    return std::make_shared<Plan_Cache>();
}

// Returns a shared owner taken under the lock, so a plan evicted meanwhile lives on until its run
// lets go of it.
std::shared_ptr<const Feature_Plan> find_plan(Plan_Cache& cache, const Plan_Key& key) {
    const std::lock_guard hold(cache.lock);
    for (const auto& p : cache.plans)
        if (p && p->key == key) return p;
    return nullptr;
}

void keep_plan(Plan_Cache& cache, std::shared_ptr<const Feature_Plan> plan) {
    if (!plan) return;
    // Must be declared before the guard: locals are destroyed in reverse order.
    std::shared_ptr<const Feature_Plan> evicted;  // freed after the lock is let go
    const std::lock_guard hold(cache.lock);
    for (const auto& p : cache.plans)
        if (p && p->key == plan->key) return;
    evicted = std::move(cache.plans[cache.oldest]);
    cache.plans[cache.oldest] = std::move(plan);
    cache.oldest = (cache.oldest + 1) % plan_cache_size;
}

std::size_t plans_kept(Plan_Cache& cache) {
    const std::lock_guard hold(cache.lock);
    return std::size_t(
        std::count_if(cache.plans.begin(), cache.plans.end(), [](const auto& p) { return p != nullptr; }));
}

void Gsub_Stages::run(std::vector<Glyph_Info>& glyphs, std::span<const Feature_Ask> asks) const {
    if (!font.gsub) return;
    const std::uint64_t fp = fingerprint(asks);
    // Counted whether or not the plan is used, so that later stages still line up with their
    // places in it.
    const std::size_t k = next_stage++;
    if (plan && k < plan->stages.size() && plan->stages[k].fingerprint == fp) {
        gsub_run(font, glyphs, plan->lookups(plan->stages[k]));
        return;
    }
    thread_local std::vector<Lookup_Run> lookups;  // kept between runs: no allocation per stage
    stage_lookups(font.gsub->data, font.gsub->feature_list_off, features, asks, lookups, font.gsub_lookups);
    // Recorded only in its own place, even when it has no lookups; a gap would shift the stages
    // after it.
    if (making && making->stages.size() == k) making->stages.push_back(add_lookups(*making, lookups, fp));
    gsub_run(font, glyphs, lookups);
}

void Gsub_Stages::run_each(std::vector<Glyph_Info>& glyphs,
                           std::span<const std::span<const Feature_Ask>> asked) const {
    if (!font.gsub) return;
    // A plan's stages follow one another in its lookups, so that those of stages run
    // back to back are one span of them: one pass applies them in the same order.
    const std::size_t k = next_stage;
    // Checked first, as the loop indexes the plan's stages without a bound of its own. Lookups a
    // probe added between two stages also break the span.
    bool planned = plan && k + asked.size() <= plan->stages.size();
    for (std::size_t i = 0; planned && i < asked.size(); ++i) {
        const Plan_Stage& s = plan->stages[k + i];
        planned = s.fingerprint == fingerprint(asked[i]) &&
                  (i == 0 || s.first == plan->stages[k + i - 1].first + plan->stages[k + i - 1].count);
    }
    if (!planned) {
        // next_stage is still untouched here, since run counts each stage itself.
        for (const std::span<const Feature_Ask> asks : asked) run(glyphs, asks);
        return;
    }
    next_stage += asked.size();
    const Plan_Stage& last = plan->stages[k + asked.size() - 1];
    // Stages of first 0, count 3 and first 3, count 2 give the five lookups from 0.
    gsub_run(font, glyphs, std::span(plan->gsub_lookups).subspan(plan->stages[k].first,
                                                                 last.first + last.count - plan->stages[k].first));
}

// Without a plan being made, the span returned views a per-thread vector that the next such probe
// refills, so use it before probing again.
std::span<const Lookup_Run> Gsub_Stages::probe_lookups(parse::Tag feature) const {
    if (!font.gsub) return {};
    for (const Feature_Plan* p : {plan, static_cast<const Feature_Plan*>(making)})
        if (p)
            for (const auto& [tag, stage] : p->probes)
                if (tag == feature) return p->lookups(stage);
    thread_local std::vector<Lookup_Run> lookups;
    const Feature_Ask ask{feature};
    stage_lookups(font.gsub->data, font.gsub->feature_list_off, features, {&ask, 1}, lookups, font.gsub_lookups);
    if (making) {
        // Probes are found by tag, so their fingerprint is left 0.
        const Plan_Stage s = add_lookups(*making, lookups, 0);
        making->probes.push_back({feature, s});
        return making->lookups(s);
    }
    return lookups;
}

bool Gsub_Stages::would_change(parse::Tag feature, std::span<const std::uint16_t> glyphs) const {
    const std::span<const Lookup_Run> lookups = probe_lookups(feature);
    return !lookups.empty() && gsub_would_change(font, glyphs, lookups);
}

}  // namespace ostel::shape
