// The fuzz driver of text-file bytes: every input decodes to UTF-8 with LF line breaks or
// to a problem, and what decodes (its line endings all of one kind) encodes back to bytes that
// decode to the same text.
#include <gtest/gtest.h>

#include <cstdlib>

#include "apps/textfile/textfile.hpp"
#include "testkit/fuzz.hpp"

namespace {

bool utf8_ok(std::string_view s) {
    std::string out;
    return textfile::encode(s, {textfile::Encoding::UTF8, false, textfile::Line_Ending::LF}, out) &&
           textfile::decode(out, false).problem == textfile::Problem::None;
}

void decode(std::span<const std::uint8_t> in) {
    const std::string_view bytes(reinterpret_cast<const char*>(in.data()), in.size());
    for (bool western : {false, true}) {
        textfile::Loaded l = textfile::decode(bytes, western);
        if (l.problem != textfile::Problem::None) {
            if (!l.text.empty()) std::abort();
            continue;
        }
        if (!utf8_ok(l.text)) std::abort();
        if (l.format.ending != textfile::Line_Ending::LF && l.text.find('\r') != std::string::npos) std::abort();
        if (l.mixed) continue;  // a mixed file's endings are made one kind: its bytes change
        std::string again;
        if (!textfile::encode(l.text, l.format, again)) std::abort();
        textfile::Loaded back = textfile::decode(again, true);
        if (back.problem != textfile::Problem::None || back.text != l.text) std::abort();
        if (back.format.encoding != l.format.encoding || back.format.bom != l.format.bom) std::abort();
    }
}

constexpr std::string_view tokens[] = {"\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF", "\r\n", "\r",       "\n",
                                       "\xD8\x3D",     "\xDE\x00", "\x93",     "\x81", "\xC3\xA9", "\xE2\x86\x92"};

}  // namespace

TEST(Fuzz, TextfileDecode) {
    auto r = testkit::fuzz({.name = "decode", .folder = "apps/textfile/fuzz", .run = decode, .tokens = tokens});
    EXPECT_TRUE(r.ok) << r.failure;
}
