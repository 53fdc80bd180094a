// Fuzz drivers of the lines other processes send: the finder's answer line as the paint
// program reads it, for each request, and the person finder's start line as the camera
// reads it.
#include <gtest/gtest.h>

#include "apps/modelwire/camseg.hpp"
#include "apps/modelwire/subject.hpp"
#include "testkit/fuzz.hpp"

namespace {

void answer_line(std::span<const std::uint8_t> in) {
    const std::string_view line(reinterpret_cast<const char*>(in.data()), in.size());
    for (auto r : {modelwire::Request::Subject, modelwire::Request::Look, modelwire::Request::Click,
                   modelwire::Request::Erase}) {
        const auto head = modelwire::read_answer_line(line.substr(0, line.find('\n')), r);
        if (head && head->kind != modelwire::Answer_Kind::Error && head->kind != modelwire::Answer_Kind::Ok) {
            ASSERT_LE(head->data_bytes, std::size_t(1) << 20);
        }
    }
    // The same bytes as arriving answers, in pieces whose sizes the first byte picks.
    const std::size_t piece = in.empty() ? 1 : in[0] % 17 + 1;
    modelwire::Answer_Read r{.sent = in.empty() ? modelwire::Request::Subject : modelwire::Request(in[0] % 4)};
    for (std::size_t at = 0; at < line.size(); at += piece)
        if (modelwire::take(r, line.substr(at, piece)) != modelwire::Read_State::Waiting) break;
    (void)modelwire::answer_data(r);
    (void)modelwire::after_answer(r);
    (void)modelwire::parse_request_line(line);
    (void)modelwire::parse_point_line(line);
}

void start_line(std::span<const std::uint8_t> in) {
    (void)modelwire::read_camseg_start(std::string_view(reinterpret_cast<const char*>(in.data()), in.size()));
}

constexpr std::string_view tokens[] = {"MASK ", "PICTURE ", "OK", "ERR ", "READY ", "1024", "256", "512",
                                       "30000", " ",        "\t", "-",    "+",      "1e9",  "nan", "99999999999"};

}  // namespace

TEST(Fuzz, SubjectAnswerLine) {
    auto r = testkit::fuzz({.name = "subject_answer",
                            .folder = "apps/modelwire/fuzz",
                            .run = answer_line,
                            .tokens = tokens,
                            .max_len = 512});
    EXPECT_TRUE(r.ok) << r.failure;
}

TEST(Fuzz, CamsegStartLine) {
    auto r = testkit::fuzz(
        {.name = "camseg_start", .folder = "apps/modelwire/fuzz", .run = start_line, .tokens = tokens, .max_len = 512});
    EXPECT_TRUE(r.ok) << r.failure;
}
