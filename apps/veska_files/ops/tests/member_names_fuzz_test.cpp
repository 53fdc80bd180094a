// A fuzz driver of the member-name checks: whatever name an archive holds, a name judged
// usable is relative, has no empty, "." or ".." part and no NUL, so it stays below the
// folder it is written into; the archive-aware split gives back the whole name.
#include <gtest/gtest.h>

#include <cstdlib>

#include "apps/veska_files/listing/listing.hpp"
#include "testkit/fuzz.hpp"

namespace veska_files::member_names_fuzz_test {
namespace {

void member_name(std::span<const std::uint8_t> in) {
    const std::string_view raw(reinterpret_cast<const char*>(in.data()), in.size());
    const Clean_Name c = arc_clean_name(raw);
    const bool dotdot = raw == ".." || raw.starts_with("../") || raw.ends_with("/..") ||
                        raw.find("/../") != std::string_view::npos;
    if ((dotdot || raw.find('\0') != std::string_view::npos) && c.verdict != Name_Verdict::Refuse) std::abort();
    if (c.verdict != Name_Verdict::Ok) {
        if (!c.name.empty()) std::abort();
    } else {
        if (c.name.empty() || c.name.front() == '/' || c.name.back() == '/') std::abort();
        for (std::string_view rest = c.name; !rest.empty();) {
            const std::size_t slash = rest.find('/');
            const std::string_view part = rest.substr(0, slash);
            if (part.empty() || part == "." || part == "..") std::abort();
            rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        }
        const std::size_t first = c.name.find('/');
        if (c.name.substr(0, first) == "__MACOSX") std::abort();
    }
    const Name_Split split = arc_split_ext(raw);
    if (split.stem + split.ext != raw) std::abort();
}

constexpr std::string_view tokens[] = {"/", "..", ".", "__MACOSX", ".tar.", ".gz", std::string_view("\0", 1), "//"};

}  // namespace

TEST(Archive_Names, MemberNamesUnderTheFuzzer) {
    auto r = testkit::fuzz(
        {.name = "member_names", .folder = "apps/veska_files/fuzz", .run = member_name, .tokens = tokens});
    EXPECT_TRUE(r.ok) << r.failure;
}

}  // namespace veska_files::member_names_fuzz_test
