/*
 * Runs the helper as a child process, sends it request lines over one pipe and reads framed
 * answers from another. A request goes through ask, which escapes and joins the fields, then
 * ask_raw, which writes the line and reads an 8-byte header and the body it announces. A Helper
 * owns its process and both pipe ends and hands them over when moved. The sample documents are
 * built on first use into one shared folder, so tests must not change them. The rest decodes
 * answer bodies and compares pictures.
 */
#include "apps/pdfhelper/testing/helper.hpp"

#include <cairo-pdf.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <mutex>
#include <sstream>

#include "apps/pdfhelper/wire.hpp"
#include "sys/files/atomic.hpp"
#include "sys/files/small_file.hpp"
#include "sys/spawn/spawn.hpp"
#include "testkit/testkit.hpp"

namespace fs = std::filesystem;

namespace pdfhelper::test {

namespace {

// Limits each wait for more bytes, not the whole answer: a slow answer that keeps arriving is read
// to its end.
constexpr int answer_timeout_ms = 120000;

// A pipe may deliver an answer in pieces, so this reads on until n bytes are there. A timeout, an
// error or the end of the pipe gives false, with `to` perhaps partly filled. For n = 0 it succeeds
// without waiting.
bool read_exact(int fd, char* to, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, answer_timeout_ms) <= 0) return false;
        const ssize_t got = read(fd, to + done, n - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// Tests compare against the exact texts, positions and sizes drawn here, so a change here has to
// be carried into their expected values. cairo's tags count pages from 1, while the helper's
// answers count from 0.
void make_pages(const fs::path& path) {
    cairo_surface_t* s = cairo_pdf_surface_create(path.c_str(), 400, 300);
    // The TAB and the LF are there on purpose: they would break a line-based answer if they were
    // passed on raw.
    cairo_pdf_surface_set_metadata(s, CAIRO_PDF_METADATA_TITLE, "Test\tTitle\nhere");
    cairo_pdf_surface_set_metadata(s, CAIRO_PDF_METADATA_AUTHOR, "A. Writer");
    cairo_t* cr = cairo_create(s);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);

    cairo_set_source_rgb(cr, 0.2, 0.4, 0.8);
    cairo_rectangle(cr, 20, 20, 150, 80);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.9, 0.3, 0.1);
    cairo_arc(cr, 300, 70, 50, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0, 0, CAIRO_PDF_OUTLINE_FLAG_OPEN);
    cairo_set_font_size(cr, 24);
    cairo_move_to(cr, 30, 150);
    cairo_show_text(cr, "Hello world");
    cairo_set_font_size(cr, 14);
    cairo_tag_begin(cr, CAIRO_TAG_LINK, "uri='https://example.org/x'");
    cairo_move_to(cr, 30, 200);
    cairo_show_text(cr, "Example link");
    cairo_tag_end(cr, CAIRO_TAG_LINK);
    cairo_tag_begin(cr, CAIRO_TAG_LINK, "page=2 pos=[10 40]");
    cairo_move_to(cr, 30, 240);
    cairo_show_text(cr, "Go to two");
    cairo_tag_end(cr, CAIRO_TAG_LINK);
    cairo_tag_begin(cr, CAIRO_TAG_LINK, "dest='second'");
    cairo_move_to(cr, 200, 240);
    cairo_show_text(cr, "Named");
    cairo_tag_end(cr, CAIRO_TAG_LINK);
    // The id returned here is what makes "Child" a child of this entry.
    const int first = cairo_pdf_surface_add_outline(s, CAIRO_PDF_OUTLINE_ROOT, "First\tpage", "page=1 pos=[0 0]",
                                                    CAIRO_PDF_OUTLINE_FLAG_OPEN);
    cairo_pdf_surface_add_outline(s, first, "Child", "page=2 pos=[0 100]", CAIRO_PDF_OUTLINE_FLAG_OPEN);
    cairo_pdf_surface_add_outline(s, CAIRO_PDF_OUTLINE_ROOT, "Second", "dest='second'", CAIRO_PDF_OUTLINE_FLAG_OPEN);
    cairo_show_page(cr);

    // The size applies to the page about to be drawn, so it is set after the previous page is
    // shown and before any drawing.
    cairo_pdf_surface_set_size(s, 300, 500);
    cairo_set_font_size(cr, 18);
    cairo_move_to(cr, 20, 60);
    cairo_show_text(cr, "Second page says hello");
    // The tag encloses nothing; its attributes alone put the name "second" 50 points below the top
    // of this page.
    cairo_tag_begin(cr, CAIRO_TAG_DEST, "name='second' x=0 y=50");
    cairo_tag_end(cr, CAIRO_TAG_DEST);
    cairo_show_page(cr);

    // cairo places the link boxes of every page by the last page's height: it keeps page 1's.
    cairo_pdf_surface_set_size(s, 200, 300);
    cairo_show_page(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
}

// Each entry becomes the parent of the next, giving a single chain from "Level 0" to "Level 19".
void make_deep(const fs::path& path) {
    cairo_surface_t* s = cairo_pdf_surface_create(path.c_str(), 200, 200);
    cairo_t* cr = cairo_create(s);
    int parent = CAIRO_PDF_OUTLINE_ROOT;
    for (int level = 0; level < 20; ++level)
        parent = cairo_pdf_surface_add_outline(s, parent, ("Level " + std::to_string(level)).c_str(), "page=1",
                                               CAIRO_PDF_OUTLINE_FLAG_OPEN);
    cairo_show_page(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
}

// A failing tool marks the test as failed with its command line and output, but doesn't stop it:
// the steps after it still run.
void must_run(const std::vector<std::string>& argv) {
    auto r = testkit::run(argv);
    if (r.status != 0) {
        std::string line;
        for (const auto& a : argv) line += a + " ";
        ADD_FAILURE() << line << "failed: " << r.output;
    }
}

}  // namespace

// The members start at their defaults (-1), so the swap in the assignment leaves `other` with
// nothing to close or kill.
Helper::Helper(Helper&& other) noexcept {
    *this = std::move(other);
}

// Swaps instead of closing: what this object held before passes to `other` and ends with it.
Helper& Helper::operator=(Helper&& other) noexcept {
    std::swap(pid, other.pid);
    std::swap(in, other.in);
    std::swap(out, other.out);
    return *this;
}

Helper::~Helper() {
    if (in >= 0) close(in);
    if (out >= 0) close(out);
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, CAIRO_PDF_OUTLINE_FLAG_OPEN);
    }
}

// Sends the whole line before reading anything. In the header, byte 0 is the status and bytes 4 to
// 7 the body's length; the others aren't looked at. A failed write or a short read returns an
// Answer with status -1, never half a body.
Answer Helper::ask_raw(std::string_view line) {
    std::string text(line);
    text.push_back('\n');
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(in, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return {};
        done += static_cast<std::size_t>(n);
    }
    char header[8];
    if (!read_exact(out, header, 8)) return {};
    Answer a;
    a.status = static_cast<unsigned char>(header[0]);
    const std::uint32_t length = u32_at(std::string_view(header, 8), 4);
    a.body.resize(length);
    if (!read_exact(out, a.body.data(), length)) return {};
    return a;
}

// Escaping each field before joining keeps a TAB inside a field from being taken for a separator.
Answer Helper::ask(const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) line.push_back('\t');
        line += escape(fields[i]);
    }
    return ask_raw(line);
}

// Closing the input is what tells the helper that no more requests come, so it has to precede the
// wait. Once the child is collected pid becomes -1, which keeps the destructor from signalling a
// number the system may have given to another process. A child ended by a signal also returns -1.
int Helper::finish() {
    if (in >= 0) close(in);
    in = -1;
    int status = 0;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Found from the running test's own path: a test at build/tests/x looks in build/bin, so the
// result doesn't depend on the working directory.
fs::path helper_program() {
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin" / "tanvo-pdf-helper";
}

// The helper's path goes last in argv, so a prefix program receives it as the command to run. The
// returned Helper takes over the child's pid and pipe ends.
std::expected<Helper, std::string> start_helper(const std::vector<std::string>& prefix) {
    std::vector<std::string> argv = prefix;
    argv.push_back(helper_program().string());
    // The leak check at the helper's end passes over what outside libraries keep (fontconfig's
    // caches), as the test programs' own does.
    const std::string lsan =
        "LSAN_OPTIONS=print_suppressions=0:suppressions=" + (testkit::source_dir() / "testkit/lsan.supp").string();
    auto child = spawn::start({.argv = argv,
                               .env = spawn::env_with(std::vector<std::string>{lsan}),
                               .input = spawn::Input::Bytes,
                               .out = spawn::Output::Capture});
    if (!child) return std::unexpected(spawn::failure_text(child.error()));
    Helper h;
    h.pid = child->pid;
    h.in = child->in;
    h.out = child->out;
    return h;
}

Helper opened(const fs::path& path) {
    auto h = start_helper();
    if (!h) {
        ADD_FAILURE() << h.error();
        return {};
    }
    Answer a = h->ask({"open", path.string()});
    // A refused open is reported but the helper is still returned, so later requests in the test
    // run without a document.
    EXPECT_EQ(a.status, 0) << path << ": " << a.body;
    return std::move(*h);
}

std::string picture_field(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::string rgba;
    for (int i = 0; i < w * h; ++i) rgba += {static_cast<char>(r), static_cast<char>(g), static_cast<char>(b), '\xff'};
    // The encoded length counts a terminating zero, which sodium writes too. One pixel is 4 bytes,
    // its base64 text 8 characters and the buffer 9, cut back to 8 below.
    std::string text(sodium_base64_encoded_len(rgba.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(rgba.data()), rgba.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    text.pop_back();  // the terminating zero
    return std::to_string(w) + "," + std::to_string(h) + "," + text;
}

// Little-endian: going from the last byte to the first, 01 02 00 00 gives 2 × 256 + 1 = 513. An
// offset too near the end makes at() throw, so a short body fails the test.
std::uint32_t u32_at(std::string_view body, std::size_t at) {
    std::uint32_t v = 0;
    for (int k = 3; k >= 0; --k) v = v << 8 | static_cast<unsigned char>(body.at(at + static_cast<std::size_t>(k)));
    return v;
}

float f32_at(std::string_view body, std::size_t at) {
    return std::bit_cast<float>(u32_at(body, at));
}

// An LF ends a line instead of separating two, so a final LF adds no empty line, while an empty
// line in the middle is kept. An empty body gives no lines.
std::vector<std::string> lines_of(std::string_view body) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < body.size()) {
        std::size_t end = body.find('\n', start);
        if (end == std::string_view::npos) end = body.size();
        lines.emplace_back(body.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// TABs separate here, so n TABs give n + 1 fields, empty ones included; an empty line is one empty
// field.
std::vector<std::string> fields_of(std::string_view line) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        std::size_t tab = line.find('\t', start);
        out.emplace_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos) return out;
        start = tab + 1;
    }
}

// The folder is held through a static pointer that isn't deleted, so the path stays valid until
// the program ends. call_once makes this usable from several threads, and later callers find the
// files ready. classic.pdf and locked.pdf are derived from pages.pdf, and damaged.pdf from
// classic.pdf, so the order matters.
fs::path documents() {
    static testkit::Temp_Dir* dir = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        dir = new testkit::Temp_Dir("pdfhelper-documents");
        const fs::path d = dir->path;
        make_pages(d / "pages.pdf");
        make_deep(d / "deep.pdf");
        must_run(
            {"python3", (testkit::source_dir() / "apps/pdfhelper/testing/make_documents.py").string(), d.string()});
        must_run({"qpdf", "--encrypt", "user", "owner", "256", "--", (d / "pages.pdf").string(),
                  (d / "locked.pdf").string()});
        must_run({"qpdf", "--object-streams=disable", (d / "pages.pdf").string(), (d / "classic.pdf").string()});
        // Bytes put in after the header move every object from where the table says.
        std::string moved = read_file(d / "classic.pdf");
        // The inserted comment is 8 bytes long, so each object after it lies 8 bytes further on
        // than the cross-reference table says.
        moved.insert(moved.find('\n') + 1, "% moved\n");
        write_file(d / "damaged.pdf", moved);
    });
    return dir->path;
}

fs::path document(std::string_view name) {
    return documents() / name;
}

std::string read_file(const fs::path& path) { return files::read_small_file(path.string(), std::size_t{1} << 30); }

void write_file(const fs::path& path, std::string_view bytes) {
    auto written = files::write_atomic(path.string(), bytes);
    EXPECT_TRUE(written) << path;
}

Rgb_Picture read_ppm(const fs::path& path) {
    const std::string bytes = read_file(path);
    std::istringstream in(bytes);
    std::string magic;
    int w = 0, h = 0, max = 0;
    in >> magic >> w >> h >> max;
    if (magic != "P6" || w <= 0 || h <= 0 || max != 255) return {};
    // Exactly one whitespace byte separates the header from the pixels. Skipping more could eat a
    // first pixel whose value happens to be a space or an LF.
    in.get();
    Rgb_Picture p{w, h, std::string(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3, '\0')};
    in.read(p.rgb.data(), static_cast<std::streamsize>(p.rgb.size()));
    return in ? p : Rgb_Picture{};
}

// The body is width, height and 4 bytes a pixel; the fourth is dropped. A body whose length
// doesn't fit its stated size gives an empty picture, which psnr scores 0.
Rgb_Picture rgb_of_render(std::string_view body) {
    if (body.size() < 8) return {};
    Rgb_Picture p{static_cast<int>(u32_at(body, 0)), static_cast<int>(u32_at(body, 4)), {}};
    const std::size_t pixels = static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height);
    if (body.size() != 8 + pixels * 4) return {};
    p.rgb.reserve(pixels * 3);
    for (std::size_t i = 0; i < pixels; ++i) p.rgb.append(body.substr(8 + 4 * i, 3));
    return p;
}

// Higher is closer. Pictures that are empty or differ in size score 0, so a "greater than" check
// fails on them, and identical ones get 99 in place of a division by zero. If every byte is off by
// 16, the mean square is 256 and the result about 24 dB.
double psnr(const Rgb_Picture& a, const Rgb_Picture& b) {
    if (a.width != b.width || a.height != b.height || a.rgb.size() != b.rgb.size() || a.rgb.empty()) return 0;
    double sum = 0;
    for (std::size_t i = 0; i < a.rgb.size(); ++i) {
        const double d = static_cast<unsigned char>(a.rgb[i]) - static_cast<unsigned char>(b.rgb[i]);
        sum += d * d;
    }
    const double mse = sum / static_cast<double>(a.rgb.size());
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace pdfhelper::test
