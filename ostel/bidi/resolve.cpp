#include <algorithm>
#include <cstddef>
#include <memory_resource>

#include "ostel/bidi/bidi.hpp"

namespace ostel::bidi {

namespace {

using C = Bidi_Class;

bool is_isolate_initiator(C c) { return c == C::LRI || c == C::RLI || c == C::FSI; }
bool is_isolate_control(C c) { return is_isolate_initiator(c) || c == C::PDI; }
bool is_strong(C c) { return c == C::L || c == C::R || c == C::AL; }

// Strong direction of a resolved class for N0–N2: L, or R for R, EN and AN; ON otherwise.
C strong_of(C c) {
    if (c == C::L) return C::L;
    if (c == C::R || c == C::EN || c == C::AN) return C::R;
    return C::ON;
}

C direction_of_level(int level) { return (level & 1) ? C::R : C::L; }

// The state in force inside an embedding, override or isolate. The isolate flag lets a PDI find
// the entry its initiator pushed and keeps a PDF from popping it.
struct Status {
    std::uint8_t level;
    C override_class;  // ON for neutral, else L or R
    bool isolate;
};

template <class T>
using Vec = std::pmr::vector<T>;

// Working arrays of one call, all from the call's arena.
struct Work {
    explicit Work(std::pmr::memory_resource* m)
        : mem(m), cps(m), classes(m), types(m), levels(m), explicit_levels(m), isolate_init(m), matched_pdi(m) {}
    std::pmr::memory_resource* mem;
    Vec<std::int32_t> cps;
    Vec<C> classes;  // as looked up
    Vec<C> types;    // changed by the rules
    Vec<std::uint8_t> levels;
    Vec<std::uint8_t> explicit_levels;
    Vec<std::uint8_t> isolate_init;  // valid isolate initiator
    // Set for a PDI that closes a pushed isolate, not for one that only cancels an overflowed
    // isolate.
    Vec<std::uint8_t> matched_pdi;
    std::uint8_t paragraph_level = 0;
};

// P2–P3 over classes [from, to): 0 for L or nothing found, 1 for R or AL. With
// stop_at_pdi the scan ends at the PDI that closes the isolate it started in.
int first_strong(const Vec<C>& cls, std::size_t from, std::size_t to, bool stop_at_pdi, bool& found) {
    int depth = 0;
    found = false;
    for (std::size_t i = from; i < to; ++i) {
        C c = cls[i];
        if (is_isolate_initiator(c)) {
            ++depth;
        } else if (c == C::PDI) {
            // At depth 0 a PDI closes nothing opened during the scan, so it either ends the scan
            // or is ignored.
            if (depth > 0) {
                --depth;
            } else if (stop_at_pdi) {
                return 0;
            }
        } else if (depth == 0 && (c == C::L || c == C::R || c == C::AL)) {
            found = true;
            return c == C::L ? 0 : 1;
        }
    }
    return 0;
}

// Rules X1–X8, in one walk with a stack of directional states. Embeddings and isolates that would
// pass max_depth are counted instead of pushed, so that their closing PDF or PDI lowers a counter
// and does not pop a real entry. Embedding controls and PDF become BN, which stands for their
// removal by X9.
void explicit_levels(Work& w) {
    const std::size_t n = w.cps.size();
    Vec<Status> stack(w.mem);
    stack.reserve(64);
    stack.push_back({w.paragraph_level, C::ON, false});
    int overflow_isolates = 0, overflow_embeddings = 0, valid_isolates = 0;
    // The next odd level above l: 0 gives 1, and both 1 and 2 give 3. next_even likewise takes 0
    // and 1 to 2.
    auto next_odd = [](int l) { return static_cast<std::uint8_t>((l + 1) | 1); };
    auto next_even = [](int l) { return static_cast<std::uint8_t>((l + 2) & ~1); };
    for (std::size_t i = 0; i < n; ++i) {
        C c = w.types[i];
        // This refers into the stack, which a push may reallocate, so the cases below read top
        // before they push.
        const Status& top = stack.back();
        switch (c) {
            case C::RLE:
            case C::LRE:
            case C::RLO:
            case C::LRO: {
                int lvl = (c == C::RLE || c == C::RLO) ? next_odd(top.level) : next_even(top.level);
                w.levels[i] = top.level;
                if (lvl <= max_depth && overflow_isolates == 0 && overflow_embeddings == 0) {
                    C ov = c == C::RLO ? C::R : c == C::LRO ? C::L : C::ON;
                    stack.push_back({static_cast<std::uint8_t>(lvl), ov, false});
                } else if (overflow_isolates == 0) {
                    ++overflow_embeddings;
                }
                w.types[i] = C::BN;
                break;
            }
            case C::RLI:
            case C::LRI:
            case C::FSI: {
                w.levels[i] = top.level;
                if (top.override_class != C::ON) w.types[i] = top.override_class;
                bool rtl = c == C::RLI;
                // The look-ahead is needed only when the isolate can be pushed, which keeps
                // deep runs of unmatched FSI linear.
                if (c == C::FSI && overflow_isolates == 0 && overflow_embeddings == 0) {
                    bool found;
                    // FSI takes its direction from the first strong character before its matching
                    // PDI, and is left-to-right if there is none.
                    rtl = first_strong(w.classes, i + 1, n, true, found) == 1;
                }
                int lvl = rtl ? next_odd(top.level) : next_even(top.level);
                if (lvl <= max_depth && overflow_isolates == 0 && overflow_embeddings == 0) {
                    stack.push_back({static_cast<std::uint8_t>(lvl), C::ON, true});
                    ++valid_isolates;
                    w.isolate_init[i] = true;
                } else {
                    ++overflow_isolates;
                }
                break;
            }
            case C::PDI: {
                if (overflow_isolates > 0) {
                    --overflow_isolates;
                } else if (valid_isolates > 0) {
                    // Closing an isolate also closes the embeddings left open inside it: for RLI
                    // RLE text PDI two entries are popped, the embedding's and then the isolate's.
                    overflow_embeddings = 0;
                    while (stack.size() > 1 && !stack.back().isolate) stack.pop_back();
                    if (stack.size() > 1) stack.pop_back();
                    --valid_isolates;
                    w.matched_pdi[i] = true;
                }
                const Status& t = stack.back();
                w.levels[i] = t.level;
                if (t.override_class != C::ON) w.types[i] = t.override_class;
                break;
            }
            case C::PDF: {
                if (overflow_isolates > 0) {
                } else if (overflow_embeddings > 0) {
                    --overflow_embeddings;
                } else if (!stack.back().isolate && stack.size() >= 2) {
                    // A PDF cannot reach past the isolate it stands in, nor remove the base entry.
                    stack.pop_back();
                }
                w.levels[i] = stack.back().level;
                w.types[i] = C::BN;
                break;
            }
            case C::B: w.levels[i] = w.paragraph_level; break;
            case C::BN: w.levels[i] = top.level; break;
            default:
                w.levels[i] = top.level;
                if (top.override_class != C::ON) w.types[i] = top.override_class;
                break;
        }
    }
}

struct Run {
    std::size_t start, end;
    std::uint8_t level;
};

// Positions that the rules treat as adjacent, though text of other levels may lie between them.
// The pmr vector passes its allocator as the last constructor argument: emplace_back() uses the
// first constructor and growth the second, which keeps the inner vectors in the arena.
struct Sequence {
    using allocator_type = std::pmr::polymorphic_allocator<>;
    explicit Sequence(const allocator_type& a) : runs(a), pos(a) {}
    Sequence(Sequence&& o, const allocator_type& a) : runs(std::move(o.runs), a), pos(std::move(o.pos), a) {}
    Vec<std::size_t> runs;  // indices into the run list
    Vec<std::size_t> pos;   // non-BN positions
};

// Splits the text into level runs and chains them: a run ending in a valid isolate initiator is
// continued by the run that starts with the matching PDI. At paragraph level 0, "a RLI b PDI c"
// has the levels 0 0 1 0 0, hence three runs but two sequences, {a RLI PDI c} and {b}. The
// sequences hold indices into runs, so the two must be used together.
Vec<Sequence> isolating_run_sequences(const Work& w, Vec<Run>& runs) {
    const std::size_t n = w.cps.size();
    for (std::size_t i = 0; i < n;) {
        std::size_t j = i;
        while (j < n && w.levels[j] == w.levels[i]) ++j;
        runs.push_back({i, j, w.levels[i]});
        i = j;
    }
    Vec<Sequence> seqs(w.mem);
    Vec<std::size_t> waiting(w.mem);
    bool after_bn = false;
    int bn_low = 255;
    std::size_t last_seq = 0;
    int last_level = -1;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const Run& run = runs[r];
        // BN is trimmed from both ends so that the isolate tests below see the first and last
        // characters that count. A run of nothing but BN joins no sequence.
        std::size_t first = run.start, last = run.end;
        while (first < run.end && w.types[first] == C::BN) ++first;
        if (first == run.end) {
            if (!after_bn) bn_low = 255;
            after_bn = true;
            bn_low = std::min<int>(bn_low, run.level);
            continue;
        }
        while (last > first && w.types[last - 1] == C::BN) --last;
        std::size_t target;
        if (w.matched_pdi[first] && !waiting.empty()) {
            // Isolates nest, so the sequence that began waiting last is the one this PDI
            // continues.
            target = waiting.back();
            waiting.pop_back();
        } else if (after_bn && last_level == run.level && last_level < bn_low) {
            target = last_seq;
        } else {
            target = seqs.size();
            seqs.emplace_back();
        }
        after_bn = false;
        seqs[target].runs.push_back(r);
        for (std::size_t p = first; p < last; ++p)
            if (w.types[p] != C::BN) seqs[target].pos.push_back(p);
        last_seq = target;
        last_level = run.level;
        if (w.isolate_init[last - 1]) waiting.push_back(target);
    }
    return seqs;
}

// Rule N0 for one sequence. A pair takes the embedding direction if anything strong inside has it.
// If only the opposite direction occurs inside, the nearest strong type before the opening bracket
// decides, or sos when there is none. A pair with nothing strong inside is left to N1 and N2. With
// embedding L, "a (R)" gives both brackets L, because a precedes them.
void resolve_brackets(Work& w, const Sequence& s, const Vec<std::uint8_t>& nsm, C sos, C embedding) {
    struct Open {
        std::size_t index;
        std::int32_t close;
    };
    struct Pair {
        std::size_t open, close;
    };
    Vec<Open> stack(w.mem);
    Vec<Pair> pairs(w.mem);
    const auto& pos = s.pos;
    for (std::size_t k = 0; k < pos.size(); ++k) {
        // Every bracket has the class ON, which spares the table search for the rest.
        if (w.classes[pos[k]] != C::ON) continue;
        auto info = bracket_info(w.cps[pos[k]]);
        if (info.kind == Bracket::Open) {
            if (stack.size() >= 63) return;
            stack.push_back({k, info.pair});
        } else if (info.kind == Bracket::Close) {
            std::int32_t cp = w.cps[pos[k]];
            for (std::size_t e = stack.size(); e-- > 0;) {
                std::int32_t want = stack[e].close;
                // U+232A and U+3009 are canonically equivalent, so either one closes an angle
                // bracket opened by the other's partner.
                if (want == cp || (want == 0x232A && cp == 0x3009) || (want == 0x3009 && cp == 0x232A)) {
                    pairs.push_back({stack[e].index, k});
                    // Openers above the match are dropped as unpaired: in "( [ ) ]" the round
                    // brackets pair and the last ] finds nothing.
                    stack.resize(e);
                    break;
                }
            }
        }
    }
    // Pairs were found in order of their closing brackets but must be resolved in order of their
    // openers, since a resolved pair counts as strong context for later ones.
    std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.open < b.open; });
    for (const Pair& p : pairs) {
        bool has_embedding = false, has_strong = false;
        for (std::size_t k = p.open + 1; k < p.close; ++k) {
            C d = strong_of(w.types[pos[k]]);
            if (d == C::ON) continue;
            has_strong = true;
            if (d == embedding) has_embedding = true;
        }
        C dir;
        if (has_embedding) {
            dir = embedding;
        } else if (has_strong) {
            C before = sos;
            for (std::size_t k = p.open; k-- > 0;) {
                C d = strong_of(w.types[pos[k]]);
                if (d != C::ON) {
                    before = d;
                    break;
                }
            }
            dir = before;
        } else {
            continue;
        }
        for (std::size_t k : {p.open, p.close}) {
            C& t = w.types[pos[k]];
            if (t != C::L && t != C::R) t = dir;
            // Marks took the type of the character before them in W1, so they have to follow the
            // bracket to its new direction.
            for (std::size_t m = k + 1; m < pos.size() && nsm[m]; ++m) w.types[pos[m]] = dir;
        }
    }
}

void resolve_sequence(Work& w, const Sequence& s, const Vec<Run>& runs) {
    const auto& pos = s.pos;
    if (pos.empty()) return;
    const std::size_t n = w.cps.size();
    const Run& first_run = runs[s.runs.front()];
    const Run& last_run = runs[s.runs.back()];
    const int level = w.explicit_levels[pos.front()];
    const C embedding = direction_of_level(level);
    // Neighbours are the nearest characters that X9 did not remove.
    std::size_t b = first_run.start;
    while (b > 0 && w.types[b - 1] == C::BN) --b;
    int before = b == 0 ? w.paragraph_level : w.explicit_levels[b - 1];
    // sos and eos stand in for the strong neighbours missing at the two ends. The higher level at
    // the boundary decides: for a level 1 run inside level 0 text both are R.
    C sos = direction_of_level(std::max<int>(before, first_run.level));
    std::size_t a = last_run.end;
    while (a < n && w.types[a] == C::BN) ++a;
    // After a final isolate initiator comes the isolate's own content, which must not influence
    // this sequence, so the paragraph level is used.
    int after = (a >= n || is_isolate_initiator(w.classes[pos.back()])) ? w.paragraph_level : w.explicit_levels[a];
    C eos = direction_of_level(std::max<int>(after, last_run.level));

    auto T = [&](std::size_t k) -> C& { return w.types[pos[k]]; };
    const std::size_t m = pos.size();

    // W1
    Vec<std::uint8_t> nsm(m, false, w.mem);
    for (std::size_t k = 0; k < m; ++k) {
        if (T(k) != C::NSM) continue;
        // Recorded because the type is overwritten here, while N0 still needs to know which
        // positions were marks.
        nsm[k] = true;
        if (k == 0) {
            T(k) = sos;
        } else {
            // Working left to right lets a chain of marks inherit from one base. The looked-up
            // class is tested because an override may have replaced the control's type.
            T(k) = is_isolate_control(w.classes[pos[k - 1]]) ? C::ON : T(k - 1);
        }
    }
    // W2, W3
    C last_strong = C::ON;
    for (std::size_t k = 0; k < m; ++k) {
        C t = T(k);
        if (is_strong(t)) last_strong = t;
        // The nearest strong type before the number decides: AL WS EN becomes AL WS AN, while
        // after L or R, or with nothing strong before it, EN stays.
        if (t == C::EN && last_strong == C::AL) T(k) = C::AN;
    }
    for (std::size_t k = 0; k < m; ++k)
        if (T(k) == C::AL) T(k) = C::R;
    // W4
    for (std::size_t k = 1; k + 1 < m; ++k) {
        // A single separator joins two numbers of the same kind: EN CS EN becomes EN EN EN. EN CS
        // CS EN is unchanged, as neither CS has a number on both sides.
        C t = T(k), a = T(k - 1), b = T(k + 1);
        if (t == C::CS && a == C::EN && b == C::EN) T(k) = C::EN;
        else if (t == C::CS && a == C::AN && b == C::AN) T(k) = C::AN;
        else if (t == C::ES && a == C::EN && b == C::EN) T(k) = C::EN;
    }
    // W5
    for (std::size_t k = 0; k < m;) {
        if (T(k) != C::ET) {
            ++k;
            continue;
        }
        std::size_t e = k;
        while (e < m && T(e) == C::ET) ++e;
        // One adjacent number is enough for the whole stretch, so ET ET EN becomes EN EN EN.
        bool en = (k > 0 && T(k - 1) == C::EN) || (e < m && T(e) == C::EN);
        if (en)
            for (std::size_t q = k; q < e; ++q) T(q) = C::EN;
        k = e;
    }
    // W6
    for (std::size_t k = 0; k < m; ++k) {
        C t = T(k);
        if (t == C::ES || t == C::ET || t == C::CS) T(k) = C::ON;
    }
    // W7
    C strong = sos;
    for (std::size_t k = 0; k < m; ++k) {
        C t = T(k);
        // The search starts from sos, so a number at the head of a sequence whose sos is L also
        // becomes L.
        if (t == C::L || t == C::R) strong = t;
        else if (t == C::EN && strong == C::L) T(k) = C::L;
    }
    // N0
    resolve_brackets(w, s, nsm, sos, embedding);
    // N1, N2
    auto neutral = [](C c) {
        return c == C::B || c == C::S || c == C::WS || c == C::ON || is_isolate_control(c);
    };
    for (std::size_t k = 0; k < m;) {
        if (!neutral(T(k))) {
            ++k;
            continue;
        }
        std::size_t e = k;
        while (e < m && neutral(T(e))) ++e;
        // Numbers count as R here: white space between R and EN becomes R, but between L and EN it
        // takes the embedding direction.
        C a = k == 0 ? sos : strong_of(T(k - 1));
        C b = e == m ? eos : strong_of(T(e));
        C dir = (a == b && a != C::ON) ? a : embedding;
        for (std::size_t q = k; q < e; ++q) T(q) = dir;
        k = e;
    }
    // I1, I2
    for (std::size_t k = 0; k < m; ++k) {
        C t = T(k);
        // From level 0, L stays, R goes to 1 and numbers go to 2. From level 1, R stays while L
        // and numbers go to 2.
        int l = level;
        if ((level & 1) == 0) {
            if (t == C::R) l += 1;
            else if (t == C::AN || t == C::EN) l += 2;
        } else if (t == C::L || t == C::EN || t == C::AN) {
            l += 1;
        }
        w.levels[pos[k]] = static_cast<std::uint8_t>(std::min<int>(l, max_depth));
    }
}

// L1 without line breaks, over the classes as looked up. The characters that X9 removes
// (embedding controls and BN) belong to the white-space stretches they stand in.
void reset_separators(Work& w) {
    auto white = [](C c) {
        return c == C::WS || is_isolate_control(c) || c == C::BN || c == C::LRE || c == C::RLE || c == C::LRO ||
               c == C::RLO || c == C::PDF;
    };
    const std::size_t n = w.cps.size();
    std::size_t i = n;
    // The stretch at the end of the text needs no separator after it. The loop leaves i at its
    // start, and the next loop covers what lies before.
    while (i > 0) {
        C c = w.classes[i - 1];
        if (c == C::B || c == C::S || white(c)) {
            w.levels[i - 1] = w.paragraph_level;
            --i;
        } else {
            break;
        }
    }
    for (std::size_t k = 0; k < i; ++k) {
        C c = w.classes[k];
        if (c != C::B && c != C::S) continue;
        w.levels[k] = w.paragraph_level;
        // White space leading up to a separator is reset with it: in L WS WS S L the middle three
        // change and both L keep their levels.
        for (std::size_t q = k; q > 0 && white(w.classes[q - 1]); --q) w.levels[q - 1] = w.paragraph_level;
    }
}

}  // namespace

// Decodes only as far as the first strong character outside isolates. Empty text, or text without
// such a character, is Neutral.
Direction paragraph_direction(std::string_view text) {
    int depth = 0;
    for (std::size_t i = 0; i < text.size();) {
        auto d = ucd::decode_strict(text, i);
        i += d.size;
        C c = bidi_class(d.cp);
        if (is_isolate_initiator(c)) {
            ++depth;
        } else if (c == C::PDI) {
            if (depth > 0) --depth;
        } else if (depth == 0 && c == C::L) {
            return Direction::LTR;
        } else if (depth == 0 && (c == C::R || c == C::AL)) {
            return Direction::RTL;
        }
    }
    return Direction::Neutral;
}

// The result's vectors use mem, while the working arrays live in a local arena and are released on
// return. Only the low bit of paragraph_level counts. Empty text gives two empty vectors.
Levels resolve_levels(std::string_view text, std::uint8_t paragraph_level, std::pmr::memory_resource* mem) {
    Levels out{std::pmr::vector<std::uint8_t>(mem), std::pmr::vector<int>(mem)};
    if (text.empty()) return out;
    // One arena for every working array: a short paragraph costs one allocation.
    std::pmr::monotonic_buffer_resource arena(std::min<std::size_t>(1024 + text.size() * 32, std::size_t{1} << 20));
    Work w(&arena);
    w.paragraph_level = paragraph_level & 1;
    out.offsets.reserve(text.size());
    w.cps.reserve(text.size());
    w.classes.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        auto d = ucd::decode_strict(text, i);
        out.offsets.push_back(static_cast<int>(i));
        w.cps.push_back(d.cp);
        w.classes.push_back(bidi_class(d.cp));
        i += d.size;
    }
    const std::size_t n = w.cps.size();
    w.types = w.classes;
    w.levels.assign(n, 0);
    w.isolate_init.assign(n, false);
    w.matched_pdi.assign(n, false);
    explicit_levels(w);
    // resolve_sequence overwrites levels one sequence at a time, and later sequences still need
    // the explicit levels of their neighbours.
    w.explicit_levels = w.levels;
    Vec<Run> runs(&arena);
    // All sequences are built before the first is resolved, because the grouping reads types and
    // levels that resolving changes.
    for (const Sequence& s : isolating_run_sequences(w, runs)) resolve_sequence(w, s, runs);
    reset_separators(w);
    out.levels.assign(w.levels.begin(), w.levels.end());
    return out;
}

// Sorts nothing: it reverses stretches of logical indices by level. Levels 0 1 2 2 0 first reverse
// the two 2s, then the stretch at level 1 or above, which gives 0 2 3 1 4.
std::vector<int> visual_order(std::span<const std::uint8_t> levels) {
    struct Item {
        int index;
        std::uint8_t level;
    };
    std::vector<Item> items;
    items.reserve(levels.size());
    for (std::size_t i = 0; i < levels.size(); ++i) items.push_back({static_cast<int>(i), levels[i]});
    reorder_by_level(std::span<Item>(items), [](const Item& x) { return x.level; });
    std::vector<int> out;
    out.reserve(items.size());
    for (const Item& x : items) out.push_back(x.index);
    return out;
}

}  // namespace ostel::bidi
