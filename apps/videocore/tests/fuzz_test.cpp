// The fuzz driver of the project file: whatever the bytes, load either refuses them or
// gives a project that keeps its invariants and saves to a text that loads back the same.
#include <gtest/gtest.h>

#include <cstdlib>

#include "apps/videocore/file/file.hpp"
#include "apps/videocore/history/history.hpp"
#include "apps/videocore/sounds/library.hpp"
#include "apps/videocore/testing/media_clips.hpp"
#include "testkit/fuzz.hpp"

namespace {

using namespace videocore;

// The view covers the input buffer without a copy, and its length is the one bound, as no
// terminating zero is promised. A broken rule calls std::abort, since the function returns nothing
// that could report it.
void load_bytes(std::span<const std::uint8_t> in) {
    const std::string_view text(reinterpret_cast<const char*>(in.data()), in.size());
    Project p;
    if (load_text(text, "/p/x.clips", p) != Load_Status::Ok) return;
    if (!valid(p)) std::abort();
    // The same path goes to both loads and to the save, so a result that depends on where the
    // project file lies can't make the two projects differ.
    const auto again = save_text(p, "/p/x.clips");
    if (!again) std::abort();
    Project back;
    if (load_text(*again, "/p/x.clips", back) != Load_Status::Ok || !same(p, back)) std::abort();
}

// Several numbers sit at the edges of types: 4294967295 is the largest 32-bit unsigned value,
// 1099511627776 is 2 to the 40th, and 1e300 is too large for a float.
constexpr std::string_view tokens[] = {"\"clips_project\": 1",
                                       "\"_us\": ",
                                       "4294967295",
                                       "1099511627776",
                                       "-1",
                                       "1e300",
                                       "\"Video\"",
                                       "\"Audio\"",
                                       "[",
                                       "]",
                                       "{",
                                       "}",
                                       ",",
                                       "null",
                                       "0.25"};

// A credit file: read either refuses it or gives a credit that writes out and reads back the same.
void credit_bytes(std::span<const std::uint8_t> in) {
    const auto c = credit_parse(std::string_view(reinterpret_cast<const char*>(in.data()), in.size()));
    if (!c) return;
    // The parsed credit and the search result name two fields differently: source goes into
    // landing and attribution into credit. A field left out here would be lost from the written
    // text and fail the comparison below.
    const Sound_Result r{.id = c->id, .title = c->title, .creator = c->creator, .landing = c->source,
                         .licence = c->licence, .licence_url = c->licence_url, .credit = c->attribution};
    const auto back = credit_parse(credit_text(r));
    if (!back || back->id != c->id || back->title != c->title || back->creator != c->creator ||
        back->licence != c->licence || back->licence_url != c->licence_url || back->source != c->source ||
        back->attribution != c->attribution)
        std::abort();
}


// A cached search answer: whatever it holds, the names made of its results are file names.
void reply_bytes(std::span<const std::uint8_t> in) {
    const auto r = reply_parse(std::string_view(reinterpret_cast<const char*>(in.data()), in.size()));
    if (!r) return;
    for (const Sound_Result& s : r->results) {
        // A huge duration must not wrap round to a negative length.
        if (s.length < 0) std::abort();
        // size() counts bytes, so 80 is a limit in bytes, and a name cut inside a multi-byte
        // character shows up as invalid UTF-8. A title without usable characters must still give a
        // name.
        for (const std::string& name : {clean(s.title), clean(s.creator)})
            if (name.empty() || name.size() > 80 || name.find('/') != std::string::npos || !fixtures::valid_utf8(name))
                std::abort();
    }
}

// Some of these aim at text handling: an escaped letter followed by a slash, the first half of a
// surrogate pair without its second, and a raw four-byte UTF-8 character.
constexpr std::string_view json_tokens[] = {"\"openverse_id\": ", "\"license\": \"by-sa\"", "\"results\": [",
                                            "\"duration\": 99999999999999", "\"title\": \"\\u00e9/\"", "\\ud83c",
                                            "{", "}", "[", "]", ",", "null", "\xF0\x9F\x8E\xB5"};

}  // namespace

TEST(Fuzz, VideocoreCredit) {
    auto r = testkit::fuzz(
        {.name = "credit", .folder = "apps/videocore/fuzz", .run = credit_bytes, .tokens = json_tokens});
    EXPECT_TRUE(r.ok) << r.failure;
}

TEST(Fuzz, VideocoreSearchCache) {
    auto r = testkit::fuzz({.name = "reply", .folder = "apps/videocore/fuzz", .run = reply_bytes, .tokens = json_tokens});
    EXPECT_TRUE(r.ok) << r.failure;
}

TEST(Fuzz, VideocoreLoad) {
    auto r = testkit::fuzz({.name = "load", .folder = "apps/videocore/fuzz", .run = load_bytes, .tokens = tokens});
    EXPECT_TRUE(r.ok) << r.failure;
}
