// The binding against the build root's ONNX Runtime: which files it tries and in what
// order, the API version it gets, a model loaded and run over the test's own buffers, and
// a broken model whose runtime chatter stays out of standard error.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "apps/ortbind/ortbind.hpp"
#include "apps/ortbind/testing/tiny_onnx.hpp"
#include "testkit/testkit.hpp"

namespace {

using ortbind::testing::channel_mix;
using ortbind::testing::write_model;

// What the calling process writes to standard error while `work` runs.
template <class F>
std::string stderr_of(F&& work, const std::filesystem::path& file) {
    // Flushed first so that text buffered before `work` doesn't end up in the file.
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // From here descriptor 2 is the file, which is why `fd` itself can be closed at once.
    dup2(fd, STDERR_FILENO);
    close(fd);
    work();
    // Flushed again while descriptor 2 is still the file; otherwise buffered output would miss it
    // and appear on the real standard error.
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(Ort_Binding, CandidatesPutTheOverrideFirstThenTheInstalledSoname) {
    const std::vector<std::string> standard = {"libonnxruntime.so.1.23", "libonnxruntime.so.1.21",
                                               "libonnxruntime.so.1", "libonnxruntime.so"};
    EXPECT_EQ(ortbind::library_candidates(nullptr), standard);
    // An empty override must act like an absent one, since an environment variable can be set to
    // nothing.
    EXPECT_EQ(ortbind::library_candidates(""), standard);
    auto with = standard;
    with.insert(with.begin(), "/opt/ort/libonnxruntime.so");
    EXPECT_EQ(ortbind::library_candidates("/opt/ort/libonnxruntime.so"), with);
    // Ties the literal list above to the constant in version.hpp, so changing one without the
    // other fails here.
    EXPECT_EQ(ortbind::library_candidates(nullptr).front(), ortbind::runtime_soname);
}

TEST(Ort_Binding, InstalledRuntimeOffersApiVersion21) {
    const auto lib = ortbind::open_first(ortbind::library_candidates(nullptr));
    ASSERT_TRUE(lib) << "the build root's runtime did not open";
    EXPECT_EQ(lib->name, "libonnxruntime.so.1.23");
    EXPECT_NE(ortbind::api_of(lib->handle, 21), nullptr);
    // The same library must refuse a version it doesn't have, which shows that the result above
    // depends on the number asked for.
    EXPECT_EQ(ortbind::api_of(lib->handle, 9999), nullptr);
}

TEST(Ort_Binding, OverrideThatDoesNotOpenFallsBackToTheStandardNames) {
    testkit::Temp_Dir dir{"ortbind"};
    const auto text_file = dir.path / "libonnxruntime.so";
    std::ofstream(text_file) << "not a library\n";
    // Two ways for dlopen to fail: a path with no file, and a file that exists but is no shared
    // object. Either must move the search on to the installed name.
    for (const std::string& override_path : {(dir.path / "absent.so").string(), text_file.string()}) {
        setenv("TQ_ORT_LIB", override_path.c_str(), 1);
        auto rt = ortbind::start("ortbind-test");
        ASSERT_TRUE(rt) << override_path;
        EXPECT_EQ(rt->library, "libonnxruntime.so.1.23");
        ortbind::finish(*rt);
    }
    unsetenv("TQ_ORT_LIB");
}

// The maths library opens, so the search stops there; it has no OrtGetApiBase, so `start` reports
// Not_Installed without trying the installed runtime.
TEST(Ort_Binding, LibraryThatIsNoRuntimeCountsAsNotInstalled) {
    setenv("TQ_ORT_LIB", "libm.so.6", 1);
    const auto rt = ortbind::start("ortbind-test");
    // Cleared before the assertions, because a failing ASSERT leaves the test at once and would
    // pass the variable on to later tests.
    unsetenv("TQ_ORT_LIB");
    ASSERT_FALSE(rt);
    EXPECT_EQ(rt.error(), ortbind::Start_Error::Not_Installed);
}

TEST(Ort_Binding, ModelRunsOverTheCallersBuffers) {
    testkit::Temp_Dir dir{"ortbind"};
    const auto model = dir.path / "mix.onnx";
    write_model(model, channel_mix({"in", {1, 3, 2, 2}}, {"out", {1, 1, 2, 2}}, {1.0f, 10.0f, 100.0f}));
    auto rt = ortbind::start("ortbind-test");
    ASSERT_TRUE(rt);
    OrtSession* session = ortbind::load(*rt, model.string(), {.intra_threads = 1, .inter_threads = 1});
    ASSERT_NE(session, nullptr);

    // Three channels of four pixels, one channel after another: 1 to 4, then four times 0.5, then
    // 0.01 to 0.04.
    float in[12] = {1, 2, 3, 4, 0.5f, 0.5f, 0.5f, 0.5f, 0.01f, 0.02f, 0.03f, 0.04f};
    float out[4] = {};
    const std::int64_t in_shape[] = {1, 3, 2, 2}, out_shape[] = {1, 1, 2, 2};
    {
        // The inner block releases both tensors before the session and the environment go, and
        // while the buffers they lie over still exist.
        ortbind::Run_Values values(*rt);
        OrtValue* input = values.keep(ortbind::tensor_over(*rt, in, 12, in_shape));
        OrtValue* output = values.keep(ortbind::tensor_over(*rt, out, 4, out_shape));
        ASSERT_TRUE(input && output);
        const char* in_name = "in";
        const char* out_name = "out";
        // The output value is made beforehand and passed in, so the runtime fills `out` directly
        // instead of allocating a result.
        ASSERT_FALSE(ortbind::failed(*rt, rt->api->Run(session, nullptr, &in_name, &input, 1, &out_name, 1, &output)));
        const auto t = ortbind::read_floats(*rt, output);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->data, out) << "the output was written into the caller's buffer";
        EXPECT_EQ(t->count, 4u);
        ASSERT_EQ(t->rank, 4u);
        EXPECT_EQ(t->dims[3], 2);
    }
    // The first pixel is 1 * 1 + 0.5 * 10 + 0.01 * 100 = 7; the last is 4 * 1 + 0.5 * 10 + 0.04 *
    // 100 = 13. The tolerance is for float rounding.
    EXPECT_NEAR(out[0], 1 + 5 + 1, 1e-5);
    EXPECT_NEAR(out[3], 4 + 5 + 4, 1e-5);
    // The session goes first: `finish` releases the environment it was created in.
    rt->api->ReleaseSession(session);
    ortbind::finish(*rt);
}

TEST(Ort_Binding, BrokenModelSaysOneLineAndNothingOfTheRuntimesOwn) {
    testkit::Temp_Dir dir{"ortbind"};
    const auto model = dir.path / "broken.onnx";
    std::ofstream(model) << "this is no model";
    auto rt = ortbind::start("ortbind-test");
    ASSERT_TRUE(rt);
    // A non-null start value that is never dereferenced, so the null check below proves that
    // `load` returned null.
    OrtSession* session = reinterpret_cast<OrtSession*>(1);
    // `load` swaps descriptor 2 inside this capture and puts it back before it reports, so the
    // file gets the report but not what the runtime wrote while loading.
    const std::string said = stderr_of([&] { session = ortbind::load(*rt, model.string()); }, dir.path / "err");
    EXPECT_EQ(session, nullptr);
    ASSERT_FALSE(said.empty());
    EXPECT_TRUE(said.starts_with("ortbind-test: ")) << said;
    // The first newline must also be the last character, which rules out a second line and an
    // unfinished one.
    EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line: " << said;
    ortbind::finish(*rt);
}

}  // namespace
