/*
 * Finds and loads the objects of a PDF held in memory. pdf_open comes first: it follows the
 * cross-reference sections from the end of the file, checks that they lead to a catalog and page
 * tree, and otherwise rebuilds the object map by scanning the bytes. After that, objects are
 * loaded on demand through load, which parses at a file offset or takes the object out of an
 * unpacked object stream. The Pdf_File is changed even by reading, since it holds the unpacked
 * streams and the budget for decoded bytes. The page functions are built on top of this.
 */
#include "apps/pdfhelper/pdf/file.hpp"

#include <zlib.h>

#include <algorithm>
#include <unordered_set>

namespace pdfhelper {

namespace {

using Failure = std::unexpected<std::string>;

// This ends chains such as a stream whose /Length refers back to the stream itself.
constexpr int max_load_depth = 8;  // object streams and stream lengths that refer onwards
// Counts the distinct offsets met in read_sections, both those from /Prev and those from XRefStm.
constexpr int max_sections = 512;
// An exclusive bound, 8388608. Entries at or above it are dropped, which also means num + 1 cannot
// overflow 32 bits.
constexpr std::uint32_t max_object_number = 1u << 23;

// Declared early because the two call each other: parse_indirect needs load for a /Length that is
// a reference, and load needs parse_indirect for plain objects.
std::expected<Pdf_Object, std::string> load(Pdf_File& file, Pdf_Ref ref, int depth);

// "n g obj" at `offset` and the object after it, with a stream's data when one follows.
std::expected<Pdf_Object, std::string> parse_indirect(Pdf_File& file, std::uint64_t offset, int depth) {
    if (offset >= file.bytes.size()) return Failure("an object lies outside the file");
    Pdf_Lexer lx{file.bytes, static_cast<std::size_t>(offset)};
    if (!pdf_take_uint(lx) || !pdf_take_uint(lx) || !pdf_take_word(lx, "obj"))
        return Failure("an object's header is damaged");
    auto obj = pdf_parse(lx);
    if (!obj) return Failure("an object is damaged");
    Pdf_Dict* dict = obj->as<Pdf_Dict>();
    if (!dict) return std::move(*obj);
    Pdf_Lexer after = lx;
    if (!pdf_take_word(after, "stream")) return std::move(*obj);
    std::size_t start = after.pos;
    const std::string_view b = file.bytes;
    // At most one CR and then one LF are skipped; line breaks after those belong to the data.
    if (start < b.size() && b[start] == '\r') ++start;
    if (start < b.size() && b[start] == '\n') ++start;
    std::optional<std::int64_t> length;
    if (const Pdf_Object* l = dict->find("Length")) {
        if (const Pdf_Ref* r = l->as<Pdf_Ref>()) {
            // At the depth limit, or when the load fails, the length stays unset and the search
            // for "endstream" below takes over, so the object is still read.
            if (depth < max_load_depth)
                if (auto got = load(file, *r, depth + 1)) length = got->number();
        } else {
            length = l->number();
        }
    }
    std::size_t end = 0;
    bool found = false;
    // Compared with the bytes that remain rather than added to `start`, so a huge length cannot
    // overflow. With start 900 in a file of 1000 bytes, a length of 200 is refused.
    if (length && *length >= 0 && static_cast<std::uint64_t>(*length) <= b.size() - start) {
        Pdf_Lexer tail{b, start + static_cast<std::size_t>(*length)};
        // The length counts only if "endstream" follows the data it marks off.
        if (pdf_take_word(tail, "endstream")) {
            end = start + static_cast<std::size_t>(*length);
            found = true;
        }
    }
    if (!found) {
        // A wrong /Length: the data runs to "endstream", less the line break before it.
        std::size_t at = b.find("endstream", start);
        if (at == std::string_view::npos) return Failure("a stream has no end");
        end = at;
        // LF goes first and then CR, so a CR LF pair is removed whole, while a line break before
        // it stays in the data.
        if (end > start && b[end - 1] == '\n') --end;
        if (end > start && b[end - 1] == '\r') --end;
    }
    Pdf_Stream stream{std::move(*dict), std::string(b.substr(start, end - start))};
    return Pdf_Object{std::move(stream)};
}

// The budget is taken by reference from the file and shrinks with each call, so it limits the sum
// of what is decoded, not the size of one stream.
std::expected<std::string, std::string> inflate_bytes(std::string_view in, std::int64_t& budget) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return Failure("out of memory");
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(std::min<std::size_t>(in.size(), 0xffffffffu));
    std::string out;
    char chunk[16384];
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(chunk);
        z.avail_out = sizeof chunk;
        rc = inflate(&z, Z_NO_FLUSH);
        const std::size_t got = sizeof chunk - z.avail_out;
        budget -= static_cast<std::int64_t>(got);
        // Checked for each chunk before it is appended, so a small input that expands enormously
        // stops within 16 KiB of the limit.
        if (budget < 0) {
            inflateEnd(&z);
            return Failure("a stream decodes too large");
        }
        out.append(chunk, got);
        // Z_BUF_ERROR means that inflate could make no progress. With the input used up this is a
        // truncated stream, not a damaged one; empty input also ends here and gives an empty
        // result.
        if (rc == Z_BUF_ERROR && z.avail_in == 0) rc = Z_STREAM_END;  // cut short: keep what came
    }
    inflateEnd(&z);
    if (rc != Z_STREAM_END) return Failure("a stream's compressed data is damaged");
    return out;
}

// PNG row filters (predictors 10 to 15), each row led by its filter byte.
std::expected<std::string, std::string> unpredict(std::string data, const Pdf_Dict& parms) {
    // A key that is missing and one whose value is not a number both give the fallback.
    auto get = [&](std::string_view key, std::int64_t fallback) {
        const Pdf_Object* o = parms.find(key);
        auto n = o ? o->number() : std::nullopt;
        return n.value_or(fallback);
    };
    const std::int64_t predictor = get("Predictor", 1);
    if (predictor == 1) return data;
    // Predictor 2, the TIFF one, is refused. From 10 upwards the value makes no difference,
    // because each row's first byte picks the filter.
    if (predictor < 10) return Failure("a stream's predictor is not supported");
    const std::int64_t colors = get("Colors", 1), bits = get("BitsPerComponent", 8), columns = get("Columns", 1);
    // These bounds keep columns * colors * bits at or below 2^33, well inside 64 bits.
    if (colors < 1 || colors > 32 || (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16) || columns < 1 ||
        columns > (1 << 24))
        return Failure("a stream's predictor is damaged");
    // The distance back to the matching byte of the pixel on the left: 3 for three colours of 8
    // bits, and 1 when a pixel is smaller than a byte.
    const std::size_t bpp = static_cast<std::size_t>(std::max<std::int64_t>(1, (colors * bits + 7) / 8));
    // Rounded up to whole bytes: 10 columns of one 1-bit colour take 2 bytes. The filter byte is
    // not included, hence the 1 + row steps below.
    const std::size_t row = static_cast<std::size_t>((columns * colors * bits + 7) / 8);
    if (row + 1 > data.size()) return std::string{};
    std::string out;
    out.reserve(data.size());
    // The first row has none above it, and PNG takes that missing row as zeros.
    std::string prev(row, '\0'), cur(row, '\0');
    // An incomplete row at the end is dropped without an error.
    for (std::size_t at = 0; at + 1 + row <= data.size(); at += 1 + row) {
        const int filter = static_cast<unsigned char>(data[at]);
        for (std::size_t i = 0; i < row; ++i) {
            const int x = static_cast<unsigned char>(data[at + 1 + i]);
            // `a` is the byte to the left, already decoded, `b` the one above and `c` the one
            // above left. Left of the first pixel, `a` and `c` are 0.
            const int a = i >= bpp ? static_cast<unsigned char>(cur[i - bpp]) : 0;
            const int b = static_cast<unsigned char>(prev[i]);
            const int c = i >= bpp ? static_cast<unsigned char>(prev[i - bpp]) : 0;
            int v = x;
            switch (filter) {
                case 0:
                    break;
                case 1:
                    v = x + a;
                    break;
                case 2:
                    v = x + b;
                    break;
                case 3:
                    v = x + (a + b) / 2;
                    break;
                case 4: {
                    // Paeth: the neighbour nearest to a + b - c is added, and ties go to `a`, then
                    // `b`. With a = 10, b = 20, c = 12 the estimate is 18, the distances are 8, 2
                    // and 6, and `b` is used.
                    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                    v = x + (pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
                    break;
                }
                default:
                    return Failure("a stream's predictor is damaged");
            }
            // Sums wrap at 256, as PNG filters require: 250 + 10 gives 4.
            cur[i] = static_cast<char>(v & 0xff);
        }
        out += cur;
        // The finished row becomes the row above. What is left in `cur` does no harm, since each
        // byte is written before it is read as a left neighbour.
        std::swap(prev, cur);
    }
    return out;
}

std::expected<std::string, std::string> decode(Pdf_File& file, const Pdf_Stream& stream) {
    const Pdf_Object* filter = stream.dict.find("Filter");
    const Pdf_Object* parms = stream.dict.find("DecodeParms");
    // Filters may come as an array. None means the data is plain, one is handled like a bare name,
    // and a chain of several is refused.
    if (const Pdf_Array* a = filter ? filter->as<Pdf_Array>() : nullptr) {
        if (a->empty())
            filter = nullptr;
        else if (a->size() == 1)
            filter = &(*a)[0];
        else
            return Failure("a stream's filters are not supported");
        if (const Pdf_Array* p = parms ? parms->as<Pdf_Array>() : nullptr) parms = p->empty() ? nullptr : &(*p)[0];
    }
    // A null /Filter counts as no filter, and the data is returned as it stands.
    if (!filter || filter->as<std::monostate>()) return stream.data;
    if (!filter->is_name("FlateDecode") && !filter->is_name("Fl")) return Failure("a stream's filter is not supported");
    auto raw = inflate_bytes(stream.data, file.budget);
    if (!raw) return raw;
    const Pdf_Dict* p = parms ? parms->as<Pdf_Dict>() : nullptr;
    return p ? unpredict(std::move(*raw), *p) : std::move(raw);
}

std::expected<const Packed_Stream*, std::string> packed_stream(Pdf_File& file, std::uint32_t stream_num, int depth) {
    // Unpacked once and then served from file.packed. The pointer returned refers into that
    // container, so it does not survive the clearing in reconstruct.
    if (auto at = file.packed.find(stream_num); at != file.packed.end()) return &at->second;
    auto it = file.xref.find(stream_num);
    // The object stream has to be a plain object itself; one packed inside another is refused, so
    // unpacking cannot nest.
    if (it == file.xref.end() || it->second.kind != Xref_Entry::Kind::Plain)
        return Failure("an object stream is missing");
    auto obj = parse_indirect(file, it->second.offset, depth + 1);
    if (!obj) return Failure(obj.error());
    const Pdf_Stream* s = obj->as<Pdf_Stream>();
    if (!s) return Failure("an object stream is damaged");
    auto data = decode(file, *s);
    if (!data) return Failure(data.error());
    const Pdf_Object* first_obj = s->dict.find("First");
    const Pdf_Object* n_obj = s->dict.find("N");
    const auto first = first_obj ? first_obj->number() : std::nullopt;
    const auto n = n_obj ? n_obj->number() : std::nullopt;
    // `first` is where the objects begin and the number pairs end. It has to lie within the data
    // for the substr and the subtraction below.
    if (!first || !n || *first < 0 || static_cast<std::uint64_t>(*first) > data->size() || *n < 0)
        return Failure("an object stream is damaged");
    Packed_Stream packed{std::move(*data), static_cast<std::size_t>(*first), {}};
    // The view is made after the data has moved into `packed`, so it looks at the string in its
    // final owner. It is not used after `packed` moves on into the map.
    Pdf_Lexer header{std::string_view(packed.data).substr(0, packed.first)};
    for (std::int64_t i = 0; i < *n; ++i) {
        auto num = pdf_take_uint(header);
        auto off = pdf_take_uint(header);
        // Offsets count from `first`: after the header "11 0 12 25 " with first 11, object 12
        // begins at byte 36. A bad pair ends the list but keeps the pairs before it, and a count
        // larger than the header stops here too.
        if (!num || !off || *num >= max_object_number ||
            static_cast<std::uint64_t>(*off) >= packed.data.size() - packed.first)
            break;
        packed.objects.emplace_back(static_cast<std::uint32_t>(*num), static_cast<std::size_t>(*off));
    }
    return &file.packed.emplace(stream_num, std::move(packed)).first->second;
}

std::expected<Pdf_Object, std::string> load(Pdf_File& file, Pdf_Ref ref, int depth) {
    if (depth > max_load_depth) return Failure("objects refer onwards too deeply");
    auto it = file.xref.find(ref.num);
    // A reference to an unknown or freed object gives the null object and not an error, as PDF
    // defines it.
    if (it == file.xref.end() || it->second.kind == Xref_Entry::Kind::Free) return Pdf_Object{};
    const Xref_Entry entry = it->second;
    if (entry.kind == Xref_Entry::Kind::Plain) return parse_indirect(file, entry.offset, depth);
    // For a packed entry `offset` holds the number of the object stream, not a place in the file.
    // It is checked before being narrowed to 32 bits.
    if (entry.offset >= max_object_number) return Failure("an object stream is missing");
    auto packed = packed_stream(file, static_cast<std::uint32_t>(entry.offset), depth);
    if (!packed) return Failure(packed.error());
    const Packed_Stream& ps = **packed;
    // The pair at the entry's place should name the object; else the first pair that does.
    std::optional<std::size_t> where;
    if (entry.index < ps.objects.size() && ps.objects[entry.index].first == ref.num) {
        where = ps.objects[entry.index].second;
    } else {
        for (const auto& [num, off] : ps.objects)
            if (num == ref.num) {
                where = off;
                break;
            }
    }
    if (!where) return Failure("an object stream does not hold its object");
    const std::string_view data = ps.data;
    Pdf_Lexer lx{data, ps.first + static_cast<std::size_t>(*where)};
    auto obj = pdf_parse(lx);
    if (!obj) return Failure("an object is damaged");
    return std::move(*obj);
}

void add_entry(Pdf_File& file, std::uint64_t num, Xref_Entry entry) {
    if (num >= max_object_number) return;
    // try_emplace keeps the entry that is already there, so sections have to be read from newest
    // to oldest.
    file.xref.try_emplace(static_cast<std::uint32_t>(num), entry);  // the newest section came first
}

std::expected<Pdf_Dict, std::string> read_table(Pdf_File& file, Pdf_Lexer& lx) {
    while (true) {
        if (pdf_take_word(lx, "trailer")) break;
        auto start = pdf_take_uint(lx);
        auto count = pdf_take_uint(lx);
        if (!start || !count) return Failure("a cross-reference table is damaged");
        // A subsection "3 2" is followed by two entries, for objects 3 and 4. They are read word
        // by word, so their exact spacing does not matter.
        for (std::int64_t k = 0; k < *count; ++k) {
            auto offset = pdf_take_uint(lx);
            auto gen = pdf_take_uint(lx);
            pdf_skip_space(lx);
            std::string_view kind = pdf_peek_word(lx);
            if (!offset || !gen || (kind != "n" && kind != "f")) return Failure("a cross-reference table is damaged");
            // Steps over the one letter that was only peeked at.
            lx.pos += 1;
            Xref_Entry e;
            // Capped, because a plain cast would turn 65536 into 0.
            e.gen = static_cast<std::uint16_t>(std::min<std::int64_t>(*gen, 65535));
            if (kind == "n") {
                e.kind = Xref_Entry::Kind::Plain;
                e.offset = static_cast<std::uint64_t>(*offset);
            }
            // Free entries are added as well; they hold their number, so an older section cannot
            // bring a deleted object back.
            add_entry(file, static_cast<std::uint64_t>(*start + k), e);
        }
    }
    auto trailer = pdf_parse(lx);
    if (!trailer || !trailer->as<Pdf_Dict>()) return Failure("a trailer is damaged");
    return std::move(*trailer->as<Pdf_Dict>());
}

std::expected<Pdf_Dict, std::string> read_stream_section(Pdf_File& file, std::uint64_t offset) {
    auto obj = parse_indirect(file, offset, 0);
    if (!obj) return Failure(obj.error());
    const Pdf_Stream* s = obj->as<Pdf_Stream>();
    if (!s || !s->dict.find("Type") || !s->dict.find("Type")->is_name("XRef"))
        return Failure("a cross-reference stream is damaged");
    auto data = decode(file, *s);
    if (!data) return Failure(data.error());
    const Pdf_Array* w = s->dict.find("W") ? s->dict.find("W")->as<Pdf_Array>() : nullptr;
    if (!w || w->size() != 3) return Failure("a cross-reference stream is damaged");
    int width[3];
    for (int k = 0; k < 3; ++k) {
        auto v = (*w)[static_cast<std::size_t>(k)].number();
        // Up to 8 bytes, so that a field fits the 64-bit value it is gathered in.
        if (!v || *v < 0 || *v > 8) return Failure("a cross-reference stream is damaged");
        width[k] = static_cast<int>(*v);
    }
    const std::size_t entry_size = static_cast<std::size_t>(width[0] + width[1] + width[2]);
    // Entries of no width would never move `at` forward, and the loop below would run for as long
    // as the claimed count.
    if (entry_size == 0) return Failure("a cross-reference stream is damaged");
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
    if (const Pdf_Object* index = s->dict.find("Index")) {
        const Pdf_Array* a = index->as<Pdf_Array>();
        if (!a) return Failure("a cross-reference stream is damaged");
        // /Index holds pairs of first number and count; an odd number at the end is ignored.
        // Without /Index the entries run from 0 up to /Size.
        for (std::size_t i = 0; i + 1 < a->size(); i += 2) {
            auto first = (*a)[i].number(), count = (*a)[i + 1].number();
            if (!first || !count || *first < 0 || *count < 0) return Failure("a cross-reference stream is damaged");
            ranges.emplace_back(*first, *count);
        }
    } else {
        const Pdf_Object* size = s->dict.find("Size");
        auto n = size ? size->number() : std::nullopt;
        if (!n || *n < 0) return Failure("a cross-reference stream is damaged");
        ranges.emplace_back(0, *n);
    }
    const std::string_view d = *data;
    std::size_t at = 0;
    // Reads big-endian and moves `at` on, so the fields have to be taken in the order 0, 1, 2.
    // With widths 1 2 1, the bytes 01 03 E8 00 give type 1, offset 1000 and generation 0.
    auto field = [&](int k) {
        std::uint64_t v = 0;
        for (int i = 0; i < width[k]; ++i) v = v << 8 | static_cast<unsigned char>(d[at++]);
        return v;
    };
    for (auto [first, count] : ranges) {
        // Data shorter than the ranges promise ends the reading without an error.
        for (std::int64_t k = 0; k < count && at + entry_size <= d.size(); ++k) {
            // A type field of width 0 means that the entries are all of type 1, plain objects.
            const std::uint64_t type = width[0] ? field(0) : 1;
            const std::uint64_t f2 = field(1), f3 = field(2);
            Xref_Entry e;
            if (type == 1) {
                e.kind = Xref_Entry::Kind::Plain;
                e.offset = f2;
                e.gen = static_cast<std::uint16_t>(std::min<std::uint64_t>(f3, 65535));
            } else if (type == 2) {
                e.kind = Xref_Entry::Kind::Packed;
                // Here the second field is the object stream's number and the third is the place
                // within that stream.
                e.offset = f2;
                e.index = static_cast<std::uint32_t>(std::min<std::uint64_t>(f3, 0xffffffffu));
            } else if (type != 0) {
                // The fields have been read by now, so `at` already stands at the next entry.
                continue;  // a kind this reader does not know: as if absent
            }
            add_entry(file, static_cast<std::uint64_t>(first + k), e);
        }
    }
    // This dictionary does the work of a trailer: read_sections takes /Size, /Prev and /Root from
    // it.
    return s->dict;
}

std::expected<std::uint64_t, std::string> find_startxref(std::string_view b) {
    const std::size_t window = std::min<std::size_t>(b.size(), 4096);
    // Searched from the back, since each update appended to a file adds a startxref and the last
    // one is current.
    const std::size_t at = b.substr(b.size() - window).rfind("startxref");
    if (at == std::string_view::npos) return Failure("the file has no cross-reference start");
    // 9 is the length of "startxref", so the lexer starts right behind the word.
    Pdf_Lexer lx{b, b.size() - window + at + 9};
    auto offset = pdf_take_uint(lx);
    if (!offset) return Failure("the file's cross-reference start is damaged");
    return static_cast<std::uint64_t>(*offset);
}

}  // namespace

namespace {

// The sections from `start` back through each /Prev, newest first.
std::expected<void, std::string> read_sections(Pdf_File& file, std::uint64_t start) {
    const std::string_view bytes = file.bytes;
    std::unordered_set<std::uint64_t> seen;
    std::optional<std::uint64_t> next = start;
    bool newest = true;
    std::int64_t highest_size = 0;
    while (next) {
        const std::uint64_t offset = *next;
        // Cleared here, so the walk ends unless this section names a /Prev.
        next.reset();
        // An offset seen before means that the sections form a loop.
        if (offset >= bytes.size() || !seen.insert(offset).second || seen.size() > max_sections)
            return Failure("the file's cross-reference sections are damaged");
        Pdf_Lexer lx{bytes, static_cast<std::size_t>(offset)};
        std::expected<Pdf_Dict, std::string> dict;
        bool is_stream = false;
        if (pdf_take_word(lx, "xref")) {
            dict = read_table(file, lx);
            // A classic section may name a stream with more entries (hybrid files).
            if (dict)
                if (const Pdf_Object* more = dict->find("XRefStm"))
                    if (auto at = more->number(); at && *at >= 0 && seen.insert(static_cast<std::uint64_t>(*at)).second)
                        if (auto extra = read_stream_section(file, static_cast<std::uint64_t>(*at)); !extra)
                            return Failure(extra.error());
        } else {
            dict = read_stream_section(file, offset);
            is_stream = true;
        }
        if (!dict) return Failure(dict.error());
        if (const Pdf_Object* size = dict->find("Size"))
            if (auto n = size->number()) highest_size = std::max(highest_size, *n);
        if (const Pdf_Object* prev = dict->find("Prev"))
            if (auto at = prev->number(); at && *at >= 0) next = static_cast<std::uint64_t>(*at);
        // The newest section supplies the trailer. Its dictionary is moved away only here, after
        // /Size and /Prev have been read from it.
        if (newest) {
            file.trailer = std::move(*dict);
            file.last_is_stream = is_stream;
            newest = false;
        }
    }
    std::uint32_t top = 0;
    for (const auto& [num, entry] : file.xref) top = std::max(top, num + 1);
    // The size is at least one past the highest number found: a /Size of 10 with an object 14
    // gives 15.
    file.size = static_cast<std::uint32_t>(std::clamp<std::int64_t>(highest_size, top, max_object_number));
    return {};
}

bool word_edge(std::string_view b, std::size_t at) {
    // The end of the data counts as an edge, so an "obj" that closes the file is accepted.
    return at >= b.size() || pdf_is_space(b[at]) || pdf_is_delimiter(b[at]);
}

// A file whose sections do not lead to its objects, read the way readers repair one: every
// "n g obj" in the file, the last of a number winning, the objects packed in object
// streams, and the newest trailer or catalog.
std::expected<void, std::string> reconstruct(Pdf_File& file) {
    const std::string_view b = file.bytes;
    // read_sections may have failed halfway or filled in wrong entries, so nothing it stored is
    // kept.
    file.xref.clear();
    file.packed.clear();
    file.trailer = {};
    file.last_is_stream = false;
    for (std::size_t at = b.find("obj"); at != std::string_view::npos; at = b.find("obj", at + 3)) {
        // Rules out longer words such as "object".
        if (!word_edge(b, at + 3)) continue;
        std::size_t p = at;
        auto digits_back = [&] {
            const std::size_t end = p;
            while (p > 0 && b[p - 1] >= '0' && b[p - 1] <= '9') --p;
            return end - p;
        };
        auto spaces_back = [&] {
            const std::size_t end = p;
            while (p > 0 && pdf_is_space(b[p - 1])) --p;
            return end - p;
        };
        // Walks back from "obj" over space, generation, space and number, and leaves `p` on the
        // number's first digit. Each call moves `p`, so their order matters. "endobj" fails at the
        // first step, having no space before its "obj".
        if (!spaces_back() || !digits_back() || !spaces_back() || !digits_back() || (p > 0 && !word_edge(b, p - 1)))
            continue;
        Pdf_Lexer lx{b, p};
        auto num = pdf_take_uint(lx);
        if (!num || *num >= max_object_number) continue;
        Xref_Entry e;
        e.kind = Xref_Entry::Kind::Plain;
        e.offset = p;
        // Here the later one replaces the earlier, the reverse of add_entry, because the scan runs
        // forwards and updates are appended at the end.
        file.xref.insert_or_assign(static_cast<std::uint32_t>(*num), e);
    }
    // Objects packed in object streams, where no plain one of the number was found.
    std::vector<std::pair<std::uint32_t, std::uint64_t>> plain;
    // A copy, because the loop below adds packed entries to file.xref while it goes through the
    // plain ones.
    for (const auto& [num, entry] : file.xref) plain.emplace_back(num, entry.offset);
    std::optional<std::pair<std::uint64_t, Pdf_Dict>> newest_xref_dict;
    std::optional<Pdf_Ref> catalog;
    for (const auto& [num, offset] : plain) {
        // This has to wait until the scan is complete, so that a /Length held in another object
        // can be found. Objects that cannot be read are skipped.
        auto obj = parse_indirect(file, offset, 0);
        if (!obj) continue;
        if (const Pdf_Stream* s = obj->as<Pdf_Stream>()) {
            const Pdf_Object* type = s->dict.find("Type");
            if (type && type->is_name("XRef") && s->dict.find("Root") &&
                (!newest_xref_dict || offset > newest_xref_dict->first))
                newest_xref_dict.emplace(offset, s->dict);
            if (!type || !type->is_name("ObjStm")) continue;
            auto packed = packed_stream(file, num, 0);
            if (!packed) continue;
            for (std::size_t i = 0; i < (*packed)->objects.size(); ++i) {
                Xref_Entry e;
                e.kind = Xref_Entry::Kind::Packed;
                e.offset = num;
                e.index = static_cast<std::uint32_t>(i);
                // add_entry leaves an existing number alone, so a plain object is kept in
                // preference to a packed one.
                add_entry(file, (*packed)->objects[i].first, e);
            }
        } else if (const Pdf_Dict* d = obj->as<Pdf_Dict>()) {
            if (const Pdf_Object* type = d->find("Type"); type && type->is_name("Catalog")) catalog = Pdf_Ref{num, 0};
        }
    }
    // Goes from the last trailer backwards to the first that parses and names a /Root.
    for (std::size_t at = b.rfind("trailer"); at != std::string_view::npos && file.trailer.keys.empty();
         at = at ? b.rfind("trailer", at - 1) : std::string_view::npos) {
        Pdf_Lexer lx{b, at + 7};
        if (auto t = pdf_parse(lx); t && t->as<Pdf_Dict>() && t->as<Pdf_Dict>()->find("Root"))
            file.trailer = std::move(*t->as<Pdf_Dict>());
        if (at == 0) break;
    }
    // The trailer is chosen in this order: a "trailer" dictionary, then the newest cross-reference
    // stream's dictionary, then one made up from a catalog object that was found.
    if (file.trailer.keys.empty() && newest_xref_dict) file.trailer = std::move(newest_xref_dict->second);
    if (file.trailer.keys.empty() && catalog) file.trailer.set("Root", Pdf_Object{*catalog});
    // These keys describe the old sections or the stream that the dictionary came from, and they
    // do not fit the rebuilt map.
    for (std::string_view key : {"Prev", "XRefStm", "Index", "W", "Type", "Length", "Filter", "DecodeParms"})
        file.trailer.erase(key);
    if (!file.trailer.find("Root")) return Failure("the file names no catalog");
    std::uint32_t top = 0;
    for (const auto& [num, entry] : file.xref) top = std::max(top, num + 1);
    // Counted from the objects found; the trailer's own /Size is not consulted.
    file.size = top;
    return {};
}

}  // namespace

std::expected<Pdf_File, std::string> pdf_open(std::string_view bytes) {
    Pdf_File file;
    file.bytes = bytes;
    auto start = find_startxref(bytes);
    if (start) file.last_xref = *start;
    auto read = start ? read_sections(file, *start) : std::expected<void, std::string>(std::unexpected(start.error()));
    // Sections that read but point beside their objects are as bad as none: the catalog and
    // the top of the page tree must be where they say.
    if (read) {
        // A missing /Root or /Pages becomes the null object, which then fails the dictionary test,
        // so absent and misplaced ones are handled alike.
        const Pdf_Object* root = file.trailer.find("Root");
        auto catalog = root ? pdf_resolve(file, *root) : std::expected<Pdf_Object, std::string>(Pdf_Object{});
        const Pdf_Object* top = catalog && catalog->as<Pdf_Dict>() ? catalog->as<Pdf_Dict>()->find("Pages") : nullptr;
        auto pages = top ? pdf_resolve(file, *top) : std::expected<Pdf_Object, std::string>(Pdf_Object{});
        if (!pages || !pages->as<Pdf_Dict>())
            read = std::unexpected(std::string("the file's catalog or page tree is missing"));
    }
    if (!read) {
        // Without a PDF header anywhere in the bytes no repair is tried. When a repair fails, the
        // error reported is that of the first reading.
        if (bytes.find("%PDF-") == std::string_view::npos) return Failure(read.error());
        if (auto repaired = reconstruct(file); !repaired) return Failure(read.error());
        file.repaired = true;
    }
    return file;
}

std::expected<Pdf_Object, std::string> pdf_load(Pdf_File& file, Pdf_Ref ref) {
    return load(file, ref, 0);
}

std::expected<Pdf_Object, std::string> pdf_resolve(Pdf_File& file, const Pdf_Object& obj) {
    // Follows one reference; any other object is returned as a copy.
    if (const Pdf_Ref* r = obj.as<Pdf_Ref>()) return load(file, *r, 0);
    return obj;
}

std::expected<std::string, std::string> pdf_decode(Pdf_File& file, const Pdf_Stream& stream) {
    return decode(file, stream);
}

std::expected<std::vector<Pdf_Ref>, std::string> pdf_pages(Pdf_File& file) {
    // Relies on the trailer having a /Root, which pdf_open makes sure of on both of its paths.
    auto root = pdf_resolve(file, *file.trailer.find("Root"));
    if (!root) return Failure(root.error());
    const Pdf_Dict* catalog = root->as<Pdf_Dict>();
    const Pdf_Object* top = catalog ? catalog->find("Pages") : nullptr;
    if (!top || !top->as<Pdf_Ref>()) return Failure("the file has no page tree");
    std::vector<Pdf_Ref> pages;
    std::vector<std::pair<Pdf_Ref, int>> todo{{*top->as<Pdf_Ref>(), 0}};
    std::unordered_set<std::uint32_t> seen;
    std::size_t visits = 0;
    while (!todo.empty()) {
        auto [ref, depth] = todo.back();
        todo.pop_back();
        // Each object number is visited once, which ends loops in the tree and lists a page named
        // twice only at its first place.
        if (!seen.insert(ref.num).second) continue;
        if (++visits > (1u << 20) || depth > pdf_max_depth) return Failure("the page tree is damaged");
        auto node = pdf_load(file, ref);
        if (!node) return Failure(node.error());
        const Pdf_Dict* d = node->as<Pdf_Dict>();
        if (!d) continue;
        const Pdf_Object* type = d->find("Type");
        const Pdf_Object* kids = d->find("Kids");
        // /Type decides when present; without it, a node that has no /Kids counts as a page.
        const bool leaf = type ? type->is_name("Page") : !kids;
        if (leaf) {
            pages.push_back(ref);
            continue;
        }
        const Pdf_Array* list = kids ? kids->as<Pdf_Array>() : nullptr;
        if (!list) continue;
        // Pushed in reverse because the stack gives back the last one first: for kids A B C, A is
        // popped first, and the pages come out in document order.
        for (auto it = list->rbegin(); it != list->rend(); ++it)
            if (const Pdf_Ref* kid = it->as<Pdf_Ref>()) todo.emplace_back(*kid, depth + 1);
    }
    return pages;
}

int pdf_page_turn(Pdf_File& file, const Pdf_Dict& page) {
    Pdf_Object node{page};
    // The limit on steps ends a chain of /Parent references that loops.
    for (int depth = 0; depth < pdf_max_depth; ++depth) {
        const Pdf_Dict* d = node.as<Pdf_Dict>();
        if (!d) break;
        if (const Pdf_Object* r = d->find("Rotate")) {
            // The nearest /Rotate decides, even a bad one, and its parents are not asked. The sum
            // brings negative turns into 0 to 359: -90 gives 270 and 450 gives 90, while 45 is no
            // quarter turn and gives 0.
            const std::int64_t turn = ((r->number().value_or(0) % 360) + 360) % 360;
            return turn % 90 == 0 ? static_cast<int>(turn) : 0;
        }
        const Pdf_Object* parent = d->find("Parent");
        if (!parent || !parent->as<Pdf_Ref>()) break;
        auto up = pdf_load(file, *parent->as<Pdf_Ref>());
        if (!up) break;
        // `d` and `parent` point into the node replaced here, so the next round fetches them anew.
        node = std::move(*up);
    }
    return 0;
}

std::expected<std::vector<int>, std::string> pdf_page_turns(std::string_view bytes) {
    auto file = pdf_open(bytes);
    if (!file) return Failure(file.error());
    auto pages = pdf_pages(*file);
    if (!pages) return Failure(pages.error());
    std::vector<int> turns;
    turns.reserve(pages->size());
    for (const Pdf_Ref& ref : *pages) {
        auto page = pdf_load(*file, ref);
        const Pdf_Dict* d = page ? page->as<Pdf_Dict>() : nullptr;
        // A page that cannot be loaded still gets a 0, so that the place in the result matches the
        // page's place in the document.
        turns.push_back(d ? pdf_page_turn(*file, *d) : 0);
    }
    return turns;
}

}  // namespace pdfhelper
