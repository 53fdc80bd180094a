// Total-fit line breaking over boxes, glue and penalties: every feasible break is scored
// by badness and demerits against the active breaks before it, one node kept per fitness
// class, and the chain of least total demerits wins.
#include <algorithm>
#include <cmath>
#include <vector>

#include "ostel/linebreak/linebreak.hpp"

namespace ostel::linebreak {

namespace {

// Both ends of the penalty scale: at 1e9 or more kp_optimal never tries the break, at -1e9 or less
// forced() makes it compulsory.
constexpr float forbidden = 1e9f;

// Running sums since the start of the paragraph. A line is measured by subtracting its starting
// node's totals from the current ones, so lines need not be summed item by item.
struct Totals {
    float width = 0, stretch = 0, shrink = 0;
};

// A feasible break, linked through previous to the one before it. Nodes are only appended, so an
// index stays good when the vector reallocates. Node 0, made from these defaults, is the start of
// the paragraph and not a break. hyphens counts the unbroken run of flagged breaks ending here.
struct Node {
    int position = 0, line = 0, fitness = 1;
    Totals totals;
    float demerits = 0, ratio = 0;
    bool flagged = false;
    int hyphens = 0, previous = -1;
};

float line_width(std::span<const float> widths, int line) {
    if (widths.empty()) return 0;
    return widths[std::min<std::size_t>(std::size_t(line), widths.size() - 1)];
}

// Ratios of -0.8, 0.2, 0.9 and 1.5 give the classes 0, 1, 2 and 3.
int fitness_of(float r) {
    return r < -0.5f ? 0 : r <= 0.5f ? 1 : r <= 1 ? 2 : 3;
}

bool forced(const Item& it) {
    return it.kind == Item_Kind::Penalty && it.penalty <= -forbidden;
}

struct Candidate {
    float demerits = 1e30f, ratio = 0;
    int from = -1;  // node index
};

void consider(std::span<const Item> items, int b, const Totals& t, std::span<const float> widths, const KP_Params& p,
              std::vector<Node>& nodes, std::vector<int>& active) {
    const Item& it = items[std::size_t(b)];
    const bool is_penalty = it.kind == Item_Kind::Penalty, is_forced = forced(it);
    const bool b_flagged = is_penalty && it.flagged;
    Candidate best[4];
    // k advances only when the node is kept, since erase moves the next one into its place. a
    // refers into nodes, which does not change in this loop, so it survives the erase.
    for (std::size_t k = 0; k < active.size();) {
        const Node& a = nodes[std::size_t(active[k])];
        const float L = line_width(widths, a.line);
        // kp_optimal leaves penalty widths out of the totals, so a hyphen counts only on the line
        // that breaks at it.
        const float Q = t.width - a.totals.width + (is_penalty ? it.width : 0);
        float r = 0;
        // With L 100, Q 90 and stretch 20, r is 0.5, the badness 12.5 and, at line_penalty 10, the
        // base 22.5 squared, or 506.25.
        if (Q < L) {
            const float st = t.stretch - a.totals.stretch;
            r = st > 0 ? (L - Q) / st : 10000;
        } else if (Q > L) {
            const float sh = t.shrink - a.totals.shrink;
            r = sh > 0 ? (L - Q) / sh : -10000;
        }
        const int from = active[k];
        // An overfull line is taken to stay overfull at later breaks, so its node is finished. A
        // forced break ends every open line: all nodes leave, though they are still scored below,
        // and only nodes made here carry on.
        if (r < -1 || is_forced)
            active.erase(active.begin() + std::ptrdiff_t(k));
        else
            ++k;
        // A line that is too loose is skipped while its node stays active, because later items may
        // still fill it.
        if (r < -1 || r > p.tolerance) continue;
        if (p.hyphen_limit > 0 && b_flagged && a.hyphens + 1 > p.hyphen_limit) continue;
        const float badness = 100 * std::abs(r) * std::abs(r) * std::abs(r);
        const float base = (p.line_penalty + badness) * (p.line_penalty + badness);
        float d = base;
        if (is_penalty && !is_forced) {
            const float v = it.penalty;
            if (v >= 0 && v < forbidden)
                d += v * v;
            else if (v < 0)
                d -= v * v;
        }
        if (a.flagged && b_flagged) d += p.flagged_demerit;
        if (a.flagged && is_forced) d += p.final_hyphen_demerit;
        const int fit = fitness_of(r);
        if (std::abs(fit - a.fitness) >= 2) d += p.fitness_demerit;
        const float total = a.demerits + d;
        // The comparison is strict, so on a tie the node that comes earlier in active wins.
        if (total < best[fit].demerits) best[fit] = {total, r, from};
    }
    // Totals after the break: the glue and penalties that follow it are discarded.
    Totals after = t;
    // The scan starts at b itself, so a glue that is broken at is dropped too. It stops at a later
    // forced penalty, which must still end a line of its own.
    for (std::size_t i = std::size_t(b); i < items.size(); ++i) {
        const Item& x = items[i];
        if (x.kind == Item_Kind::Box) break;
        if (x.kind == Item_Kind::Glue) {
            after.width += x.width;
            after.stretch += x.stretch;
            after.shrink += x.shrink;
        } else if (forced(x) && int(i) > b) {
            break;
        }
    }
    for (int fit = 0; fit < 4; ++fit) {
        const Candidate& c = best[fit];
        if (c.from < 0) continue;
        const Node& a = nodes[std::size_t(c.from)];
        // The node is complete before push_back, which may move the vector and leave a dangling.
        Node n{b, a.line + 1, fit, after, c.demerits, c.ratio, b_flagged, b_flagged ? a.hyphens + 1 : 0, c.from};
        nodes.push_back(n);
        active.push_back(int(nodes.size() - 1));
    }
}

}  // namespace

bool kp_optimal(std::span<const Item> items, std::span<const float> widths, const KP_Params& params,
                std::vector<Break>& out) {
    out.clear();
    std::vector<Node> nodes;
    std::vector<int> active;
    nodes.reserve(64);
    active.reserve(64);
    nodes.push_back(Node{});
    active.push_back(0);
    Totals t;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Item& it = items[i];
        switch (it.kind) {
            case Item_Kind::Box:
                t.width += it.width;
                break;
            case Item_Kind::Glue:
                // t does not hold this glue yet, so a line ending here is measured without it.
                if (i > 0 && items[i - 1].kind == Item_Kind::Box)
                    consider(items, int(i), t, widths, params, nodes, active);
                t.width += it.width;
                t.stretch += it.stretch;
                t.shrink += it.shrink;
                break;
            case Item_Kind::Penalty:
                if (it.penalty < forbidden) consider(items, int(i), t, widths, params, nodes, active);
                break;
        }
    }
    // The items should end in a forced penalty, which leaves only nodes for the whole paragraph.
    // Without one, nodes of earlier breaks, even the start, compete below on demerits alone.
    if (active.empty()) return false;
    int best = active[0];
    for (int a : active)
        if (nodes[std::size_t(a)].demerits < nodes[std::size_t(best)].demerits) best = a;
    // The chain is walked from the end back to node 0, which is not reported, and then reversed.
    for (int n = best; n > 0; n = nodes[std::size_t(n)].previous) {
        const Node& x = nodes[std::size_t(n)];
        out.push_back({x.position, params.ragged ? 0 : x.ratio, x.flagged});
    }
    std::reverse(out.begin(), out.end());
    return true;
}

void greedy_flush(std::vector<Break>& breaks, std::span<const Item> items, std::span<const float> widths, int line,
                  int index, float natural, float stretch, float shrink, bool flagged) {
    if (index >= 0 && std::size_t(index) < items.size() && items[std::size_t(index)].kind == Item_Kind::Penalty)
        natural += items[std::size_t(index)].width;
    const float L = line_width(widths, line);
    float r = 0;
    if (natural < L && stretch > 0)
        r = (L - natural) / stretch;
    else if (natural > L && shrink > 0)
        r = (L - natural) / shrink;
    breaks.push_back({index, r, flagged});
}

}  // namespace ostel::linebreak
