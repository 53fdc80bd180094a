// File names that are not UTF-8, or hold a line feed, on the project's compositor: each
// program that names its window after the file it opened shows the window, its title
// (read through the compositor's IPC) has U+FFFD for the bad bytes and is UTF-8, and where
// the program saves in place, Ctrl+S writes the file of the original name.
#include <gtest/gtest.h>

#include <filesystem>
#include <format>
#include <string>
#include <string_view>
#include <vector>

#include "apps/veska_files/thumbs/tests/fixtures.hpp"
#include "e2e/tests/drive.hpp"
#include "ostel/ucd/ucd.hpp"

namespace file_names_test {
namespace {

using namespace e2e;
namespace fs = std::filesystem;

enum class Content : std::uint8_t { Text, Png, Pdf };

struct Program {
    const char* name;    // the case's name
    const char* binary;  // also its application id
    const char* extension;
    Content content;
    bool saves;  // Ctrl+S after a typed "x" writes the file in place
};

constexpr Program programs[] = {
    {"TextEditor", "tanvo-editor", ".txt", Content::Text, true},
    {"CodeEditor", "tanvo-code", ".txt", Content::Text, true},
    {"ImageViewer", "tanvo-view", ".png", Content::Png, false},
    {"DocumentViewer", "tanvo-documents", ".pdf", Content::Pdf, false},
    {"Paint", "tanvo-paint", ".png", Content::Png, false},
};

struct Name {
    const char* name;
    std::string_view stem;   // the file's own bytes, before the extension
    std::string_view shown;  // as the title shows it
};

constexpr Name names[] = {
    {"NotUtf8", "bad-\xff", "bad-\xEF\xBF\xBD"},
    {"LineFeed", "two\nlines", "two\xEF\xBF\xBDlines"},
};

void write_content(const fs::path& file, Content c) {
    namespace fixtures = veska_files::testing_fixtures;
    switch (c) {
        case Content::Text:
            write_file(file, "first line\nsecond line\n");
            break;
        case Content::Pdf:
            fixtures::write_pdf(file, 300, 200, {0.9, 0.3, 0.1});
            break;
        case Content::Png:
            fixtures::write_png(file, 64, 48, {200, 60, 30});
            break;
    }
}

std::string title_of(Session& s, std::string_view app_id) {
    comptest::Json j(compipc::request(s.ipc, comp::ZVO_MSG_GET_WINDOWS).value_or(""));
    if (!j.doc) return {};
    std::string title;
    std::size_t i, n;
    yyjson_val* w;
    yyjson_arr_foreach(j.root(), i, n, w) if (comptest::str(w, "app_id") == app_id) title = comptest::str(w, "title");
    return title;
}

using Case = std::tuple<Program, Name>;
struct File_Names : ::testing::TestWithParam<Case> {};

TEST_P(File_Names, TheWindowShowsTheNameAndSavesToTheFile) {
    const auto& [p, name] = GetParam();
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(compipc::command(s->ipc, "output HEADLESS-1 mode 1600x1000"));
    auto bus = testkit::start_dbus_session();
    ASSERT_TRUE(bus) << bus.error();
    const fs::path folder = s->dir.path / "files";
    fs::create_directories(folder);
    const fs::path file = folder / (std::string(name.stem) + p.extension);
    write_content(file, p.content);
    const std::vector<std::string> env = {
        "TANVOSOCK=" + comptest::ipc_path(*s->comp).string(), "DBUS_SESSION_BUS_ADDRESS=" + bus->address,
        "XDG_CONFIG_HOME=" + s->comp->config.string(), "XDG_STATE_HOME=" + (s->dir.path / "state").string(),
        "TANVO_PDF_HELPER=" + (bin_dir() / "tanvo-pdf-helper").string()};
    ASSERT_TRUE(run_app(*s, {(bin_dir() / p.binary).string(), file.string()}, env, error)) << error;
    auto win = wait_window(*s, p.binary);
    ASSERT_TRUE(win) << s->log();
    std::string title;
    ASSERT_TRUE(testkit::wait_for([&] {
        title = title_of(*s, p.binary);
        return title.find(name.shown) != std::string::npos;
    })) << title
        << "\n"
        << s->log();
    EXPECT_TRUE(ostel::ucd::utf8_valid(title)) << title;
    ASSERT_TRUE(settle(*s, win->id));
    const auto shown = capture_window(*s, win->id);
    ASSERT_TRUE(shown);
    keep(*shown, std::format("file-names-{}-{}.png", p.name, name.name).c_str());
    EXPECT_EQ(wait_exit(*s, std::chrono::milliseconds(500)), -1) << "the program still runs\n" << s->log();

    if (p.content == Content::Pdf) {
        // Opened lately lists the file by its own bytes (not a name with a line break, which
        // its lines can't hold), and the next start, which shows that list, keeps its window.
        const fs::path recent = s->dir.path / "state/tanvo/documents/recent";
        const bool listable = name.stem.find('\n') == std::string_view::npos;
        if (listable)
            EXPECT_TRUE(testkit::wait_for([&] { return file_text(recent).find(file.string()) != std::string::npos; }))
                << file_text(recent);
        else
            EXPECT_EQ(file_text(recent).find("two"), std::string::npos) << file_text(recent);
        s->app.stop();
        ASSERT_TRUE(run_app(*s, {(bin_dir() / p.binary).string()}, env, error)) << error;
        auto again = wait_window_titled(*s, p.binary, "Documents");
        ASSERT_TRUE(again) << s->log();
        ASSERT_TRUE(settle(*s, again->id));
        if (const auto list = capture_window(*s, again->id))
            keep(*list, std::format("file-names-{}-{}-again.png", p.name, name.name).c_str());
        EXPECT_EQ(wait_exit(*s, std::chrono::milliseconds(500)), -1) << "the next start still runs\n" << s->log();
    }

    if (!p.saves) return;
    ASSERT_TRUE(compipc::command(s->ipc, "focus id:" + std::to_string(win->id)));
    ASSERT_TRUE(compipc::command(s->ipc, "seat type-in focused " + type_in_hex("x")));
    ASSERT_TRUE(testkit::wait_for([&] { return title_of(*s, p.binary).starts_with("\u2022 "); }))
        << title_of(*s, p.binary);
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused ctrl+s"));
    ASSERT_TRUE(testkit::wait_for([&] { return !title_of(*s, p.binary).starts_with("\u2022 "); }))
        << title_of(*s, p.binary) << "\n"
        << s->log();
    EXPECT_EQ(file_text(file), "xfirst line\nsecond line\n");
    std::vector<std::string> listed;
    for (const auto& e : fs::directory_iterator(folder)) listed.push_back(e.path().filename().string());
    EXPECT_EQ(listed, std::vector<std::string>{file.filename().string()}) << "no file of another name";
}

INSTANTIATE_TEST_SUITE_P(Programs, File_Names,
                         ::testing::Combine(::testing::ValuesIn(programs), ::testing::ValuesIn(names)),
                         [](const ::testing::TestParamInfo<Case>& i) {
                             return std::string(std::get<0>(i.param).name) + "_" + std::get<1>(i.param).name;
                         });

}  // namespace
}  // namespace file_names_test
