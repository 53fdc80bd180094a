// A PDF file's structure: its cross-reference sections (tables and streams, newest first),
// the trailer, objects by number (plain or inside object streams) and the page tree. Only
// what adding a signature field needs; poppler reads the documents themselves.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "apps/pdfhelper/pdf/objects.hpp"

namespace pdfhelper {

struct Xref_Entry {
    enum class Kind : std::uint8_t { Free, Plain, Packed } kind = Kind::Free;
    std::uint64_t offset = 0;  // Plain: where "n g obj" starts; Packed: the object stream's number
    std::uint32_t index = 0;   // Packed: the place in that stream
    std::uint16_t gen = 0;
};

// An object stream, decoded: the number and the place (from `first`) of each object in it.
struct Packed_Stream {
    std::string data;
    std::size_t first = 0;
    std::vector<std::pair<std::uint32_t, std::size_t>> objects;
};

struct Pdf_File {
    std::string_view bytes;
    std::unordered_map<std::uint32_t, Xref_Entry> xref;
    Pdf_Dict trailer;                        // the newest trailer (of a table, or an xref stream's dictionary)
    std::optional<std::uint64_t> last_xref;  // where the newest section starts (startxref)
    bool last_is_stream = false;             // the newest section is an xref stream
    bool repaired = false;                   // the sections were damaged: the objects were found by a scan
    std::uint32_t size = 0;                  // one more than the highest object number in use
    // Decoded object streams, by number, read once.
    std::unordered_map<std::uint32_t, Packed_Stream> packed;
    std::int64_t budget = 128 << 20;  // bytes decoding may still produce
};

// Reads the cross-reference sections of `bytes`, which must outlive the record.
std::expected<Pdf_File, std::string> pdf_open(std::string_view bytes);

// The object a reference names; a reference to a free or unknown object is null.
std::expected<Pdf_Object, std::string> pdf_load(Pdf_File& file, Pdf_Ref ref);
// `obj` itself, or what it refers to.
std::expected<Pdf_Object, std::string> pdf_resolve(Pdf_File& file, const Pdf_Object& obj);
// A stream's data with its filters undone (FlateDecode with PNG predictors, or none).
std::expected<std::string, std::string> pdf_decode(Pdf_File& file, const Pdf_Stream& stream);

// The page objects in document order, as the page tree lists them.
std::expected<std::vector<Pdf_Ref>, std::string> pdf_pages(Pdf_File& file);

// How far a page is turned clockwise when shown (its /Rotate, inherited from the page
// tree): 0, 90, 180 or 270.
int pdf_page_turn(Pdf_File& file, const Pdf_Dict& page);
// The turn of every page of a file, in order.
std::expected<std::vector<int>, std::string> pdf_page_turns(std::string_view bytes);

}  // namespace pdfhelper
