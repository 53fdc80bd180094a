/*
 * Holds rich text as a gap-buffered list of blocks, with metadata and formatting runs per block,
 * and edits it with undo and redo. A recorded edit checks its positions, clears redo, works
 * between change_begin and change_end, notes the touched blocks and pushes Edit records; undo and
 * redo move those records from one stack to the other as they apply them. Low-level helpers such
 * as insert_text, delete_span and set_meta record nothing themselves, so they rely on their
 * callers for valid positions and for history. The change ring filled on the way lets
 * document_changed_since tell which blocks at either end stayed untouched between two versions.
 */
#include "veska/rich/document.hpp"

#include <algorithm>
#include <atomic>

#include "veska/edit/text_moves.hpp"

namespace veska {

namespace {

// Ids are this counter plus one, so 0 stays free to mean "no id yet", which document_ensure tests.
// The atomic add keeps ids distinct when documents are made on several threads.
std::atomic<std::uint64_t> doc_ids{0};

std::int64_t len_of(const Block& b) { return static_cast<std::int64_t>(b.text.size()); }
std::int64_t count_of(const Document& d) { return static_cast<std::int64_t>(d.blocks.size()); }

// Makes no range check of its own: the caller clamps or tests the index first. The reference does
// not outlast an insertion or erasure, since those move blocks inside the store.
Block& block_at(Document* d, std::int64_t i) { return d->blocks[static_cast<std::size_t>(i)]; }
const Block& block_at(const Document& d, std::int64_t i) { return d.blocks[static_cast<std::size_t>(i)]; }

// A change begins: the number of blocks before it is kept for its record.
void change_begin(Document* d) {
    // Skipped once a step has been noted, so a count taken in the middle of a change cannot
    // replace the one from its start.
    if (d->changes.first < 0) d->changes.before = count_of(*d);
}

// Blocks `from` to `to`, as they stand now, were changed by one step of the change.
void change_note(Document* d, std::int64_t from, std::int64_t to) {
    // Must run after the step, because the tail is counted with the present number of blocks. With
    // 10 blocks, noting 3 to 4 gives first 3 and tail 5: three untouched blocks in front and five
    // behind.
    Change_Log& c = d->changes;
    std::int64_t n = count_of(*d);
    from = std::clamp<std::int64_t>(from, 0, n);
    std::int64_t tail = std::clamp<std::int64_t>(n - 1 - to, 0, n - from);
    if (c.first < 0) {
        c.first = from;
        c.tail = tail;
    } else {
        // The smaller of both numbers covers the steps together: first 3, tail 5 followed by first
        // 6, tail 1 leaves 3 and 1. Counting the tail from the end keeps it valid when a step
        // changes the number of blocks before it.
        c.first = std::min(c.first, from);
        c.tail = std::min(c.tail, tail);
    }
}

// The change is done: a new version, recorded with what it touched.
void change_end(Document* d) {
    Change_Log& c = d->changes;
    d->version += 1;
    std::int64_t n = count_of(*d);
    // Starts as a change that touched nothing: the whole list is the untouched front.
    Block_Change rec{.version = d->version, .first = n, .tail = 0, .grown = n - c.before};
    if (c.first >= 0) {
        rec.first = c.first;
        rec.tail = c.tail;
    } else if (rec.grown != 0) {
        rec.first = 0;  // blocks came or went unseen
    }
    // Once the ring is full the newest record takes the place of the oldest; count keeps rising
    // and also tells how many records were ever written.
    c.ring[c.count % Change_Log::size] = rec;
    c.count += 1;
    // Makes the next change_begin take a fresh count.
    c.first = -1;
}

// Old edits are dropped along with the blocks, since their positions refer to text that is gone.
// The version moves on without a ring record, and document_changed_since answers false when it
// meets that gap.
void split_into_blocks(Document* d, std::string_view text) {
    for (auto& b : d->blocks) block_free(d, &b);
    d->blocks.assign_lines(text);
    edits_clear(d, &d->undo);
    edits_clear(d, &d->redo);
    d->version += 1;  // unrecorded: every block is new
    d->changes.first = -1;
}

// Where a recorded text ends when it lies in the document from `at` on.
Pos text_end(Pos at, std::string_view text) {
    // Walks the text the way insert_text lays it out: from {2, 3}, "ab\ncd" ends at {3, 2}. Undo
    // and redo use this to find the end of a deletion, as an Edit stores just the start and the
    // text.
    for (char c : text) {
        if (c == '\n') {
            at.block += 1;
            at.off = 0;
        } else {
            at.off += 1;
        }
    }
    return at;
}

void order(Pos* a, Pos* b) {
    if (*b < *a) std::swap(*a, *b);
}

}  // namespace

// ---- the block list ----

void Block_List::move_gap(std::size_t to) {
    // The store is the blocks before gap_, then gap_len_ empty slots, then the remaining blocks.
    // An empty gap can be put elsewhere without moving a block.
    if (gap_len_ == 0) {
        gap_ = to;
        return;
    }
    if (to < gap_) {
        // Source and target may overlap with the target higher up, so the move runs from the back.
        // With a gap of 2 at 5 and `to` 3, slots 3 and 4 go to 5 and 6.
        std::move_backward(store_.begin() + static_cast<std::ptrdiff_t>(to),
                           store_.begin() + static_cast<std::ptrdiff_t>(gap_),
                           store_.begin() + static_cast<std::ptrdiff_t>(gap_ + gap_len_));
    } else if (to > gap_) {
        // The mirror case runs from the front: with a gap of 2 at 3 and `to` 5, slots 5 and 6 go
        // to 3 and 4.
        std::move(store_.begin() + static_cast<std::ptrdiff_t>(gap_ + gap_len_),
                  store_.begin() + static_cast<std::ptrdiff_t>(to + gap_len_),
                  store_.begin() + static_cast<std::ptrdiff_t>(gap_));
    }
    gap_ = to;
}

// Moves the contents out of `blocks`, which must lie outside this list, because the store is
// replaced or shifted before they are read. `at` is a block index no greater than the size.
void Block_List::insert_moved(std::size_t at, Block* blocks, std::size_t count) {
    if (count == 0) return;
    if (gap_len_ < count) {
        // A new store with room after the blocks inserted: the list grows by a quarter.
        std::size_t n = size();
        // Short lists get 16 spare slots; the quarter takes over from 68 blocks on.
        std::size_t room = std::max<std::size_t>(n / 4, 16);
        std::vector<Block> grown(n + count + room);
        for (std::size_t i = 0; i < at; ++i) grown[i] = std::move((*this)[i]);
        // The blocks after `at` land beyond both the inserted ones and the spare room. With 4
        // blocks, at 1, count 2 and room 16, block 1 goes to slot 19, and slots 1 to 18 become the
        // gap whose first two are filled below.
        for (std::size_t i = at; i < n; ++i) grown[i + count + room] = std::move((*this)[i]);
        store_ = std::move(grown);
        gap_ = at;
        gap_len_ = count + room;
    } else {
        move_gap(at);
    }
    for (std::size_t k = 0; k < count; ++k) store_[gap_ + k] = std::move(blocks[k]);
    // The gap now starts right after the inserted blocks, so a further insertion there moves no
    // others.
    gap_ += count;
    gap_len_ -= count;
}

Block_List::iterator Block_List::erase(const_iterator first, const_iterator last) {
    auto from = static_cast<std::size_t>(first.i), to = static_cast<std::size_t>(last.i);
    if (to <= from) return {this, first.i};
    // With the gap at `to`, the erased blocks lie directly in front of it and can simply join it.
    // Erasing 2 to 4 with a gap of 3 leaves a gap of 5 at 2, and the blocks behind stay where they
    // are.
    move_gap(to);
    for (std::size_t k = from; k < to; ++k) store_[k] = Block{};  // their memory goes back now
    gap_ = from;
    gap_len_ += to - from;
    return {this, first.i};
}

void Block_List::clear() {
    store_.clear();
    gap_ = gap_len_ = 0;
}

// `n` is the total number of blocks to make room for, and the present gap counts towards it. The
// gap goes to the end first, so that the resize only lengthens it: 10 blocks with a gap of 4 and
// `n` 20 end with a gap of 10 at 10.
void Block_List::reserve(std::size_t n) {
    const std::size_t have = size();
    if (n <= have + gap_len_) return;
    move_gap(have);
    store_.resize(n);
    gap_ = have;
    gap_len_ = n - have;
}

void Block_List::assign_lines(std::string_view text) {
    std::vector<Block> lines;
    // One more block than there are line feeds: an empty text gives one empty block, and a text
    // ending in a line feed gives an empty last block.
    lines.reserve(std::size_t(std::ranges::count(text, '\n')) + 1);
    for (;;) {
        const std::size_t nl = text.find('\n');
        // Without a further line feed `nl` is npos, and substr then takes the whole rest.
        lines.emplace_back().text.assign(text.substr(0, nl));
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    store_ = std::move(lines);
    gap_ = store_.size();
    gap_len_ = 0;
}

void Block_List::resize(std::size_t n) {
    std::size_t have = size();
    if (n < have) {
        erase(begin() + static_cast<std::ptrdiff_t>(n), end());
    } else if (n > have) {
        std::vector<Block> more(n - have);
        insert_moved(have, more.data(), more.size());
    }
}

Document document_make(std::string_view text) {
    Document d;
    d.id = doc_ids.fetch_add(1) + 1;
    split_into_blocks(&d, text);
    return d;
}

// Gives a document its id and at least one block, so that {0, 0} exists. The recorded edits call
// this before they clamp or index.
void document_ensure(Document* d) {
    if (d->id == 0) d->id = doc_ids.fetch_add(1) + 1;
    if (d->blocks.empty()) d->blocks.emplace_back();
}

void document_set_text(Document* d, std::string_view text) {
    document_ensure(d);
    split_into_blocks(d, text);
}

void document_destroy(Document* d) { *d = Document{}; }

std::string document_text(const Document& d) {
    if (d.blocks.empty()) return {};
    return document_range_text(d, Pos{0, 0}, Pos{count_of(d) - 1, len_of(d.blocks.back())});
}

// Joins the blocks with line feeds: {0, 1} to {1, 2} over "abc" and "def" gives "bc\nde". The ends
// may come in either order and offsets are clamped, but a start block outside the document gives
// an empty text.
std::string document_range_text(const Document& d, Pos a, Pos b) {
    order(&a, &b);
    std::string out;
    std::int64_t n = count_of(d);
    if (a.block < 0 || a.block >= n) return out;
    const Block& first = block_at(d, a.block);
    std::int64_t from = std::clamp<std::int64_t>(a.off, 0, len_of(first));
    std::int64_t to = b.block == a.block ? std::clamp<std::int64_t>(b.off, 0, len_of(first)) : len_of(first);
    if (to > from) out.append(first.text, static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
    for (std::int64_t j = a.block + 1; j <= b.block && j < n; ++j) {
        out.push_back('\n');
        const Block& blk = block_at(d, j);
        std::int64_t end = j == b.block ? std::clamp<std::int64_t>(b.off, 0, len_of(blk)) : len_of(blk);
        out.append(blk.text, 0, static_cast<std::size_t>(end));
    }
    // An end past the last block adds one line feed, however far past it lies.
    if (b.block >= n) out.push_back('\n');
    return out;
}

// At the start of a block the step function is not asked: grapheme and word moves alike cross just
// the line break, so {2, 0} goes to the end of block 1. The start of the document returns itself.
static Pos pos_prev_by(const Document& d, Pos p, std::int64_t (*step)(std::string_view, std::int64_t)) {
    if (p.off > 0) {
        std::string_view text;
        if (p.block >= 0 && p.block < count_of(d)) text = block_at(d, p.block).text;
        return Pos{p.block, step(text, p.off)};
    }
    if (p.block < 1) return p;
    std::int64_t prev = p.block - 1;
    return Pos{prev, prev < count_of(d) ? len_of(block_at(d, prev)) : 0};
}

Pos pos_prev_grapheme(const Document& d, Pos p) { return pos_prev_by(d, p, grapheme_prev); }
Pos pos_prev_word(const Document& d, Pos p) { return pos_prev_by(d, p, word_prev); }

void block_free(Document*, Block* b) { *b = Block{}; }

void edits_clear(Document*, std::vector<Edit>* edits) { edits->clear(); }

std::uint64_t block_stamp(Document* d, Block* b) {
    // Edits to a block set its stamp to 0, and the next request draws a new number, so an
    // unchanged stamp means an unedited block. Incrementing before use keeps 0 from being handed
    // out.
    if (b->stamp == 0) b->stamp = ++d->stamper;
    return b->stamp;
}

Block_Meta block_meta(const Block& b) {
    return Block_Meta{.kind = b.kind,
                      .level = b.level,
                      .depth = b.depth,
                      .checked = b.checked,
                      .lang = b.lang,
                      .src = b.src,
                      .align = b.align};
}

Pos pos_clamp(const Document& d, Pos p) {
    if (d.blocks.empty()) return Pos{};
    p.block = std::clamp<std::int64_t>(p.block, 0, count_of(d) - 1);
    const Block& b = block_at(d, p.block);
    p.off = std::clamp<std::int64_t>(p.off, 0, len_of(b));
    // Stepping back from one past the offset keeps an offset that is already a grapheme boundary
    // and pulls one inside a cluster to its start. The two ends of the text are left out: they are
    // boundaries already, and at the end off + 1 would pass the text.
    if (p.off > 0 && p.off < len_of(b)) p.off = grapheme_prev(b.text, p.off + 1);
    return p;
}

// ---- attribute runs ----

void runs_normalize(Document*, Block* b) {
    // A run stores just its end; it starts where the previous one ends. Afterwards the ends rise
    // strictly, the last equals the text length, neighbours differ in attributes or link, and a
    // block that is plain throughout has no runs.
    auto& runs = b->runs;
    if (runs.empty()) return;
    std::int64_t L = len_of(*b);
    std::int64_t prev = 0;
    std::size_t w = 0;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        runs[r].end = std::min(runs[r].end, L);
        // Such a run covers no text. With length 5, ends 3, 3 and 9 become 3 and 5.
        if (runs[r].end <= prev) continue;
        prev = runs[r].end;
        if (w != r) runs[w] = std::move(runs[r]);
        ++w;
    }
    runs.resize(w);
    // The last run is stretched over text that no run covers. delete_span must therefore add a
    // plain run itself where the appended text is to stay plain.
    if (!runs.empty() && runs.back().end < L) runs.back().end = L;
    w = 0;
    for (std::size_t r = 1; r < runs.size(); ++r) {
        if (runs[r].attrs == runs[w].attrs && runs[r].href == runs[w].href) {
            runs[w].end = runs[r].end;
        } else {
            ++w;
            if (w != r) runs[w] = std::move(runs[r]);
        }
    }
    // The test matters: with no runs, w + 1 would create one.
    if (!runs.empty()) runs.resize(w + 1);
    if (runs.size() == 1 && runs[0].attrs == 0) runs.clear();
}

void runs_ensure(Document*, Block* b) {
    // Makes the implied plain formatting explicit, so that it can be cut. The end is the present
    // length, so text must be inserted before this call.
    if (b->runs.empty()) b->runs.push_back(Run{.end = len_of(*b)});
}

std::vector<Run> runs_clone(std::span<const Run> runs) { return {runs.begin(), runs.end()}; }

void runs_set(Document* d, Block* b, std::span<const Run> runs) {
    b->stamp = 0;
    b->runs.assign(runs.begin(), runs.end());
    runs_normalize(d, b);
}

// Gives [from, to) one set of attributes and one link, whatever it had before. Cutting 3 to 6 out
// of a single run ending at 10 leaves ends 3, 6 and 10. `href` must not refer into b->runs, whose
// runs may be moved away before it is copied.
void run_cut(Document* d, Block* b, std::int64_t from, std::int64_t to, Attr_Set attrs, const Href& href) {
    if (to <= from) return;
    b->stamp = 0;
    runs_ensure(d, b);
    std::vector<Run> out;
    // A cut inside a single run turns one run into three, hence two more.
    out.reserve(b->runs.size() + 2);
    std::int64_t s = 0;
    for (auto& run : b->runs) {
        std::int64_t e = run.end;
        // Runs that merely touch the range are kept whole. One that overlaps leaves up to two
        // pieces outside it, and the part within is dropped.
        if (e > from && s < to) {
            if (s < from) out.push_back(Run{.end = from, .attrs = run.attrs, .href = run.href});
            if (to < e) out.push_back(Run{.end = e, .attrs = run.attrs, .href = run.href});
        } else {
            out.push_back(std::move(run));
        }
        s = e;
    }
    out.push_back(Run{.end = to, .attrs = attrs, .href = href});
    // Stable insertion sort by end: the cut lands between its left and right pieces.
    for (std::size_t i = 1; i < out.size(); ++i)
        for (std::size_t k = i; k > 0 && out[k].end < out[k - 1].end; --k) std::swap(out[k], out[k - 1]);
    b->runs = std::move(out);
    runs_normalize(d, b);
}

// The merging half of runs_normalize, for runs that span several blocks and so have no single text
// length to be clipped to.
static void merge_neighbours(std::vector<Run>* runs) {
    std::size_t w = 0;
    for (std::size_t r = 1; r < runs->size(); ++r) {
        auto& cur = (*runs)[r];
        if (cur.attrs == (*runs)[w].attrs && cur.href == (*runs)[w].href) {
            (*runs)[w].end = cur.end;
        } else {
            ++w;
            if (w != r) (*runs)[w] = std::move(cur);
        }
    }
    if (!runs->empty()) runs->resize(w + 1);
}

// Ends count from `s` through the text document_range_text gives, line feeds included. For {0, 1}
// to {1, 2} over "abc" and "def" the parts end at 2, 3 and 5. The positions must already be in
// order and inside the document, and an empty result means plain text.
std::vector<Run> range_runs(const Document& d, Pos s, Pos e) {
    std::vector<Run> out;
    if (e.block < s.block) return out;
    std::int64_t base = 0;
    for (std::int64_t j = s.block; j <= e.block; ++j) {
        const Block& blk = block_at(d, j);
        std::int64_t m = j == s.block ? s.off : 0;
        std::int64_t g = j == e.block ? e.off : len_of(blk);
        if (blk.runs.empty()) {
            out.push_back(Run{.end = base + g - m});
        } else {
            std::int64_t o = 0;
            for (const auto& run : blk.runs) {
                std::int64_t t = run.end;
                // Tests that the run, from `o` to `t`, shares text with the wanted part from `m`
                // to `g`.
                if (std::max(m, o) < std::min(t, g))
                    out.push_back(Run{.end = std::min(t, g) - m + base, .attrs = run.attrs, .href = run.href});
                o = t;
            }
        }
        if (j != e.block) {
            // The line feed between two blocks takes one place and gets a plain run of its own,
            // which keeps later ends in step with the text.
            base = base + (g - m) + 1;
            out.push_back(Run{.end = base});
        }
    }
    merge_neighbours(&out);
    // Kept with an edit for as long as it can be undone: no room left over from the
    // runs a line each that were merged.
    if (out.size() == 1 && out[0].attrs == 0) return {};
    out.shrink_to_fit();
    return out;
}

// The text must already be in the document at `at`; this walks it and cuts its runs into the
// blocks it fills.
void apply_range_runs(Document* d, Pos at, std::string_view text, std::span<const Run> runs) {
    Run plain{.end = static_cast<std::int64_t>(text.size())};
    // No runs means plain, and that still has to be applied: it removes formatting the inserted
    // text picked up from the run beside it.
    if (runs.empty()) runs = std::span<const Run>(&plain, 1);
    std::int64_t block = at.block, off = at.off;
    std::int64_t f = 0;
    for (const auto& run : runs) {
        std::int64_t n = std::min<std::int64_t>(run.end, static_cast<std::int64_t>(text.size()));
        for (std::int64_t i = f; i < n;) {
            std::size_t nl = text.find('\n', static_cast<std::size_t>(i));
            bool at_line_feed = nl != std::string_view::npos && static_cast<std::int64_t>(nl) < n;
            // A run is applied a line at a time. For "ab\ncd" with one run ending at 5, two
            // characters are cut at `off`, then the walk passes the line feed and cuts 0 to 2 in
            // the next block.
            std::int64_t seg_end = at_line_feed ? static_cast<std::int64_t>(nl) : n;
            std::int64_t k = seg_end - i;
            if (k > 0) run_cut(d, &block_at(d, block), off, off + k, run.attrs, run.href);
            if (at_line_feed) {
                block += 1;
                off = 0;
                i = seg_end + 1;
            } else {
                off += k;
                i = seg_end;
            }
        }
        f = std::max(f, run.end);
    }
}

// One entry per line break between `a` and `z`, for the blocks after `a`; block `a` survives a
// join and needs none. insert_text hands them out in the same order as it splits.
std::vector<Block_Meta> joined_metas(const Document& d, std::int64_t a, std::int64_t z) {
    std::vector<Block_Meta> out;
    if (a >= z) return out;
    out.reserve(static_cast<std::size_t>(z - a));
    for (std::int64_t i = a + 1; i <= z; ++i) {
        if (i >= 0 && i < count_of(d)) {
            Block_Meta m = block_meta(block_at(d, i));
            out.push_back(std::move(m));
        } else {
            out.emplace_back();
        }
    }
    return out;
}

// ---- replacing text ----

// The blocks a text of many lines makes are gathered and put into the document at once,
// so a long paste moves the blocks after it once rather than once per line.
Pos insert_text(Document* d, Pos p, std::string_view text, const Run* style, std::span<const Block_Meta> metas) {
    // `p` must lie inside the document. `b` is the block being filled: first the one in the
    // document, later the last of `added`.
    std::int64_t off = p.off;
    std::size_t piece_index = 0;
    std::vector<Block> added;
    Block* b = &block_at(d, p.block);
    for (;;) {
        std::size_t nl = text.find('\n');
        std::string_view piece = text.substr(0, nl);
        b->stamp = 0;
        auto plen = static_cast<std::int64_t>(piece.size());
        if (!piece.empty()) {
            b->text.insert(static_cast<std::size_t>(off), piece);
            bool had_runs = !b->runs.empty();
            if (had_runs) {
                bool shifting = false;
                for (auto& run : b->runs) {
                    // The first run ending at or after the insertion point grows and later ones
                    // shift, so text put on a border joins the run to its left. With ends 3 and 8,
                    // two characters at 3 give 5 and 10.
                    if (!shifting && run.end >= off) shifting = true;
                    if (shifting) run.end += plen;
                }
            } else if (style) {
                runs_ensure(d, b);
            }
            if (style) run_cut(d, b, off, off + plen, style->attrs, style->href);
            if (had_runs || style) runs_normalize(d, b);
        }
        std::int64_t e = off + plen;
        if (nl == std::string_view::npos) {
            d->blocks.insert(d->blocks.begin() + p.block + 1, std::make_move_iterator(added.begin()),
                             std::make_move_iterator(added.end()));
            return Pos{p.block + static_cast<std::int64_t>(added.size()), e};
        }

        Block nb;
        // What follows the inserted piece moves to the new block. Inserting "x\nyz" into "abcd" at
        // 2 first gives "abx" and "cd", then "yzcd", and returns offset 2 in the second block.
        nb.text = b->text.substr(static_cast<std::size_t>(e));
        b->text.resize(static_cast<std::size_t>(e));
        if (!b->runs.empty()) {
            for (const auto& run : b->runs)
                if (run.end > e) nb.runs.push_back(Run{.end = run.end - e, .attrs = run.attrs, .href = run.href});
            // Clips the old block's runs to its shortened text; the new block's runs were already
            // rebased by `e`.
            runs_normalize(d, b);
            runs_normalize(d, &nb);
        }
        if (piece_index < metas.size()) {
            const Block_Meta& m = metas[piece_index];
            nb.kind = m.kind;
            nb.level = m.level;
            nb.depth = m.depth;
            nb.checked = m.checked;
            nb.lang = m.lang;
            nb.src = m.src;
        } else {
            // Without recorded metadata a new line continues the kind, level and depth of its
            // block, but after a Heading, Rule or Image it becomes a Paragraph of level 0. The
            // language carries on only from Code.
            nb.kind = b->kind;
            nb.level = b->level;
            nb.depth = b->depth;
            if (nb.kind == Block_Kind::Heading || nb.kind == Block_Kind::Rule || nb.kind == Block_Kind::Image) {
                nb.kind = Block_Kind::Paragraph;
                nb.level = 0;
            }
            if (b->kind == Block_Kind::Code) nb.lang = b->lang;
        }
        nb.align = 0;
        nb.stamp = 0;
        added.push_back(std::move(nb));
        // push_back may have moved the gathered blocks, so the pointer is taken again.
        b = &added.back();
        off = 0;
        piece_index += 1;
        text.remove_prefix(nl + 1);
    }
}

// Shifts run ends after removing [from, to) from a block's text.
static void cut_runs_for_removal(Document* d, Block* b, std::int64_t from, std::int64_t to) {
    if (b->runs.empty()) return;
    for (auto& run : b->runs) {
        // The text must be shortened first, as the normalizing below clips to its length. Removing
        // 2 to 7 turns ends 3, 6 and 10 into 2, 2 and 5, and the second, now empty, is dropped.
        if (run.end <= from) continue;
        run.end = run.end <= to ? from : run.end - (to - from);
    }
    runs_normalize(d, b);
}

// Removes [p, q). A rule that a deletion joins with a later block takes that block's
// metadata; undo and redo replay deletions without that rule, since the change of
// metadata is recorded on its own.
static void delete_span(Document* d, Pos p, Pos q, bool rule_takes_last_meta) {
    if (p.block == q.block) {
        Block* b = &block_at(d, p.block);
        b->stamp = 0;
        if (q.off > p.off) {
            b->text.erase(static_cast<std::size_t>(p.off), static_cast<std::size_t>(q.off - p.off));
            cut_runs_for_removal(d, b, p.off, q.off);
        }
        return;
    }
    // Both pointers hold until the erase at the end, so everything needed from the last block is
    // taken before it.
    Block* F = &block_at(d, p.block);
    Block* L = &block_at(d, q.block);
    if (rule_takes_last_meta && F->kind == Block_Kind::Rule) set_meta(d, p.block, block_meta(*L));
    F->stamp = 0;
    // Taken before the text shrinks, since the runs must be cut up to the old end.
    std::int64_t old_len = len_of(*F);
    F->text.resize(static_cast<std::size_t>(p.off));
    cut_runs_for_removal(d, F, p.off, old_len);
    // Without this plain run, normalizing would stretch the first block's last format over the
    // appended text.
    if (L->runs.empty() && !F->runs.empty()) {
        F->runs.push_back(Run{.end = p.off + (len_of(*L) - q.off)});
    } else if (!L->runs.empty()) {
        // A plain first block needs a run over the text it keeps, or the last block's first run
        // would start at 0 and cover it.
        runs_ensure(d, F);
        for (const auto& run : L->runs)
            if (run.end > q.off)
                F->runs.push_back(Run{.end = run.end - q.off + p.off, .attrs = run.attrs, .href = run.href});
    }
    F->text.append(L->text, static_cast<std::size_t>(q.off));
    runs_normalize(d, F);
    d->blocks.erase(d->blocks.begin() + p.block + 1, d->blocks.begin() + q.block + 1);
}

void delete_range(Document* d, Pos p, Pos q) { delete_span(d, p, q, true); }

// Returns the end of the inserted text, or the start of the range when `text` is empty. Edits that
// share `group` next to each other on the stack are undone as one.
Pos document_replace(Document* d, Pos a, Pos b, std::string_view text, std::uint64_t group, const Run* style) {
    document_ensure(d);
    Pos p = pos_clamp(*d, a), q = pos_clamp(*d, b);
    order(&p, &q);
    edits_clear(d, &d->redo);
    change_begin(d);

    std::string_view first_line = text.substr(0, text.find('\n'));
    Block& pb = block_at(d, p.block);
    if (!first_line.empty() && pb.kind == Block_Kind::Rule) {
        // Text typed into a rule turns it into a block with default metadata. The edit goes on the
        // stack before the text edits, so undo takes the text out first and then brings the rule
        // back; meta_after keeps its default, matching what is set here.
        Edit e{.kind = Edit_Kind::Meta, .at = Pos{p.block, 0}, .group = group, .meta = block_meta(pb)};
        d->undo.push_back(std::move(e));
        set_meta(d, p.block, Block_Meta{});
        change_note(d, p.block, p.block);
    }
    if (p != q) {
        // A rule joined with a following block takes that block's metadata; record it
        // so that undo gives the rule back.
        if (p.block != q.block && block_at(d, p.block).kind == Block_Kind::Rule) {
            // Pushed ahead of the Delete: undo splits the blocks again before it restores the
            // rule, and redo sets the new metadata before it deletes.
            d->undo.push_back(Edit{.kind = Edit_Kind::Meta,
                                   .at = Pos{p.block, 0},
                                   .group = group,
                                   .meta = block_meta(block_at(d, p.block)),
                                   .meta_after = block_meta(block_at(d, q.block))});
        }
        // Text, runs and metadata are gathered before the deletion, as they are gone after it.
        Edit e{.kind = Edit_Kind::Delete, .at = p, .text = document_range_text(*d, p, q), .group = group};
        e.runs = range_runs(*d, p, q);
        e.metas = joined_metas(*d, p.block, q.block);
        delete_range(d, p, q);
        change_note(d, p.block, p.block);
        d->undo.push_back(std::move(e));
    }
    Pos result = p;
    if (!text.empty()) {
        result = insert_text(d, p, text, style, {});
        change_note(d, p.block, result.block);
        Edit e{.kind = Edit_Kind::Insert, .at = p, .text = std::string(text), .group = group};
        // Read back after the insertion, so that redo restores the formatting and block kinds the
        // text really received, inherited ones included.
        e.runs = range_runs(*d, p, result);
        e.metas = joined_metas(*d, p.block, result.block);
        d->undo.push_back(std::move(e));
    }
    change_end(d);
    return result;
}

Pos document_replace_all(Document* d, std::string_view text, std::uint64_t group) {
    document_ensure(d);
    const std::int64_t last = count_of(*d) - 1;
    // Index of the first edit the replacement will push; the one below it is the last from
    // earlier.
    const std::size_t before = d->undo.size();
    const Pos result = document_replace(d, Pos{0, 0}, Pos{last, len_of(block_at(*d, last))}, text, group);
    // The earlier replacement's insertion and this one's deletion of that same text, at the
    // start, undo each other: both go.
    std::vector<Edit>& u = d->undo;
    // Replacing A by B and then B by C in one group would leave delete A, insert B, delete B,
    // insert C; dropping the middle pair leaves delete A, insert C. The size test covers a
    // replacement that pushes no edit.
    if (before > 0 && u.size() > before) {
        const Edit& put = u[before - 1];
        const Edit& took = u[before];
        if (put.group == group && took.group == group && put.kind == Edit_Kind::Insert &&
            took.kind == Edit_Kind::Delete && put.at == Pos{0, 0} && took.at == Pos{0, 0} && put.text == took.text)
            u.erase(u.begin() + std::ptrdiff_t(before) - 1, u.begin() + std::ptrdiff_t(before) + 1);
    }
    return result;
}

// ---- undo and redo ----

static Pos apply_edit(Document* d, const Edit& e, bool forward) {
    // True for an Insert redone or a Delete undone; the other two combinations take the text out.
    bool inserting = (e.kind == Edit_Kind::Insert) == forward;
    switch (e.kind) {
        case Edit_Kind::Insert:
        case Edit_Kind::Delete:
            if (inserting) {
                Pos end = insert_text(d, e.at, e.text, nullptr, e.metas);
                // insert_text without a style lets the text take on the run beside it, so the
                // recorded runs are then laid over it.
                apply_range_runs(d, e.at, e.text, e.runs);
                change_note(d, e.at.block, end.block);
                return end;
            }
            delete_span(d, e.at, text_end(e.at, e.text), false);
            change_note(d, e.at.block, e.at.block);
            return e.at;
        case Edit_Kind::Runs:
            runs_set(d, &block_at(d, e.at.block), forward ? e.runs_after : e.runs);
            change_note(d, e.at.block, e.at.block);
            return e.at;
        case Edit_Kind::Meta:
            set_meta(d, e.at.block, forward ? e.meta_after : e.meta);
            change_note(d, e.at.block, e.at.block);
            return e.at;
    }
    return e.at;
}

// Takes the newest edit first and pushes it onto the other stack, so the opposite direction meets
// them in reverse order. A whole group makes one new version, and the caret comes from the last
// edit applied.
static Undo_Result replay(Document* d, std::vector<Edit>* from, std::vector<Edit>* to, bool forward) {
    if (from->empty()) return {};
    document_ensure(d);
    change_begin(d);
    std::uint64_t group = from->back().group;
    Pos caret;
    do {
        // Moved out before pop_back destroys it.
        Edit e = std::move(from->back());
        from->pop_back();
        caret = apply_edit(d, e, forward);
        to->push_back(std::move(e));
    } while (!from->empty() && from->back().group == group);
    change_end(d);
    return Undo_Result{.caret = caret, .done = true};
}

Undo_Result document_undo(Document* d) { return replay(d, &d->undo, &d->redo, false); }
Undo_Result document_redo(Document* d) { return replay(d, &d->redo, &d->undo, true); }

// ---- metadata and attributes ----

void set_meta(Document* d, std::int64_t i, const Block_Meta& m) {
    Block& b = block_at(d, i);
    b.stamp = 0;
    b.kind = m.kind;
    b.level = m.level;
    b.depth = m.depth;
    b.checked = m.checked;
    if (b.lang != m.lang) b.lang = m.lang;
    if (b.src != m.src) b.src = m.src;
    b.align = m.align;
}

void document_set_meta(Document* d, std::int64_t i, const Block_Meta& m, std::uint64_t group) {
    document_ensure(d);
    if (i < 0 || i >= count_of(*d)) return;
    Block_Meta present = block_meta(block_at(d, i));
    // Setting what is already there returns before redo is cleared, leaving no edit and no new
    // version.
    if (present == m) return;
    edits_clear(d, &d->redo);
    change_begin(d);
    d->undo.push_back(
        Edit{.kind = Edit_Kind::Meta, .at = Pos{i, 0}, .group = group, .meta = std::move(present), .meta_after = m});
    set_meta(d, i, m);
    change_note(d, i, i);
    change_end(d);
}

void document_set_attrs(Document* d, Pos a, Pos b, Attr_Set add, Attr_Set remove, std::string_view href,
                        std::uint64_t group) {
    document_ensure(d);
    Pos p = pos_clamp(*d, a), q = pos_clamp(*d, b);
    order(&p, &q);
    if (p == q) return;
    edits_clear(d, &d->redo);
    change_begin(d);
    // May come before the work, as attributes change neither the number nor the order of blocks.
    change_note(d, p.block, q.block);
    const Attr_Set link = attr_bit(Attr::Link);
    struct Cut {
        std::int64_t from, to;
        Attr_Set attrs;
        Href href;
    };
    const Href given(href);
    for (std::int64_t j = p.block; j <= q.block; ++j) {
        Block* blk = &block_at(d, j);
        std::int64_t s = j == p.block ? p.off : 0;
        std::int64_t e = j == q.block ? q.off : len_of(*blk);
        if (s >= e) continue;
        std::vector<Run> before = runs_clone(blk->runs);
        // Cuts are gathered first because run_cut replaces blk->runs, which the loop below is
        // reading.
        std::vector<Cut> cuts;
        if (blk->runs.empty()) {
            Attr_Set set = static_cast<Attr_Set>(add & ~remove);
            cuts.push_back(Cut{s, e, set, (add & link) ? given : Href()});
        } else {
            std::int64_t o = 0;
            for (const auto& run : blk->runs) {
                if (run.end > s && o < e) {
                    // An attribute in both sets ends up removed.
                    Attr_Set set = static_cast<Attr_Set>((run.attrs | add) & ~remove);
                    // Removing Link drops the address and adding it sets the given one; otherwise
                    // each piece keeps its own.
                    Href h = (remove & link) ? Href() : (add & link) ? given : run.href;
                    cuts.push_back(Cut{std::max(s, o), std::min(e, run.end), set, std::move(h)});
                }
                o = run.end;
            }
        }
        for (const auto& c : cuts) run_cut(d, blk, c.from, c.to, c.attrs, c.href);
        // Holds the runs of the entire block before and after, so undo and redo swap them whole
        // through runs_set.
        d->undo.push_back(Edit{.kind = Edit_Kind::Runs,
                               .at = Pos{j, 0},
                               .group = group,
                               .runs = std::move(before),
                               .runs_after = runs_clone(blk->runs)});
    }
    change_end(d);
}

// Combines the records after version `since`. On true, `out` gives how many blocks at the front
// and at the end are untouched; on false it is left alone, and the caller has to treat the whole
// document as changed.
bool document_changed_since(const Document& d, std::uint64_t since, std::int64_t old_count, Changed_Span& out) {
    const Change_Log& c = d.changes;
    std::int64_t n = count_of(d);
    // The first test keeps the unsigned subtraction from wrapping. The others refuse when more
    // versions have passed than the ring holds or than were recorded.
    if (since > d.version || d.version - since > Change_Log::size || d.version - since > c.count) return false;
    Changed_Span span{.first = n, .tail = n};
    std::int64_t grown = 0;
    for (std::uint64_t k = 0; k < d.version - since; ++k) {
        const Block_Change& rec = c.ring[(c.count - 1 - k) % Change_Log::size];
        // Records run from newest to oldest and their versions must follow without a gap;
        // split_into_blocks leaves one.
        if (rec.version != d.version - k) return false;
        span.first = std::min(span.first, rec.first);
        span.tail = std::min(span.tail, rec.tail);
        grown += rec.grown;
    }
    if (old_count + grown != n) return false;  // blocks came or went outside the records
    // Front and tail may not overlap in either the old or the new list. Splitting block 3 of 10
    // gives first 3 and tail 6: one old block became two of the present 11.
    span.first = std::min(span.first, std::min(old_count, n));
    span.tail = std::min(span.tail, std::min(old_count, n) - span.first);
    if (span.tail < 0) return false;
    out = span;
    return true;
}

Attr_Set document_attrs(const Document& d, Pos a, Pos b) {
    if (d.blocks.empty()) return 0;
    Pos p = pos_clamp(d, a), q = pos_clamp(d, b);
    order(&p, &q);
    if (p == q) {
        const Block& blk = block_at(d, p.block);
        if (blk.runs.empty()) return 0;
        // A caret takes the run of the character before it, or of the first one at the start of a
        // block. With ends 3 and 8, a caret at 3 reads the first run, the same one insert_text
        // would extend.
        std::int64_t k = std::max<std::int64_t>(p.off, 1);
        for (const auto& run : blk.runs)
            if (run.end >= k) return run.attrs;
        return blk.runs.back().attrs;
    }
    // Starts with the full set and keeps what the overlapped runs have in common, so one plain
    // stretch of text brings it to 0. Blocks that give no characters to the range are passed over.
    Attr_Set result = attrs_all;
    for (std::int64_t j = p.block; j <= q.block; ++j) {
        const Block& blk = block_at(d, j);
        std::int64_t s = j == p.block ? p.off : 0;
        std::int64_t e = j == q.block ? q.off : len_of(blk);
        if (s >= e) continue;
        if (blk.runs.empty()) return 0;
        std::int64_t o = 0;
        for (const auto& run : blk.runs) {
            if (o < e && run.end > s) result &= run.attrs;
            o = run.end;
        }
    }
    return result;
}

}  // namespace veska
