// Test support: the built helper driven over pipes as the document viewer drives it, and
// the documents the tests read, made at test time (cairo pages, the python3 script's forms,
// marks and odd pages, and qpdf's encrypted and re-written copies).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pdfhelper::test {

struct Answer {
    int status = -1;  // -1: no answer (the helper ended or hung)
    std::string body;
};

struct Helper {
    pid_t pid = -1;
    int in = -1, out = -1;
    Helper() = default;
    Helper(Helper&& other) noexcept;
    Helper& operator=(Helper&& other) noexcept;
    ~Helper();

    // The fields escaped and joined with TABs, sent as one line.
    Answer ask(const std::vector<std::string>& fields);
    // A line sent as it stands (an LF is added).
    Answer ask_raw(std::string_view line);
    // Closes its input and waits for the end; the exit status, or -1.
    int finish();
};

std::filesystem::path helper_program();
// A helper that has opened `path` (the test fails when it cannot).
Helper opened(const std::filesystem::path& path);
// The helper, or a program in front of it (bwrap …) with the helper's path last.
std::expected<Helper, std::string> start_helper(const std::vector<std::string>& prefix = {});

// Numbers in an answer body.
std::uint32_t u32_at(std::string_view body, std::size_t at);
float f32_at(std::string_view body, std::size_t at);
std::vector<std::string> lines_of(std::string_view body);
std::vector<std::string> fields_of(std::string_view line);

// The test documents, made once per test program in a folder of their own:
//   pages.pdf     three cairo pages (400×300 with text, shapes and links; 300×500 with text;
//                 an empty 200×300), a title with a TAB and an LF, an author, an outline
//                 and a named destination
//   deep.pdf      one page with an outline twenty levels deep
//   locked.pdf    pages.pdf encrypted by qpdf (user "user", owner "owner")
//   classic.pdf   pages.pdf re-written by qpdf with cross-reference tables and no object streams
//   damaged.pdf   classic.pdf with a line put in after its header: every offset is wrong
//   forms.pdf, marks.pdf, geometry.pdf  from make_documents.py
std::filesystem::path documents();
std::filesystem::path document(std::string_view name);

// A "picture" field: w × h pixels of one opaque colour.
std::string picture_field(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b);

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view bytes);

// A PPM (P6) picture's size and RGB bytes; width 0 when it does not read.
struct Rgb_Picture {
    int width = 0, height = 0;
    std::string rgb;
};
Rgb_Picture read_ppm(const std::filesystem::path& path);
// A "render" answer body as an RGB picture.
Rgb_Picture rgb_of_render(std::string_view body);
double psnr(const Rgb_Picture& a, const Rgb_Picture& b);

}  // namespace pdfhelper::test
