// Both sides' readings of the two helpers' lines: each answer accepted only at the size
// its request expects, the finder's request and point lines as it parses them, the
// camera's start line.
#include <gtest/gtest.h>

#include "apps/modelwire/camseg.hpp"
#include "apps/modelwire/subject.hpp"

namespace {

using modelwire::Answer_Kind;
using modelwire::Request;

// Feeds one line at a time to the client's reader together with the request it is meant to answer.
// A line with the right form but the wrong request or size must be refused, and an error line is
// accepted for whatever was sent.
TEST(Model_Wire, AnswerLinesAtTheSizeTheRequestExpects) {
    // The kind and data size only matter where sense is true; the refused cases leave them at
    // their defaults.
    struct Case {
        std::string_view line;
        Request sent;
        bool sense;
        Answer_Kind kind = Answer_Kind::Ok;
        std::size_t data = 0;
    };
    // The sizes follow from the sides: 1024 × 1024 is 1,048,576 mask bytes, and 512 × 512 × 3 is
    // 786,432 picture bytes. The refused lines cover a missing or extra field, a zero side, a
    // letter O among the digits and a plus sign.
    const Case cases[] = {
        {"OK", Request::Look, true, Answer_Kind::Ok},
        {"OK", Request::Subject, false},
        {"MASK 1024 1024", Request::Subject, true, Answer_Kind::Mask, 1048576},
        {"MASK 256 256", Request::Click, true, Answer_Kind::Mask, 65536},
        {"MASK 256 256", Request::Subject, false},
        {"MASK 30000 30000", Request::Subject, false},  // no 900 MB answer buffered
        {"MASK 1024", Request::Subject, false},
        {"MASK 0 1024", Request::Subject, false},
        {"MASK 1024 1O24", Request::Subject, false},
        {"MASK +1024 1024", Request::Subject, false},
        {"MASK 1024 1024 7", Request::Subject, false},
        {"PICTURE 512 512", Request::Erase, true, Answer_Kind::Picture, 786432},
        {"PICTURE 512 512", Request::Look, false},
        {"PICTURE 30000 30000", Request::Erase, false},
        {"ERR 2 the eraser's model isn't installed", Request::Erase, true, Answer_Kind::Error},
        {"ERR", Request::Click, true, Answer_Kind::Error},
        {"E", Request::Click, false},
        {"", Request::Click, false},
        {"HELLO 1 2", Request::Click, false},
    };
    for (const Case& c : cases) {
        const auto head = modelwire::read_answer_line(c.line, c.sent);
        ASSERT_EQ(head.has_value(), c.sense) << c.line;
        if (!head) continue;
        EXPECT_EQ(head->kind, c.kind) << c.line;
        EXPECT_EQ(head->data_bytes, c.data) << c.line;
    }
    // The runs of blanks in the text come back as single spaces, since it is rebuilt from its
    // fields.
    const auto e = modelwire::read_answer_line("ERR 7   x  y", Request::Click);
    EXPECT_EQ(e->code, 7);
    EXPECT_EQ(e->text, "x y");
}

// The outcome must not depend on how the bytes are cut up, from one at a time to all at once.
TEST(Model_Wire, AnswerReadFromPiecesOfAnySize) {
    const std::string mask = "MASK 256 256\n" + std::string(65536, '\x80');
    // The header is 13 bytes, so pieces of 1 and 7 split the line itself, while 4096 brings the
    // line and the first data together.
    for (std::size_t piece : {std::size_t(1), std::size_t(7), std::size_t(4096), mask.size()}) {
        modelwire::Answer_Read r{.sent = Request::Click};
        modelwire::Read_State state = modelwire::Read_State::Waiting;
        std::size_t at = 0;
        for (; at < mask.size() && state == modelwire::Read_State::Waiting; at += piece)
            state = modelwire::take(r, std::string_view(mask).substr(at, piece));
        EXPECT_EQ(state, modelwire::Read_State::Done) << piece;
        // The loop stops at the first state other than Waiting, so a Done that came early would
        // leave bytes unsent and fail here.
        EXPECT_GE(at, mask.size()) << "complete only when every byte has arrived";
        EXPECT_EQ(modelwire::answer_data(r).size(), 65536u);
    }
    // OK carries no data, so the answer is complete at its LF and the rest belongs to the next
    // one.
    modelwire::Answer_Read two{.sent = Request::Look};
    EXPECT_EQ(modelwire::take(two, "OK\nERR 5 no"), modelwire::Read_State::Done);
    EXPECT_EQ(modelwire::after_answer(two), "ERR 5 no");
    modelwire::Answer_Read wrong{.sent = Request::Subject};
    EXPECT_EQ(modelwire::take(wrong, "MASK 30000 30000\n"), modelwire::Read_State::Nonsense);
    // 5000 bytes with no LF are past answer_line_room, so the reader gives up instead of buffering
    // on.
    modelwire::Answer_Read endless{.sent = Request::Subject};
    EXPECT_EQ(modelwire::take(endless, std::string(5000, 'M')), modelwire::Read_State::Nonsense);
}

TEST(Model_Wire, RequestsWrittenAreTheLinesTheFinderReads) {
    EXPECT_EQ(modelwire::picture_request(Request::Subject, 4000, 3000), "SUBJECT 4000 3000\n");
    EXPECT_EQ(modelwire::picture_request(Request::Erase, 512, 512), "ERASE 512 512\n");
    const modelwire::Click_Point pts[] = {{0.25f, 0.5f, 1}, {1.0f, 0.0f, 0}};
    EXPECT_EQ(modelwire::click_request(pts), "CLICK 2\n0.250000 0.500000 1\n1.000000 0.000000 0\n");

    // Leading blanks, a tab between fields and trailing text are all let through, as with scanf.
    const auto line = modelwire::parse_request_line("  LOOK\t640 480 trailing");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->word, "LOOK");
    EXPECT_EQ(line->numbers, 2);
    EXPECT_EQ(line->first, 640);
    EXPECT_EQ(line->second, 480);
    EXPECT_FALSE(modelwire::parse_request_line("   "));
    EXPECT_EQ(modelwire::parse_request_line("CLICK")->numbers, 0);
    EXPECT_EQ(modelwire::parse_request_line("CLICK x 3")->numbers, 0);
    // The word is cut at 15 characters, and what is left of it is not a number.
    EXPECT_EQ(modelwire::parse_request_line("SUBJECTSUBJECTSUBJECT 1 1")->word, "SUBJECTSUBJECTS");
    // The value stops growing at 9,999,999,999,999, the first step past 2^40, so it can't
    // overflow.
    const auto huge = modelwire::parse_request_line("CLICK 99999999999999999999999");
    EXPECT_GT(huge->first, modelwire::max_points) << "saturated, still out of range";
    EXPECT_EQ(modelwire::parse_request_line("SUBJECT -4 +4")->first, -4);

    // Each point is sent through the writer and back. substr(8) drops the "CLICK 1\n" line, and
    // the coordinates compare equal because six decimals hold them exactly.
    for (const auto& p : pts) {
        const auto back = modelwire::parse_point_line(modelwire::click_request({&p, 1}).substr(8));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->x, p.x);
        EXPECT_EQ(back->y, p.y);
        EXPECT_EQ(back->label, p.label);
    }
    // Labels outside 0 to 3 become 0 and the point is kept, whereas a missing or unreadable value
    // refuses the whole point.
    EXPECT_EQ(modelwire::parse_point_line("0.5 0.5 7")->label, 0);
    EXPECT_EQ(modelwire::parse_point_line("0.5 0.5 -1")->label, 0);
    EXPECT_FALSE(modelwire::parse_point_line("0.5 0.5"));
    EXPECT_FALSE(modelwire::parse_point_line("half 0.5 1"));
}

// The one size the helper can announce is 256 × 256; another size, or none, is no answer at all
// rather than an error with a code.
TEST(Model_Wire, CamsegStartLine) {
    EXPECT_EQ(modelwire::camseg_ready_line(), "READY 256 256\n");
    EXPECT_TRUE(modelwire::read_camseg_start("READY 256 256")->ready);
    EXPECT_FALSE(modelwire::read_camseg_start("READY 256 128"));
    EXPECT_FALSE(modelwire::read_camseg_start("READY"));
    EXPECT_FALSE(modelwire::read_camseg_start("hello"));
    const auto e = modelwire::read_camseg_start("ERR 2 the person finder's model isn't installed");
    ASSERT_TRUE(e);
    EXPECT_FALSE(e->ready);
    EXPECT_EQ(e->code, 2);
    EXPECT_EQ(e->text, modelwire::camseg_said::model_missing);
}

}  // namespace
