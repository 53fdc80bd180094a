/*
 * Writes two kinds of test book to a path the caller gives, and reports back in a string that is
 * empty on success and otherwise says what failed. The audiobook maker saves its chapter list to a
 * side file and passes ffmpeg arguments on to make_song. The e-book maker runs an inline python
 * script through testkit::run. The two share no state and can be called in either order.
 */
#include "apps/veska_books/testing/books.hpp"

#include <format>
#include <fstream>

#include "apps/avprobe/testing/media.hpp"
#include "testkit/testkit.hpp"

namespace veska_books::testing {

std::string make_m4b(const std::string& path, const std::string& title, const std::string& author, double seconds,
                     const std::vector<Chapter_Mark>& chapters, const std::string& cover) {
    std::string meta = ";FFMETADATA1\n";
    for (std::size_t i = 0; i < chapters.size(); ++i) {
        // A chapter ends where the next one starts, and the last ends at `seconds`, so the marks
        // have to come in ascending order. Starts of 0 and 4 in a book of 10 seconds give 0 to
        // 4000 and 4000 to 10000.
        const double end = i + 1 < chapters.size() ? chapters[i + 1].start : seconds;
        meta += std::format("[CHAPTER]\nTIMEBASE=1/1000\nSTART={}\nEND={}\ntitle={}\n",
                            static_cast<long long>(chapters[i].start * 1000), static_cast<long long>(end * 1000),
                            chapters[i].title);
    }
    const std::string meta_path = path + ".chapters.txt";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before ffmpeg opens it.
    std::ofstream(meta_path) << meta;
    std::vector<std::string> inputs = {"-i", meta_path};
    // The numbers are input positions: the audio is 0, the chapter file 1 and the cover, if there
    // is one, 2. Adding an input ahead of these would shift them all.
    std::vector<std::string> extra = {"-map", "0:a", "-map_chapters", "1"};
    if (!cover.empty()) {
        inputs.insert(inputs.end(), {"-i", cover});
        // With an explicit -map ffmpeg no longer picks streams itself, so the picture needs its
        // own. It is copied without re-encoding and marked as attached art rather than a video
        // track.
        extra.insert(extra.end(), {"-map", "2:v", "-c:v", "copy", "-disposition:v", "attached_pic"});
    }
    extra.insert(extra.end(), {"-c:a", "aac", "-movflags", "+faststart", "-f", "mp4"});
    return avprobe::testing::make_song(path, {{"title", title}, {"artist", author}}, seconds, inputs, extra);
}

std::string make_one_paragraph_epub(const std::string& path, const std::string& kind) {
    // The body is 52,428,800 bytes of "w" for "word", and for any other kind 4,194,304 copies of
    // "word ", which is 20,971,520 bytes. The mimetype entry goes first and uncompressed, as the
    // EPUB container format requires.
    static const char* const script = R"(import sys, zipfile
body = b"w" * (50 << 20) if sys.argv[2] == "word" else b"word " * (4 << 20)
opf = ('<?xml version="1.0"?><package xmlns="http://www.idpf.org/2007/opf" version="3.0" unique-identifier="u">'
       '<metadata xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title>Long</dc:title><dc:identifier id="u">l'
       '</dc:identifier></metadata><manifest>'
       + "".join('<item id="%s" href="%s.xhtml" media-type="application/xhtml+xml"/>' % (n, n) for n in "abc")
       + '</manifest><spine><itemref idref="a"/><itemref idref="b"/><itemref idref="c"/></spine></package>')
container = ('<?xml version="1.0"?><container xmlns="urn:oasis:names:tc:opendocument:xmlns:container" version="1.0">'
             '<rootfiles><rootfile full-path="book.opf" media-type="application/oebps-package+xml"/>'
             '</rootfiles></container>')
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
    z.writestr("mimetype", "application/epub+zip", zipfile.ZIP_STORED)
    z.writestr("META-INF/container.xml", container)
    z.writestr("book.opf", opf)
    z.writestr("a.xhtml", "<html><body><h1>Chapter 1</h1><p>Before the long one.</p></body></html>")
    z.writestr("b.xhtml", b"<html><body><p>" + body + b"</p></body></html>")
    z.writestr("c.xhtml", "<html><body><h1>Chapter 3</h1><p>After it.</p></body></html>")
)";
    const testkit::Run_Result made = testkit::run({"python3", "-c", script, path, kind});
    // A failed run that printed nothing still has to return some text, because an empty string
    // would read as success.
    return made.status == 0 ? std::string() : made.output.empty() ? "python3 failed" : made.output;
}

}  // namespace veska_books::testing
