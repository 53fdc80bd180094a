// The rich-text document model: blocks of UTF-8 text with kinds, metadata and
// attribute runs, with its own undo and redo history.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace veska {

// A place in a document: block index and byte offset into that block's text.
struct Pos {
    std::int64_t block = 0;
    std::int64_t off = 0;
    friend auto operator<=>(const Pos&, const Pos&) = default;
};

enum class Block_Kind : std::uint8_t {
    Paragraph,
    Heading,
    Bullet,
    Numbered,
    Task,
    Quote,
    Code,
    Rule,
    Image,
    Table,
    Table_Sep,
};

enum class Attr : std::uint8_t { Bold, Italic, Underline, Strike, Code, Link, Highlight, Mark };

// A set of attributes: bit n stands for Attr member n.
using Attr_Set = std::uint8_t;
constexpr Attr_Set attr_bit(Attr a) { return static_cast<Attr_Set>(1u << static_cast<unsigned>(a)); }
constexpr Attr_Set attrs_all = 0xFF;
constexpr bool has_attr(Attr_Set set, Attr a) { return (set & attr_bit(a)) != 0; }

// A link target. Copies share one text, so a link whose text is cut into many runs (and
// the undo records that copy them) holds its target once.
struct Href {
    std::shared_ptr<const std::string> text;  // null when empty
    Href() = default;
    Href(std::string_view s) : text(s.empty() ? nullptr : std::make_shared<const std::string>(s)) {}
    Href(const std::string& s) : Href(std::string_view(s)) {}
    Href(const char* s) : Href(std::string_view(s)) {}
    std::string_view view() const { return text ? std::string_view(*text) : std::string_view(); }
    operator std::string_view() const { return view(); }
    bool empty() const { return view().empty(); }
    friend bool operator==(const Href& a, const Href& b) { return a.text == b.text || a.view() == b.view(); }
    friend bool operator==(const Href& a, std::string_view b) { return a.view() == b; }
    friend bool operator==(const Href& a, const char* b) { return a.view() == b; }
    friend bool operator==(const Href& a, const std::string& b) { return a.view() == b; }
    friend std::ostream& operator<<(std::ostream& o, const Href& h) { return o << h.view(); }
};

// One stretch of a block's text with the same attributes; it begins where the
// previous run ends.
struct Run {
    std::int64_t end = 0;
    Attr_Set attrs = 0;
    Href href;
    friend bool operator==(const Run&, const Run&) = default;
};

struct Block_Meta {
    Block_Kind kind = Block_Kind::Paragraph;
    std::uint8_t level = 0;
    std::uint8_t depth = 0;
    bool checked = false;
    std::string lang;
    std::string src;
    std::uint64_t align = 0;
    friend bool operator==(const Block_Meta&, const Block_Meta&) = default;
};

struct Block {
    std::string text;  // never holds a line feed
    Block_Kind kind = Block_Kind::Paragraph;
    std::uint8_t level = 0;
    std::uint8_t depth = 0;
    bool checked = false;
    std::string lang;
    std::string src;
    std::uint64_t align = 0;
    std::vector<Run> runs;  // normal form; empty means all plain
    std::uint64_t stamp = 0;  // 0: changed since last stamped
};

// The blocks of a document, in a gap buffer: the free room stands where the last lines
// were added or taken away, so the lines typed or deleted one after another in the middle
// of a long document move no other block. Indexing and iteration see the blocks in order.
class Block_List {
public:
    template <bool Const>
    struct Iter {
        using iterator_category = std::random_access_iterator_tag;
        using iterator_concept = std::random_access_iterator_tag;
        using value_type = Block;
        using difference_type = std::ptrdiff_t;
        using reference = std::conditional_t<Const, const Block&, Block&>;
        using pointer = std::conditional_t<Const, const Block*, Block*>;
        using List = std::conditional_t<Const, const Block_List, Block_List>;

        List* list = nullptr;
        difference_type i = 0;

        Iter() = default;
        Iter(List* l, difference_type at) : list(l), i(at) {}
        operator Iter<true>() const { return {list, i}; }
        reference operator*() const { return (*list)[static_cast<std::size_t>(i)]; }
        pointer operator->() const { return &**this; }
        reference operator[](difference_type k) const { return *(*this + k); }
        Iter& operator++() { return ++i, *this; }
        Iter& operator--() { return --i, *this; }
        Iter operator++(int) { return {list, i++}; }
        Iter operator--(int) { return {list, i--}; }
        Iter& operator+=(difference_type k) { return i += k, *this; }
        Iter& operator-=(difference_type k) { return i -= k, *this; }
        friend Iter operator+(Iter a, difference_type k) { return a += k; }
        friend Iter operator+(difference_type k, Iter a) { return a += k; }
        friend Iter operator-(Iter a, difference_type k) { return a -= k; }
        friend difference_type operator-(const Iter& a, const Iter& b) { return a.i - b.i; }
        friend bool operator==(const Iter& a, const Iter& b) { return a.i == b.i; }
        friend auto operator<=>(const Iter& a, const Iter& b) { return a.i <=> b.i; }
    };
    using iterator = Iter<false>;
    using const_iterator = Iter<true>;
    using value_type = Block;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = Block&;
    using const_reference = const Block&;

    Block_List() = default;
    Block_List(std::initializer_list<Block> blocks) : store_(blocks) {}

    std::size_t size() const { return store_.size() - gap_len_; }
    bool empty() const { return size() == 0; }
    Block& operator[](std::size_t i) { return store_[i < gap_ ? i : i + gap_len_]; }
    const Block& operator[](std::size_t i) const { return store_[i < gap_ ? i : i + gap_len_]; }
    Block& front() { return (*this)[0]; }
    const Block& front() const { return (*this)[0]; }
    Block& back() { return (*this)[size() - 1]; }
    const Block& back() const { return (*this)[size() - 1]; }
    iterator begin() { return {this, 0}; }
    iterator end() { return {this, static_cast<std::ptrdiff_t>(size())}; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, static_cast<std::ptrdiff_t>(size())}; }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }

    void clear();
    void resize(std::size_t n);
    // Room for `n` blocks, so that adding up to that many at the end moves none of them again.
    void reserve(std::size_t n);
    // The list becomes the lines of `text` (split at line feeds), each block made in its place.
    void assign_lines(std::string_view text);
    void push_back(Block b) { insert_moved(size(), &b, 1); }
    template <class... A>
    Block& emplace_back(A&&... a) {
        Block b(std::forward<A>(a)...);
        insert_moved(size(), &b, 1);
        return back();
    }
    // Inserts the blocks of [first, last) before `at`; returns where the first of them is.
    template <class It>
    iterator insert(const_iterator at, It first, It last) {
        std::vector<Block> moved(first, last);
        insert_moved(static_cast<std::size_t>(at.i), moved.data(), moved.size());
        return {this, at.i};
    }
    iterator insert(const_iterator at, Block b) {
        insert_moved(static_cast<std::size_t>(at.i), &b, 1);
        return {this, at.i};
    }
    iterator erase(const_iterator first, const_iterator last);
    iterator erase(const_iterator at) { return erase(at, at + 1); }

private:
    // Moves `count` blocks from `blocks` into the list before block `at`.
    void insert_moved(std::size_t at, Block* blocks, std::size_t count);
    void move_gap(std::size_t to);
    std::vector<Block> store_;
    std::size_t gap_ = 0, gap_len_ = 0;
};

enum class Edit_Kind : std::uint8_t { Insert, Delete, Runs, Meta };

struct Edit {
    Edit_Kind kind = Edit_Kind::Insert;
    Pos at;
    std::string text;  // blocks joined by line feeds
    std::uint64_t group = 0;
    std::vector<Run> runs;
    std::vector<Run> runs_after;
    std::vector<Block_Meta> metas;
    Block_Meta meta;
    Block_Meta meta_after;
};

// What one version changed: the `first` blocks at the start and the `tail` blocks at the
// end are those of the version before, untouched.
struct Block_Change {
    std::uint64_t version = 0;
    std::int64_t first = 0;
    std::int64_t tail = 0;
    std::int64_t grown = 0;  // blocks after less blocks before
};

// The changes of the latest versions, so that readers who kept something per block redo
// only what an edit touched. A version made without a record (the text set anew, or an
// edit made outside these procedures) leaves a gap, and readers across it look at every
// block's stamp instead.
struct Change_Log {
    static constexpr std::size_t size = 64;
    std::array<Block_Change, size> ring{};
    std::uint64_t count = 0;  // records written
    // The change being made: the smallest untouched head and tail seen so far, and the
    // number of blocks before it.
    std::int64_t first = -1;
    std::int64_t tail = 0;
    std::int64_t before = 0;
};

struct Document {
    Block_List blocks;
    std::vector<Edit> undo;  // oldest first
    std::vector<Edit> redo;
    std::uint64_t version = 0;
    std::uint64_t stamper = 0;
    std::uint64_t id = 0;  // process-wide identity; 0 until made or ensured
    Change_Log changes;
};

// Model, reading and moving back.
Document document_make(std::string_view text);
void document_ensure(Document* doc);
void document_set_text(Document* doc, std::string_view text);
void document_destroy(Document* doc);
std::string document_text(const Document& doc);
std::string document_range_text(const Document& doc, Pos a, Pos b);
Pos pos_prev_grapheme(const Document& doc, Pos p);
Pos pos_prev_word(const Document& doc, Pos p);
void block_free(Document* doc, Block* block);
void edits_clear(Document* doc, std::vector<Edit>* edits);
// The block's change stamp, handed out from the document's stamper when the block has none.
std::uint64_t block_stamp(Document* doc, Block* block);
Block_Meta block_meta(const Block& block);
// The blocks changed between `since` and the document's version: the untouched head
// `first` and tail `tail`, for a reader that saw `old_count` blocks then. False when the
// records do not reach back that far, and every block has to be looked at.
struct Changed_Span {
    std::int64_t first = 0;
    std::int64_t tail = 0;
};
bool document_changed_since(const Document& doc, std::uint64_t since, std::int64_t old_count, Changed_Span& out);
// Clamps a position into the document, never inside a grapheme cluster.
Pos pos_clamp(const Document& doc, Pos p);

// Attribute runs.
void runs_normalize(Document* doc, Block* block);
void runs_ensure(Document* doc, Block* block);
std::vector<Run> runs_clone(std::span<const Run> runs);
void runs_set(Document* doc, Block* block, std::span<const Run> runs);
void run_cut(Document* doc, Block* block, std::int64_t from, std::int64_t to, Attr_Set attrs, const Href& href);
std::vector<Run> range_runs(const Document& doc, Pos s, Pos e);
void apply_range_runs(Document* doc, Pos at, std::string_view text, std::span<const Run> runs);
std::vector<Block_Meta> joined_metas(const Document& doc, std::int64_t first, std::int64_t last);

// Replacing text.
Pos document_replace(Document* doc, Pos a, Pos b, std::string_view text, std::uint64_t group,
                     const Run* style = nullptr);
// The whole text replaced under `group`. When the newest undo step is such a replacement
// of the same group with nothing changed since, it is widened to take this one in rather
// than kept beside it: Undo then brings back the text from before the first, and no text
// in between stays in the history, however often the text is replaced so.
Pos document_replace_all(Document* doc, std::string_view text, std::uint64_t group);
Pos insert_text(Document* doc, Pos p, std::string_view text, const Run* style, std::span<const Block_Meta> metas);
void delete_range(Document* doc, Pos p, Pos q);

// Undo and redo: the caret's place, and whether there was anything to do.
struct Undo_Result {
    Pos caret;
    bool done = false;
};
Undo_Result document_undo(Document* doc);
Undo_Result document_redo(Document* doc);

// Block metadata and attributes.
void set_meta(Document* doc, std::int64_t block, const Block_Meta& meta);
void document_set_meta(Document* doc, std::int64_t block, const Block_Meta& meta, std::uint64_t group);
void document_set_attrs(Document* doc, Pos a, Pos b, Attr_Set add, Attr_Set remove, std::string_view href,
                        std::uint64_t group);
Attr_Set document_attrs(const Document& doc, Pos a, Pos b);

}  // namespace veska
