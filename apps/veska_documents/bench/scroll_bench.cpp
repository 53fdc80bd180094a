// The viewer's page pictures beside poppler-utils and mupdf on the same 500 pages: time to
// the first page and pages per second while scrolling through all of them, at scale 1 and
// 2, with one and with two page drawers; then what the pipe, the copy into an image and
// the upload to the GPU cost a page. Prints each side's figures and their ratios. Not run
// in CI: ./dev bench documents
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "apps/veska_documents/doc/doc.hpp"
#include "gpu/renderer.hpp"
#include "testkit/testkit.hpp"

using namespace veska_documents;
namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

namespace {

// Writes one synthetic PDF into a temporary folder, then times three things on it at each scale:
// the viewer's helper route, the outside programs, and the separate steps a finished picture
// passes through. The timing functions return wall seconds, or -1 when they could not run, and
// `line` turns a negative time into a note. The scroll with two drawers has to come before the
// other scroll figures are printed, because its page rate is the divisor of their ratios.
// `page_count` sets both the document's length and the loops over it, so the rates stay comparable
// when it is changed.
constexpr int page_count = 500;
constexpr int in_flight = 3;  // renders the viewer keeps asked for at once

double seconds_since(clock_type::time_point t0) {
    return std::chrono::duration<double>(clock_type::now() - t0).count();
}

// A hand-written PDF: A4 pages of Helvetica text lines, one content stream a page.
void make_document(const fs::path& path) {
    std::string out = "%PDF-1.4\n";
    std::vector<std::size_t> at;
    // Object numbers follow from the order of the calls: the offset is stored first, so the first
    // call writes object 1. The references below rely on this: catalog 1, page tree 2, font 3,
    // then page `p` at 4 + 2p and its content at 5 + 2p, so page 0 is 4 and 5 and page 499 is 1002
    // and 1003. An object added in between shifts every later number.
    auto object = [&](const std::string& body) {
        at.push_back(out.size());
        out += std::to_string(at.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    object("<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (int p = 0; p < page_count; ++p) kids += std::to_string(4 + 2 * p) + " 0 R ";
    object("<< /Type /Pages /Count " + std::to_string(page_count) + " /Kids [" + kids + "] >>");
    object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (int p = 0; p < page_count; ++p) {
        object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> "
               "/Contents " + std::to_string(5 + 2 * p) + " 0 R >>");
        // The first baseline is at 790 and each `T*` moves down 14, so the fiftieth line sits at
        // 790 - 49 * 14 = 104, still on the page. The text stands in a PDF string in parentheses,
        // so an unbalanced parenthesis or a backslash in it would need escaping.
        std::string s = "BT /F1 11 Tf 14 TL 50 790 Td\n";
        for (int line = 0; line < 50; ++line)
            s += "(Page " + std::to_string(p + 1) + ", line " + std::to_string(line + 1) +
                 ": the quick brown fox jumps over the lazy dog, again and again.) Tj T*\n";
        s += "ET";
        // The length counts the content alone; the line break before `endstream` is not part of
        // it.
        object("<< /Length " + std::to_string(s.size()) + " >>\nstream\n" + s + "\nendstream");
    }
    // Taken before the table is appended, since `startxref` must give the offset of the word
    // `xref` itself.
    const std::size_t xref = out.size();
    // One more than the objects written, because entry 0 heads the list of free objects: 1003
    // objects make a table of 1004.
    out += "xref\n0 " + std::to_string(at.size() + 1) + "\n0000000000 65535 f \n";
    char entry[24];
    for (std::size_t o : at) {
        // A cross-reference entry must be exactly 20 bytes, as readers find entries by
        // multiplication: ten digits, a space, five digits, a space, `n`, a space and the line
        // break. With the terminating zero that is 21, which fits in `entry`.
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", o);
        out += entry;
    }
    out += "trailer\n<< /Size " + std::to_string(at.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    // The temporary stream is closed at the end of this statement, so the data has left its buffer
    // before a helper opens the file.
    std::ofstream(path, std::ios::binary) << out;
}

// Fractions are cut off: scale 1 gives 595 x 842 and scale 2 gives 1190 x 1684. The request and
// the check in `picture_of` both take their size from here, so they agree.
std::array<int, 2> size_at(float scale) { return {int(595 * scale), int(842 * scale)}; }

std::vector<std::string> render_request(int page, float scale) {
    const auto [w, h] = size_at(scale);
    char sc[32];
    std::snprintf(sc, sizeof sc, "%.4f", double(scale));
    return {"render", std::to_string(page), sc, "0", "0", std::to_string(w), std::to_string(h)};
}

// The document opened in its main helper, with `drawers` page drawers (opened on first use).
Doc_Ref opened(const fs::path& file, int drawers) {
    auto d = std::make_shared<Doc>();
    d->path = file;
    d->helper = helper_start(file, {});
    if (!d->helper) return nullptr;
    Answer a = helper_ask(d->helper, {"open", file.string()});
    if (a.status != 0) return nullptr;
    d->pages = parse_open(a.body.text()).pages;
    // These helpers are started but not sent `open` here. `i` indexes the document's own drawers,
    // so `drawers` must not exceed their number; main asks for two at most.
    for (int i = 0; i < drawers; ++i) d->drawers[std::size_t(i)] = {.h = helper_start(file, {}), .path = file};
    return d;
}

// Start, open, the first page's picture: what the viewer waits for.
double first_page(const fs::path& file, float scale) {
    // The clock starts before the helper does, so starting the process and opening the document
    // both count, as they do for the outside programs.
    const auto t0 = clock_type::now();
    Helper_Ref h = helper_start(file, {});
    if (!h || helper_ask(h, {"open", file.string()}).status != 0) return -1;
    const auto [w, hgt] = size_at(scale);
    Answer a = helper_ask(h.get(), render_request(0, scale));
    if (a.status != 0 || !picture_of(a.body.bytes(), w, hgt)) return -1;
    return seconds_since(t0);
}

// Every page's picture, `in_flight` asked at once as the viewer does, spread over the drawers.
double scroll(const fs::path& file, float scale, int drawers) {
    // Opening happens before the clock starts, so the scroll time leaves out starting the helpers
    // and opening the document in the main one.
    Doc_Ref d = opened(file, drawers);
    if (!d) return -1;
    const auto [w, h] = size_at(scale);
    // Shared by the threads: `next++` hands each page to exactly one of them, and a thread ends
    // when it draws a number of 500 or more. One failed page in `bad` makes the whole run -1, so
    // pages that were skipped can't pass for speed.
    std::atomic<int> next{0}, bad{0};
    const auto t0 = clock_type::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < in_flight; ++t)
        threads.emplace_back([&] {
            for (int p; (p = next++) < page_count;) {
                // `p & 1` alternates between neighbouring pages, 0 for page 0 and 1 for page 1,
                // and is passed the same way whatever the number of drawers.
                Answer a = page_render(*d, p, 0, 0, w, h, false, p & 1, scale);
                if (a.status != 0 || !picture_of(a.body.bytes(), w, h)) ++bad;
            }
        });
    for (auto& t : threads) t.join();
    const double took = seconds_since(t0);
    // Only after the join, because the threads use `*d` through a reference, and after `took` is
    // read, so retiring isn't timed.
    doc_retire(d);
    return bad ? -1 : took;
}

// A process a page, one after the other, over every page: the outside renderers' way.
// "N" in `argv` stands for the page's number.
double peer_pages(const std::vector<std::string>& argv, bool first_only) {
    const auto t0 = clock_type::now();
    for (int p = 1; p <= (first_only ? 1 : page_count); ++p) {
        // A fresh copy for each page, since replacing "N" in `argv` itself would leave nothing to
        // replace on the next one. Only an argument that is exactly "N" changes, so a path
        // containing the letter is left alone. Pages count from 1 here, from 0 in the helper's
        // requests.
        std::vector<std::string> page_argv = argv;
        for (std::string& a : page_argv)
            if (a == "N") a = std::to_string(p);
        if (testkit::run(page_argv).status != 0) return -1;
    }
    return seconds_since(t0);
}

// Bytes of one picture answer through a pipe, writer and reader on two threads.
double pipe_cost(std::size_t bytes, int rounds) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    // Both buffers are filled before the clock starts, so the first touch of their memory isn't
    // counted.
    std::vector<std::uint8_t> out(bytes, 0x7f), in(bytes);
    const auto t0 = clock_type::now();
    // The writer needs its own thread: a picture of about 2 MB is far more than a pipe holds by
    // default, so a single thread would block in `write` with nobody reading.
    std::thread writer([&] {
        for (int r = 0; r < rounds; ++r)
            for (std::size_t done = 0; done < bytes;) {
                // A pipe may take only part of what is offered, so the loop goes on from `done`
                // until the whole picture is through.
                const ssize_t n = write(fds[1], out.data() + done, bytes - done);
                if (n <= 0) return;
                done += std::size_t(n);
            }
    });
    for (int r = 0; r < rounds; ++r)
        for (std::size_t done = 0; done < bytes;) {
            const ssize_t n = read(fds[0], in.data() + done, bytes - done);
            if (n <= 0) break;
            done += std::size_t(n);
        }
    writer.join();
    close(fds[0]), close(fds[1]);
    return seconds_since(t0) / rounds;
}

// The answer body made an image, as the page job does.
double copy_cost(int w, int h, int rounds) {
    std::vector<std::uint8_t> body(8 + std::size_t(w) * std::size_t(h) * 4, 0xee);
    // The answer's header is width then height, four bytes each with the lowest first, followed by
    // four bytes a pixel. 595 is 0x0253, so its bytes are 0x53, 0x02, 0, 0.
    for (int i = 0; i < 4; ++i) body[std::size_t(i)] = std::uint8_t(w >> (8 * i)), body[std::size_t(4 + i)] = std::uint8_t(h >> (8 * i));
    const auto t0 = clock_type::now();
    for (int r = 0; r < rounds; ++r)
        if (!picture_of(body, w, h)) return -1;
    return seconds_since(t0) / rounds;
}

// A new picture page, its pixels uploaded and drawn once, less a frame that draws nothing new.
double upload_cost(int w, int h, int rounds) {
    gpu::Renderer r;
    if (!gpu::init(r, {})) return -1;
    auto t = gpu::target_add_offscreen(r, {1000, 760}, false);
    if (!t) {
        gpu::destroy(r);
        return -1;
    }
    const std::vector<std::uint8_t> pixels(std::size_t(w) * std::size_t(h) * 4, 0xee);
    // One frame before the clock starts keeps the first frame's own costs out of the baseline.
    gpu::render(r, *t, {}, {1, 1, 1, 1}, {});
    auto t0 = clock_type::now();
    for (int i = 0; i < rounds; ++i) {
        // Both loops render and read the target back, so those shared costs drop out when `empty`
        // is subtracted from `with`.
        gpu::render(r, *t, {}, {1, 1, 1, 1}, {});
        (void)gpu::target_read(r, *t);
    }
    const double empty = seconds_since(t0) / rounds;
    t0 = clock_type::now();
    for (int i = 0; i < rounds; ++i) {
        gpu::Page page = gpu::picture_create(r, {std::uint32_t(w), std::uint32_t(h)});
        gpu::atlas_upload(r, page, 0, 0, std::uint32_t(w), std::uint32_t(h), pixels);
        // The picture is stretched over the whole 1000 x 760 target whatever its own size, so the
        // area drawn is the same at both scales.
        const gpu::Cmd draw = gpu::Image{.rect = {0, 0, 1000, 760}, .uv = {0, 0, 1, 1}, .page = page};
        gpu::render(r, *t, std::span(&draw, 1), {1, 1, 1, 1}, {});
        (void)gpu::target_read(r, *t);
        gpu::atlas_destroy(r, page);
    }
    const double with = seconds_since(t0) / rounds;
    gpu::destroy(r);
    return with - empty;
}

// `ours_rate` of 0 leaves the ratio out, which is also what happens when the run with two drawers
// failed. With 500 pages in 2.5 s the rate is 200 pages/s, and against an `ours_rate` of 100 the
// ratio is 2.00.
void line(const char* what, double seconds, double ours_rate = 0) {
    if (seconds < 0) {
        std::printf("  %-62s   (could not run)\n", what);
        return;
    }
    if (ours_rate > 0)
        std::printf("  %-62s %8.3f s  %7.1f pages/s  ratio %5.2f\n", what, seconds, page_count / seconds,
                    (page_count / seconds) / ours_rate);
    else
        std::printf("  %-62s %8.3f s  %7.1f pages/s\n", what, seconds, page_count / seconds);
}

}  // namespace

int main(int argc, char** argv) {
    // Asked only for its benchmarks' names (./dev bench looks through every program so).
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]).starts_with("--benchmark_list_tests")) return std::puts("documents"), 0;
    // The helper of this build, beside the benchmark's tree.
    const fs::path helper = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin" / "tanvo-pdf-helper";
    // Set before the first `helper_start`, so that the helpers started below can be found through
    // it.
    setenv("TANVO_PDF_HELPER", helper.c_str(), 1);
    testkit::Temp_Dir dir("documents-bench");
    const fs::path doc = dir.path / "bench.pdf";
    make_document(doc);
    const bool mutool = testkit::run({"sh", "-c", "command -v mutool"}).status == 0;
    std::printf("document: %d A4 pages of Helvetica text; %d renders in flight; the helper %s\n\n", page_count,
                in_flight, helper_memory_limited() ? "with its memory limit" : "without a memory limit");

    for (float scale : {1.0f, 2.0f}) {
        // A PDF unit is 1/72 inch, so 72 dpi is one pixel a unit, the same as scale 1, and scale 2
        // is 144 dpi.
        const std::string dpi = std::to_string(int(72 * scale));
        const auto [w, h] = size_at(scale);
        const fs::path out = dir.path / "out";
        // With `-singlefile` no page number is added to the output name, so each process
        // overwrites the same file instead of leaving 500 pictures behind.
        const std::vector<std::string> poppler{"pdftoppm", "-r", dpi, "-f", "N", "-l", "N", "-singlefile", doc.string(),
                                               out.string()};
        const std::vector<std::string> mupdf{"mutool", "draw", "-q", "-r", dpi, "-o", out.string() + ".ppm",
                                             doc.string(), "N"};
        std::printf("scale %g (%d dpi, %d x %d pixels a page)\n", double(scale), int(72 * scale), w, h);

        const double ours_first = first_page(doc, scale);
        const double poppler_first = peer_pages(poppler, true);
        const double mupdf_first = mutool ? peer_pages(mupdf, true) : -1;
        std::printf(" time to the first page (ratio: their time over the viewer's)\n");
        std::printf("  %-62s %8.3f s\n", "viewer: helper started, document opened, page 1 read", ours_first);
        std::printf("  %-62s %8.3f s  ratio %5.2f\n", "pdftoppm -f 1 -l 1: a process, opens, writes PPM", poppler_first,
                    poppler_first / ours_first);
        if (mutool)
            std::printf("  %-62s %8.3f s  ratio %5.2f\n", "mutool draw ... 1: a process, opens, writes PPM",
                        mupdf_first, mupdf_first / ours_first);
        else
            std::printf("  %-62s   (mutool not installed)\n", "mutool draw");

        std::printf(" scrolling all %d pages (ratio: their pages/s over the viewer's with two drawers)\n", page_count);
        const double two = scroll(doc, scale, 2);
        const double one = scroll(doc, scale, 1);
        const double none = scroll(doc, scale, 0);
        const double rate = two > 0 ? page_count / two : 0;
        line("viewer, two drawers (the main helper idle)", two);
        line("viewer, one drawer", one, rate);
        line("viewer, no drawer (all on the main helper)", none, rate);
        line("pdftoppm -f N -l N, a process a page", peer_pages(poppler, false), rate);
        if (mutool) line("mutool draw ... N, a process a page", peer_pages(mupdf, false), rate);

        // The pixels and the 8-byte header: 2,003,968 bytes at scale 1, printed as 1.9 MiB, and
        // four times the pixels at scale 2.
        const std::size_t bytes = 8 + std::size_t(w) * std::size_t(h) * 4;
        const double pipe = pipe_cost(bytes, 40), copy = copy_cost(w, h, 40), upload = upload_cost(w, h, 20);
        std::printf(" a page's costs besides drawing it (%.1f MiB a picture)\n", double(bytes) / (1 << 20));
        std::printf("  %-62s %8.3f ms\n", "the pipe: the answer from helper to viewer", pipe * 1e3);
        std::printf("  %-62s %8.3f ms\n", "the copy: the answer made an image", copy * 1e3);
        if (upload >= 0)
            std::printf("  %-62s %8.3f ms\n", "the upload: a GPU picture made, filled and drawn once", upload * 1e3);
        else
            std::printf("  %-62s   (no Vulkan device)\n", "the upload");
        // Elapsed time divided by pages. Three renders overlap, so a single page takes longer from
        // request to answer than this figure.
        if (two > 0) std::printf("  %-62s %8.3f ms\n", "a whole page in the viewer (two drawers, wall time)", two / page_count * 1e3);
        std::printf("\n");
    }
    return 0;
}
