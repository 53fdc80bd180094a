// tanvo-subject run as the paint program runs it, on stand-in models with known answers:
// the requests written and the answers read with the shared protocol (apps/modelwire), so
// both sides of it are held to the same sizes; errors and what comes after them; the
// finder without a runtime; models whose outputs are too small.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "apps/modelwire/subject.hpp"
#include "apps/ortbind/testing/tiny_onnx.hpp"
#include "apps/ortbind/version.hpp"
#include "apps/tanvo-subject/finder.hpp"
#include "testkit/testkit.hpp"

namespace {

namespace fs = std::filesystem;
namespace said = modelwire::said;
using modelwire::Answer_Head;
using modelwire::Answer_Kind;
using modelwire::Request;
using ortbind::testing::constants;
using ortbind::testing::Initializer;
using ortbind::testing::write_model;

using ortbind::testing::Ran;

// Starts the built program with `args`, feeds it `input` and returns its status and both outputs;
// `env` holds NAME=value strings.
Ran run_finder(const std::string& input, const std::vector<std::string>& args,
               const std::vector<std::string>& env = {}) {
    std::vector<std::string> argv = {TANVO_SUBJECT};
    argv.insert(argv.end(), args.begin(), args.end());
    return ortbind::testing::run_helper(argv, input, env);
}

struct Answer {
    Answer_Head head;
    std::string data;
};

// The answers to `sent`, one each, read as the paint program reads them, in pieces; fails
// the test at the first that makes no sense, and when bytes are left over.
std::vector<Answer> answers_to(std::string_view out, const std::vector<Request>& sent) {
    std::vector<Answer> got;
    // `sent` lists only requests that get an answer: QUIT and blank lines are left out. Too few
    // answers end the loop without a failure, so callers check the size themselves.
    for (Request r : sent) {
        if (out.empty()) break;
        modelwire::Answer_Read read{.sent = r};
        auto state = modelwire::Read_State::Waiting;
        while (state == modelwire::Read_State::Waiting && !out.empty()) {
            // A mask of 1048576 bytes plus its head line takes 17 pieces, so the reader has to
            // carry its state from one call to the next.
            const std::size_t piece = std::min<std::size_t>(out.size(), 65536);
            state = modelwire::take(read, out.substr(0, piece));
            out.remove_prefix(piece);
        }
        EXPECT_EQ(state, modelwire::Read_State::Done) << read.bytes.substr(0, 40);
        if (state != modelwire::Read_State::Done) return got;
        // Copied out, because `read` and the bytes it holds are gone at the next turn of the loop.
        got.push_back({*read.head, std::string(modelwire::answer_data(read))});
        const auto rest = modelwire::after_answer(read);
        // The last piece may reach into the next answer. Those extra bytes are the tail of what
        // was just removed, so moving the view back by their count puts them in front again: with
        // 10 bytes over, `out` starts 10 bytes earlier.
        out = std::string_view(out.data() - rest.size(), out.size() + rest.size());
    }
    EXPECT_TRUE(out.empty()) << out.size() << " bytes after the answers";
    return got;
}

// Three bytes a pixel, red, green, blue, row after row, as the finder reads them: 4 × 3 pixels
// make 36 bytes.
std::string picture(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::string px;
    for (int i = 0; i < w * h; ++i) px += {char(r), char(g), char(b)};
    return px;
}

std::string subject(int w, int h, const std::string& px) {
    return modelwire::picture_request(Request::Subject, w, h) + px;
}
std::string look(int w, int h, const std::string& px) {
    return modelwire::picture_request(Request::Look, w, h) + px;
}
// The area follows the picture with one byte a pixel, so a 4 × 3 request carries 36 and then 12
// bytes.
std::string erase(int w, int h, const std::string& px, const std::string& area) {
    return modelwire::picture_request(Request::Erase, w, h) + px + area;
}
std::string click(std::vector<modelwire::Click_Point> pts) {
    return modelwire::click_request(pts);
}

// The error line without its newline, to compare with line_of; tests on the raw output add the
// newline back.
std::string err(modelwire::Err code, std::string_view text) {
    auto line = modelwire::error_line(code, text);
    line.pop_back();
    return line;
}
// Empty for an answer that is no error, so comparing it with err fails instead of passing by
// chance.
std::string line_of(const Answer& a) {
    return a.head.kind == Answer_Kind::Error ? "ERR " + std::to_string(a.head.code) + " " + a.head.text : "";
}

// Masks lie one after another, 65536 = 256 × 256 values each. An area of 1000 fills the first
// three rows and 232 values of the fourth.
std::vector<float> masks_with(const std::vector<std::size_t>& areas) {
    std::vector<float> m;
    for (std::size_t k = 0; k < areas.size(); ++k)
        for (std::size_t i = 0; i < 65536; ++i) m.push_back(i < areas[k] ? 1.0f + float(k) : -5.0f);
    return m;
}

// Each test gets its own folder of models, named by `--models`, so models installed on the machine
// play no part. The members build on one another, and their order has to stay: `models` needs
// `dir`, `args` needs `models`.
struct Subject_Finder : ::testing::Test {
    testkit::Temp_Dir dir{"subject"};
    fs::path models = dir.path / "models";
    std::vector<std::string> args = {"--models", models.string()};

    void SetUp() override {
        fs::create_directories(models);
        // The subject: the picture's normalised red channel as logits.
        write_model(models / "subject.onnx",
                    ortbind::testing::channel_mix({"input_image", {1, 3, 1024, 1024}},
                                                  {"output_image", {1, 1, 1024, 1024}}, {1, 0, 0}));
        // Constant outputs, whatever the picture. Their names and shapes match the decoder's
        // inputs of the same names.
        write_model(models / "objects-encoder.onnx",
                    constants({{"image", {1, 3, 1024, 1024}}}, {{"high_res_feats_0", {1, 2}, {1, 2}},
                                                                {"high_res_feats_1", {1, 2}, {3, 4}},
                                                                {"image_embed", {1, 4}, {5, 6, 7, 8}}}));
        // With these scores and areas a click of one point gets mask 2, which
        // EveryRequestAnsweredAtItsSize relies on.
        decoder({0.2f, 0.9f, 0.95f}, {10000, 1000, 1000});
        // The eraser passes the picture through, back on the 0 to 255 scale.
        ortbind::testing::Graph g;
        g.inputs = {{"image", {1, 3, 512, 512}}, {"mask", {1, 1, 512, 512}}};
        g.outputs = {{"output", {1, 3, 512, 512}}};
        // An empty shape makes a scalar, which Mul spreads over the whole image. The mask input is
        // declared but feeds no node, so any change the mask makes in the output was made before
        // the model ran.
        g.initializers = {{"scale", {}, {255.0f}}};
        g.nodes = {{"Mul", {"image", "scale"}, {"output"}}};
        write_model(models / "erase.onnx", g);
    }

    // A decoder whose masks and scores are constants: mask k has logit 1 + k on its first
    // areas[k] values and -5 elsewhere.
    void decoder(std::vector<float> scores, const std::vector<std::size_t>& areas, std::int64_t side = 256) {
        const auto m = static_cast<std::int64_t>(scores.size());
        auto masks = masks_with(areas);
        // Changes nothing at side 256 with one area for each score. At side 16 two masks keep 2 ×
        // 16 × 16 = 512 values, all from the start of the first.
        masks.resize(std::size_t(m * side * side));
        write_model(models / "objects-decoder.onnx",
                    constants({{"image_embed", {1, 4}},
                               {"high_res_feats_0", {1, 2}},
                               {"high_res_feats_1", {1, 2}},
                               {"point_coords", {1, -1, 2}},
                               {"point_labels", {1, -1}},
                               {"mask_input", {1, 1, 256, 256}},
                               {"has_mask_input", {1}}},
                              {{"masks", {1, m, side, side}, masks}, {"iou_predictions", {1, m}, std::move(scores)}}));
    }
};

// Which stand-in mask a 256 × 256 answer is: k when its first byte is mask k's.
int mask_number(const std::string& data) {
    for (int k = 0; k < 8; ++k)
        if (std::uint8_t(data[0]) == std::uint8_t(std::lround(255.0 / (1.0 + std::exp(-(1.0 + k)))))) return k;
    return -1;
}

TEST_F(Subject_Finder, EveryRequestAnsweredAtItsSize) {
    const std::string px = picture(4, 3, 200, 10, 10);
    const std::string area(12, '\0');
    // The subject after QUIT must stay unanswered: answers_to is given four requests and fails on
    // bytes left over.
    const auto r = run_finder(subject(4, 3, px) + look(4, 3, px) + click({{0.5f, 0.5f, 1}}) + erase(4, 3, px, area) +
                                  std::string(modelwire::quit_request) + subject(4, 3, px),
                              args);
    EXPECT_EQ(r.status, 0) << r.err;
    const auto got = answers_to(r.out, {Request::Subject, Request::Look, Request::Click, Request::Erase});
    ASSERT_EQ(got.size(), 4u) << r.err;
    EXPECT_EQ(got[0].head.kind, Answer_Kind::Mask);
    EXPECT_EQ(got[0].data.size(), 1024u * 1024u);
    // Red 200 gives (0.784 - 0.485) / 0.229 = 1.307, and the logistic of that is a byte near 201.
    // The picture has one colour, so any byte of the mask would do.
    const double logit = (200 / 255.0 - 0.485) / 0.229;
    EXPECT_NEAR(std::uint8_t(got[0].data[777]), 255.0 / (1.0 + std::exp(-logit)), 1.0);
    EXPECT_EQ(got[1].head.kind, Answer_Kind::Ok);
    EXPECT_EQ(got[2].head.kind, Answer_Kind::Mask);
    EXPECT_EQ(got[2].data.size(), 65536u);
    EXPECT_EQ(mask_number(got[2].data), 2);
    EXPECT_EQ(got[3].head.kind, Answer_Kind::Picture);
    ASSERT_EQ(got[3].data.size(), 512u * 512u * 3u);
    // 200, 10, 10 in hex, for two pixels: with nothing marked in the area the colours come back
    // exact.
    EXPECT_EQ(got[3].data.substr(0, 6), std::string("\xc8\x0a\x0a\xc8\x0a\x0a", 6));
}

TEST_F(Subject_Finder, SubjectMaskFollowsThePicture) {
    // Black on the left, red on the right: the mask rises from left to right.
    std::string px = picture(2, 1, 0, 0, 0);
    // Byte 3 is the red of the second pixel.
    px[3] = char(255);
    const auto r = run_finder(subject(2, 1, px), args);
    const auto got = answers_to(r.out, {Request::Subject});
    ASSERT_EQ(got.size(), 1u);
    const std::string& m = got[0].data;
    // The byte for a red of 0 to 1: 0 gives about 27 and 1 about 231, the two ends of a row.
    const auto byte_of = [](double red) { return 255.0 / (1.0 + std::exp(-(red - 0.485) / 0.229)); };
    EXPECT_NEAR(std::uint8_t(m[0]), byte_of(0), 1.0);
    EXPECT_NEAR(std::uint8_t(m[1023]), byte_of(1), 1.0);
    // Equal neighbours are allowed: 1024 columns made from two pixels cannot rise at every step.
    for (int x = 1; x < 1024; ++x) ASSERT_LE(std::uint8_t(m[std::size_t(x - 1)]), std::uint8_t(m[std::size_t(x)]));
    // The picture is one row high, so row 0 and row 500 must come out the same.
    EXPECT_EQ(m.substr(0, 1024), m.substr(1024 * 500, 1024)) << "every row alike";
}

TEST_F(Subject_Finder, ErasedCellIsFilledByTheEraser) {
    const int w = 1024, h = 1024;
    std::string area(std::size_t(w * h), '\0');
    // Row 600, column 300. At half the size, 512 for 1024, it falls in the cell at row 300, column
    // 150.
    area[std::size_t(600 * w + 300)] = 1;
    const auto r = run_finder(erase(w, h, picture(w, h, 50, 100, 150), area), args);
    const auto got = answers_to(r.out, {Request::Erase});
    ASSERT_EQ(got.size(), 1u);
    const std::string& p = got[0].data;
    std::size_t zero = 0;
    for (std::size_t k = 0; k < 512 * 512; ++k) {
        if (p[k * 3] == 0 && p[k * 3 + 1] == 0 && p[k * 3 + 2] == 0) {
            ++zero;
            continue;
        }
        ASSERT_EQ(p.substr(k * 3, 3), "\x32\x64\x96") << k;
    }
    // One pixel must mark at least its own cell, and scaling down may spread it to a few
    // neighbours, but not further.
    EXPECT_GE(zero, 1u);
    EXPECT_LE(zero, 4u);
    EXPECT_EQ(p.substr((300 * 512 + 150) * 3, 3), std::string(3, '\0')) << "the cell over the erased pixel";
}

TEST_F(Subject_Finder, ErrorsAndTheRequestAfterThem) {
    const std::string px = picture(2, 2, 1, 2, 3);
    // Nine of these get an answer; the two blank lines get none. The first click comes before any
    // look, yet its two point lines must be taken, or each would be answered as an unknown
    // request.
    const auto r = run_finder(click({{0.1f, 0.1f, 1}, {0.2f, 0.2f, 1}}) + "FROB 1 2\n" + "\n   \n" + "CLICK\n" +
                                  "CLICK 65\n" + "CLICK 0\n" + "CLICK 1000000\n" + "CLICK 2\n0.5 0.5 1\nnonsense\n" +
                                  look(2, 2, px) + click({{0.5f, 0.5f, 9}}),
                              args);
    EXPECT_EQ(r.status, 0);
    // FROB has no Request of its own and is listed as a Subject, since an error line can answer
    // any request.
    const auto got = answers_to(r.out, {Request::Click, Request::Subject, Request::Click, Request::Click,
                                        Request::Click, Request::Click, Request::Click, Request::Look, Request::Click});
    ASSERT_EQ(got.size(), 9u) << r.out.substr(0, 400);
    EXPECT_EQ(line_of(got[0]), err(modelwire::Err::Not_Looked, said::not_looked));
    EXPECT_EQ(line_of(got[1]), err(modelwire::Err::Malformed, said::unknown));
    EXPECT_EQ(line_of(got[2]), err(modelwire::Err::Malformed, said::no_count));
    EXPECT_EQ(line_of(got[3]), err(modelwire::Err::Malformed, said::bad_count));
    EXPECT_EQ(line_of(got[4]), err(modelwire::Err::Malformed, said::bad_count));
    EXPECT_EQ(line_of(got[5]), err(modelwire::Err::Malformed, said::bad_count)) << "no point lines eaten";
    // One million point lines are announced and none sent. If the finder tried to read them, the
    // requests below would vanish.
    EXPECT_EQ(line_of(got[6]), err(modelwire::Err::Malformed, said::bad_points));
    // Shows that both lines after `CLICK 2` were taken, the good one and the bad one, and that the
    // finder goes on after errors.
    EXPECT_EQ(got[7].head.kind, Answer_Kind::Ok);
    EXPECT_EQ(got[8].head.kind, Answer_Kind::Mask) << "a label out of range counts as 0";
}

TEST_F(Subject_Finder, BadPictureEndsTheFinder) {
    // Each followed by a request the finder no longer reads.
    const std::string next = look(1, 1, picture(1, 1, 0, 0, 0));
    struct Case {
        std::string input, text;
    };
    // In order: a side of 0, a missing height, a side over the limit, a valid size whose data
    // stops early, and an area one byte short. The fourth asks for 2.7 billion bytes and takes
    // `next` as picture data until the input ends; memory grows only with what arrives.
    const std::vector<Case> cases = {
        {"LOOK 0 4\n" + next, std::string(said::no_picture)},
        {"SUBJECT 4\n" + next, std::string(said::no_picture)},
        {"SUBJECT 30001 2\n" + next, std::string(said::no_picture)},
        {"SUBJECT 30000 30000\n" + picture(100, 1, 0, 0, 0) + next, std::string(said::no_picture)},
        {"ERASE 2 2\n" + picture(2, 2, 0, 0, 0) + "abc", std::string(said::no_fill)},
    };
    for (const Case& c : cases) {
        const auto r = run_finder(c.input, args);
        EXPECT_EQ(r.status, 0);
        // Compared as a whole, so an answer to `next` would show up as extra output.
        EXPECT_EQ(r.out.substr(0, 200), err(modelwire::Err::Malformed, c.text) + "\n") << c.input.substr(0, 20);
    }
}

TEST_F(Subject_Finder, QuitOrTheEndBeforeAnyRequestSaysNothing) {
    // The last input has no newline: the end of input also ends a line, so the word still counts
    // as a request.
    for (const std::string input : {"", "QUIT\n", "QUIT"}) {
        const auto r = run_finder(input, args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(Subject_Finder, MissingAndBrokenModels) {
    fs::remove(models / "erase.onnx");
    // The encoder stays and loads; the look is then refused for its decoder alone.
    fs::remove(models / "objects-decoder.onnx");
    // A readable file that is no model passes the check for a missing one and fails at loading,
    // which gives the other error code.
    std::ofstream(models / "subject.onnx") << "this is no model";
    const std::string px = picture(1, 1, 0, 0, 0);
    // The subject is asked for twice because a failed load is not remembered: both requests try
    // the file and both get the error.
    const auto r = run_finder(
        subject(1, 1, px) + subject(1, 1, px) + look(1, 1, px) + click({{0.5f, 0.5f, 1}}) + erase(1, 1, px, "\1"),
        args);
    EXPECT_EQ(r.out, err(modelwire::Err::Model_Failed, said::subject_not_loaded) + "\n" +
                         err(modelwire::Err::Model_Failed, said::subject_not_loaded) + "\n" +
                         err(modelwire::Err::Model_Missing, said::objects_missing) + "\n" +
                         err(modelwire::Err::Not_Looked, said::not_looked) + "\n" +
                         err(modelwire::Err::Model_Missing, said::eraser_missing) + "\n")
        << "only protocol lines on standard output";
    // Each failed load says one line of the runtime's message, nothing of its chatter.
    std::size_t lines = 0;
    for (std::size_t at = 0; (at = r.err.find('\n', at)) != std::string::npos; ++at) ++lines;
    // Two lines for the two tries at the broken subject model. The missing files are found out
    // before the runtime is asked, so they add none.
    EXPECT_EQ(lines, 2u) << r.err;
    EXPECT_TRUE(r.err.starts_with("tanvo-subject: ")) << r.err;
}

// Requests served in this process, so a test can change the models between them.
std::string serve_here(subjectfinder::Finder& f, const std::string& input) {
    // fmemopen wants a pointer it may write through, but mode "r" only reads, so `input` stays
    // unchanged.
    std::FILE* in = fmemopen(const_cast<char*>(input.data()), input.size(), "r");
    char* buf = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&buf, &size);
    subjectfinder::serve(f, in, out);
    std::fclose(in);
    // Closing brings `buf` and `size` up to date, so it has to come before the copy. The buffer is
    // then the caller's to free. The copy goes by `size`, as answers may hold zero bytes.
    std::fclose(out);
    std::string said(buf, size);
    std::free(buf);
    return said;
}

TEST_F(Subject_Finder, FailedLookForgetsTheLookBefore) {
    const std::string px = picture(1, 1, 0, 0, 0);
    // One finder lives through all the serve calls below, so its sessions and its look carry over
    // between them.
    auto f = subjectfinder::start_finder(models.string());
    ASSERT_TRUE(f.rt);
    EXPECT_EQ(
        answers_to(serve_here(f, look(1, 1, px) + click({{0.5f, 0.5f, 1}})), {Request::Look, Request::Click}).size(),
        2u);
    // The next look finds its decoder broken: the look before is gone too.
    std::ofstream(models / "objects-decoder.onnx", std::ios::trunc) << "no model";
    // Rewriting the file does not touch a session already loaded. Releasing it and setting the
    // field to null makes the next look load the file again.
    f.rt->api->ReleaseSession(f.decoder);
    f.decoder = nullptr;
    // The encoder is still loaded and the look fails at the decoder; the click must then find no
    // look, not the one from the first call.
    EXPECT_EQ(serve_here(f, look(1, 1, px) + click({{0.5f, 0.5f, 1}})),
              err(modelwire::Err::Model_Failed, said::objects_not_loaded) + "\n" +
                  err(modelwire::Err::Not_Looked, said::not_looked) + "\n");
    // A model that failed to load is tried again by the next request that needs it.
    decoder({0.9f, 0.1f}, {5, 5});
    EXPECT_EQ(
        answers_to(serve_here(f, look(1, 1, px) + click({{0.5f, 0.5f, 1}})), {Request::Look, Request::Click}).size(),
        2u);
    subjectfinder::end_finder(f);
}

TEST_F(Subject_Finder, MaskChosenFromTheDecodersScores) {
    struct Case {
        std::vector<float> scores;
        std::vector<std::size_t> areas;
        int points, want;
    };
    // Mask 2 wins with the best score; at equal scores the earlier one, mask 1. Mask 0 stays when
    // the others cover 900 of its 10000 values instead of 1000, when its own score is 0.3 instead
    // of 0.2, and when the click has two points.
    const std::vector<Case> cases = {
        {{0.2f, 0.9f, 0.95f}, {10000, 1000, 1000}, 1, 2}, {{0.2f, 0.95f, 0.95f}, {10000, 1000, 1000}, 1, 1},
        {{0.2f, 0.9f, 0.95f}, {10000, 900, 900}, 1, 0},   {{0.3f, 0.9f, 0.95f}, {10000, 5000, 5000}, 1, 0},
        {{0.2f, 0.9f, 0.95f}, {10000, 1000, 1000}, 2, 0},
    };
    const std::string px = picture(1, 1, 0, 0, 0);
    // The decoder is written anew for each case, and each case starts a new process, so no session
    // from the case before is used.
    for (const Case& c : cases) {
        decoder(c.scores, c.areas);
        std::vector<modelwire::Click_Point> pts(std::size_t(c.points), {0.5f, 0.5f, 1});
        const auto r = run_finder(look(1, 1, px) + click(pts), args, {"TQ_SUBJECT_TIMES=1"});
        const auto got = answers_to(r.out, {Request::Look, Request::Click});
        ASSERT_EQ(got.size(), 2u) << r.err;
        EXPECT_EQ(mask_number(got[1].data), c.want) << c.scores[0] << " " << c.areas[1] << " " << c.points;
        // Both sides are truth values: the line must appear in the first case and be absent from
        // the rest. The third and fifth have the same scores but take mask 0, so the number at the
        // end is tested too.
        EXPECT_EQ(r.err.find("click masks 3, scores 0.20 0.90 0.95, took 2") != std::string::npos,
                  c.points == 1 && c.want == 2)
            << r.err;
    }
}

TEST_F(Subject_Finder, OutputsSmallerThanTheirSizeAreRefused) {
    // These models load and run; only their output is short, here 16 × 16 = 256 values for a mask
    // of 1024 × 1024.
    write_model(models / "subject.onnx", constants({{"input_image", {1, 3, 1024, 1024}}},
                                                   {{"output_image", {1, 1, 16, 16}, std::vector<float>(256, 1.0f)}}));
    // Two masks of 256 values where 65536 each are needed.
    decoder({0.9f, 0.1f}, {5, 5}, 16);
    // 3 × 8 × 8 = 192 values where a picture of 512 × 512 needs 786432.
    ortbind::testing::Graph g = constants({{"image", {1, 3, 512, 512}}, {"mask", {1, 1, 512, 512}}},
                                          {{"output", {1, 3, 8, 8}, std::vector<float>(192, 9.0f)}});
    write_model(models / "erase.onnx", g);
    const std::string px = picture(1, 1, 0, 0, 0);
    // Clicks with one and with two points, since the number of points changes how the mask is
    // chosen; both have to refuse the short output.
    const auto r = run_finder(subject(1, 1, px) + look(1, 1, px) + click({{0.5f, 0.5f, 1}}) +
                                  click({{0.5f, 0.5f, 1}, {0.1f, 0.1f, 1}}) + erase(1, 1, px, "\1"),
                              args);
    // The look still succeeds, as the encoder is unchanged. The errors are those for a failed run,
    // not for a failed load.
    EXPECT_EQ(r.out, err(modelwire::Err::Model_Failed, said::subject_failed) + "\nOK\n" +
                         err(modelwire::Err::Model_Failed, said::objects_failed) + "\n" +
                         err(modelwire::Err::Model_Failed, said::objects_failed) + "\n" +
                         err(modelwire::Err::Model_Failed, said::eraser_failed) + "\n");
    EXPECT_NE(r.err.find("tanvo-subject: the subject model gave 256 values where 1048576 are needed"),
              std::string::npos)
        << r.err;
}

TEST_F(Subject_Finder, WithoutTheRuntimeEveryRequestIsReadWholeAndRefused) {
    const std::string px = picture(4, 4, 9, 9, 9);
    const std::string runtime_missing = err(modelwire::Err::Runtime_Missing, ortbind::missing_text) + "\n";
    // libm is a real library but no ONNX runtime, so the start fails. The erase carries 48 + 16
    // bytes and the click two lines; if any were left unread, more answers would follow.
    const auto r = run_finder(erase(4, 4, px, std::string(16, '\1')) + click({{0.5f, 0.5f, 1}, {0.1f, 0.2f, 1}}) +
                                  "CLICK 1000000\n" + "FROB\n" + subject(1, 1, picture(1, 1, 0, 0, 0)),
                              args, {"TQ_ORT_LIB=libm.so.6"});
    EXPECT_EQ(r.status, 0);
    // A bad count is still reported as such, because it is checked before the runtime. FROB gets
    // the runtime's error, because unknown words are only sorted out after that check.
    EXPECT_EQ(r.out, runtime_missing + runtime_missing + err(modelwire::Err::Malformed, said::bad_count) + "\n" +
                         runtime_missing + runtime_missing);
}

}  // namespace
