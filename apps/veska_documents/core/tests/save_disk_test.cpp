// Saving when the disk gets in the way: a writer killed with SIGKILL at seeded moments
// leaves the old file or the new one whole, and a full disk or a read-only folder gives its
// sentence with the document's file untouched (each in a child with a mount namespace of
// its own: a small tmpfs, a read-only bind mount).
#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "apps/pdfhelper/testing/helper.hpp"
#include "apps/veska_documents/core/state.hpp"
#include "apps/veska_documents/testing/drive.hpp"
#include "testkit/testkit.hpp"

using namespace veska_documents;
namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> bytes_of(std::size_t n, std::uint8_t fill) {
    std::vector<std::uint8_t> out(n, fill);
    // A distinct head and tail, so a file cut short or stitched from both shows.
    for (std::size_t i = 0; i < 64 && i < n; ++i) out[i] = out[n - 1 - i] = std::uint8_t(fill ^ 0x5A);
    return out;
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::ranges::sort(out);
    return out;
}

// The document opened in `s`, a highlight over its words, then Ctrl+S: the toast shown.
std::string save_changed(State& s, const fs::path& pdf) {
    doc_test::settle(s, open(s, pdf.string()));
    if (!s.doc) return "not opened: " + s.open_err;
    (void)update(s, msg::Select_All{});
    doc_test::settle(s, update(s, msg::Mark_Add{Mark_Kind::Highlight}));
    if (!s.edited) return "no change made";
    s.toasts.clear();
    doc_test::settle(s, update(s, msg::Save{}));
    return s.toasts.empty() ? std::string("no toast") : s.toasts.back().text;
}

// Runs `body` in a child with a mount namespace of its own; its result (empty: passed,
// "skip": no mount namespace here) comes back through a file.
std::string in_own_mounts(const fs::path& report, const std::function<std::string()>& body) {
    const pid_t pid = ::fork();
    if (pid < 0) return "fork failed";
    if (pid == 0) {
        std::string out = ::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
                              ? std::string("skip")
                              : body();
        std::ofstream(report) << out;
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status)) return "the child died";
    return pdfhelper::test::read_file(report);
}

}  // namespace

TEST(Documents_Saving, AWriterKilledAtAnyMomentLeavesTheOldFileOrTheNewWhole) {
    testkit::Temp_Dir dir;
    const fs::path file = dir.path / "report.pdf";
    const auto old_bytes = bytes_of(3 << 20, 'o'), new_bytes = bytes_of((3 << 20) + 4099, 'n');
    ASSERT_EQ(write_over(file.string(), old_bytes), Over_Error::None);
    const std::string old_text(old_bytes.begin(), old_bytes.end()), new_text(new_bytes.begin(), new_bytes.end());
    std::mt19937 seeded(20261229);
    std::uniform_int_distribution<int> after_us(0, 40000);
    int mid_write = 0;
    for (int round = 0; round < 24; ++round) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Saves of the new and the old contents one after the other until killed.
            for (int i = 0;; ++i)
                if (write_over(file.string(), i % 2 ? old_bytes : new_bytes) != Over_Error::None) ::_exit(3);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(after_us(seeded)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped on its own (a failed save) in round " << round;
        const std::string now = pdfhelper::test::read_file(file);
        EXPECT_TRUE(now == old_text || now == new_text) << "round " << round << ": " << now.size() << " bytes";
        // A temporary left by the killed writer is another name: the document is never it.
        for (const std::string& name : names_in(dir.path))
            if (name != "report.pdf") {
                ++mid_write;
                fs::remove(dir.path / name);
            }
    }
    EXPECT_GT(mid_write, 0) << "no kill landed while a temporary was being written";
    // A later save over it still works.
    ASSERT_EQ(write_over(file.string(), new_bytes), Over_Error::None);
    EXPECT_EQ(pdfhelper::test::read_file(file), new_text);
}

TEST(Documents_Saving, AFullDiskAndAReadOnlyFolderGiveTheirSentencesAndTouchNothing) {
    doc_test::Real_Documents set;
    const fs::path disk = set.dir.path / "disk", ro = set.dir.path / "ro";
    fs::create_directories(disk);
    fs::create_directories(ro);
    const std::string original = pdfhelper::test::read_file(pdfhelper::test::document("pages.pdf"));
    const std::string got = in_own_mounts(set.dir.path / "report", [&]() -> std::string {
        if (::mount("none", disk.c_str(), "tmpfs", 0, "size=1m") != 0) return "skip";
        const fs::path pdf = disk / "full.pdf";
        fs::copy_file(pdfhelper::test::document("pages.pdf"), pdf);
        {
            // Every block left taken.
            std::ofstream filler(disk / "filler", std::ios::binary);
            const std::string block(4096, 'f');
            while (filler.write(block.data(), block.size())) filler.flush();
        }
        State s;
        std::string toast = save_changed(s, pdf);
        if (toast != "The PDF couldn't be written: is the disk full?") return "full disk: " + toast;
        if (!s.edited) return "full disk: the changes counted as saved";
        if (pdfhelper::test::read_file(pdf) != original) return "full disk: the file changed";
        if (names_in(disk) != std::vector<std::string>{"filler", "full.pdf"}) return "full disk: a temporary left";
        // Room again: the same changes save.
        fs::remove(disk / "filler");
        s.toasts.clear();
        doc_test::settle(s, update(s, msg::Save{}));
        if (s.edited || s.toasts.empty() || s.toasts.back().text != "Saved") return "after room was made";
        if (testkit::run({"qpdf", "--check", pdf.string()}).status != 0) return "the later save isn't a whole PDF";

        const fs::path kept = ro / "kept.pdf";
        fs::copy_file(pdfhelper::test::document("pages.pdf"), kept);
        if (::mount(ro.c_str(), ro.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            ::mount(nullptr, ro.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            return "skip";
        State r;
        toast = save_changed(r, kept);
        if (toast != "That folder can't be written to.") return "read-only: " + toast;
        if (!r.edited) return "read-only: the changes counted as saved";
        if (pdfhelper::test::read_file(kept) != original) return "read-only: the file changed";
        return {};
    });
    if (got == "skip") GTEST_SKIP() << "no mount namespace or tmpfs here";
    EXPECT_EQ(got, "");
}
