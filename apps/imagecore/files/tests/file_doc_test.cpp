// File documents: opening pictures, OpenRaster documents written and read back (by us and
// as other programs see them), hostile archives, the opening child's stream, and the way
// between file documents and live ones.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <zlib.h>

#include "apps/imagecore/files/file_doc.hpp"
#include "apps/imagecore/testing/doc_fixture.hpp"
#include "testkit/fuzz.hpp"
#include "testkit/testkit.hpp"
#include "veska/xml/xml.hpp"

#include <lcms2.h>

namespace file_doc_test {

using namespace imagecore;
using gpu::Canvas_Format;

namespace {

void save(const std::filesystem::path& p, std::span<const std::uint8_t> b) {
    // The stream is a temporary, so the file is flushed and closed at the end of this statement
    // and a test can open it on the next line.
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Random pixels of a format; floats of RGBA32F stay within 0..1 and keep every bit.
Bytes noise(std::mt19937& rng, std::size_t bytes, Canvas_Format f) {
    Bytes b(bytes);
    if (f == Canvas_Format::RGBA32F) {
        // Random bytes read as floats could be NaN or far out of range, so real numbers are drawn
        // and their bits copied in.
        std::uniform_real_distribution<float> u(0, 1);
        for (std::size_t i = 0; i < bytes; i += 4) {
            const float v = u(rng);
            std::memcpy(&b[i], &v, 4);
        }
        return b;
    }
    for (auto& v : b) v = std::uint8_t(rng());
    return b;
}

// Mask pixels take four bytes in every document format: three equal colour bytes and full alpha.
Bytes mask_noise(std::mt19937& rng, std::size_t area) {
    Bytes m(area * 4);
    for (std::size_t p = 0; p < area; ++p) {
        m[p * 4] = m[p * 4 + 1] = m[p * 4 + 2] = std::uint8_t(rng());
        m[p * 4 + 3] = 255;
    }
    return m;
}

// Bottom first: a background, a masked layer clipped to it, a locked multiply layer, and
// a group (isolated, masked) holding a hidden layer and a pass-through group with one layer.
File_Doc sample_doc(Canvas_Format format, std::int64_t w = 7, std::int64_t h = 5) {
    // The seed depends on the format alone, so each format has its own noise and a failure repeats
    // exactly.
    std::mt19937 rng(std::uint32_t(format) * 7 + 1);
    File_Doc d;
    d.size = {w, h};
    d.format = format;
    d.space = gpu::Color_Space::Display_P3;
    const std::size_t area = std::size_t(w * h), bytes = area * pixel_bytes(format);
    // The layers draw from one generator in turn, so adding or moving a call changes the pixels of
    // the layers after it.
    auto pixels = [&](std::string name, std::int64_t parent) {
        File_Layer l;
        l.props.name = std::move(name);
        l.parent = parent;
        l.pixels = noise(rng, bytes, format);
        return l;
    };
    d.layers.push_back(pixels("Background", -1));                    // 0
    // The name holds the characters that XML must escape, both kinds of quote among them.
    d.layers.push_back(pixels("A & <b> \"q\" 'x'", -1));             // 1
    d.layers.back().props.clip = true;
    d.layers.back().mask = mask_noise(rng, area);
    // The mask is present but turned off; writers must keep its pixels all the same.
    d.layers.back().props.mask_on = false;
    // Leading, doubled and trailing blanks and a line break would be lost or changed if a writer
    // put them into an attribute as they are.
    d.layers.push_back(pixels("  two  blanks\nand a line ", -1));    // 2
    d.layers.back().props.locked = true;
    d.layers.back().props.mode = gpu::Blend_Mode::Multiply;
    d.layers.back().props.opacity = 0.25f;
    // Parent 4 is the index of a group pushed after this layer: members come before their group,
    // so parents point forward.
    d.layers.push_back(pixels("inner", 4));                          // 3
    File_Layer pass;                                                 // 4
    pass.kind = Layer_Kind::Group;
    pass.props.name = "pass";
    pass.props.pass_through = true;
    // The group at 6 holds this one, which makes two levels of nesting.
    pass.parent = 6;
    d.layers.push_back(std::move(pass));
    d.layers.push_back(pixels("hidden", 6));                         // 5
    d.layers.back().props.visible = false;
    // A hidden layer still has a mode of its own, which must survive although nothing of the layer
    // is seen.
    d.layers.back().props.mode = gpu::Blend_Mode::Luminosity;
    File_Layer group;                                                // 6
    group.kind = Layer_Kind::Group;
    group.props.name = "group";
    group.props.opacity = 0.5f;
    group.props.mode = gpu::Blend_Mode::Screen;
    group.mask = mask_noise(rng, area);
    d.layers.push_back(std::move(group));
    File_Layer adjust;                                               // 7
    adjust.kind = Layer_Kind::Adjustment;
    adjust.props.name = "levels";
    adjust.props.adjust = adjust_start(Adjust_Kind::Levels);
    // Negative, very small and large values show whether the numbers are kept exactly, since
    // expect_same compares the adjustment settings with no tolerance.
    adjust.props.adjust.levels[2] = {0.5f, -2, 1e-3f, 0, 7};
    // Settings besides the levels are changed as well, so a writer that kept the levels alone
    // would be caught.
    adjust.props.adjust.curve_n[3] = 5;
    adjust.props.adjust.monochrome = true;
    d.layers.push_back(std::move(adjust));
    d.active = 5;
    // Checked here so that a mistake in the sample itself shows up as such and not as a failure of
    // the reader or writer under test.
    EXPECT_TRUE(file_doc_valid(d));
    // The composite is noise and no flattening of the layers, so it can't be used to check
    // blending. expect_same doesn't look at it.
    d.composite = noise(rng, bytes, format);
    return d;
}

// What a file keeps of a document: RGBA16 of other formats for 8 bits, everything else exact.
void expect_same(const File_Doc& a, const File_Doc& b) {
    ASSERT_EQ(a.size, b.size);
    EXPECT_EQ(a.format, b.format);
    EXPECT_EQ(a.space, b.space);
    EXPECT_EQ(a.active, b.active);
    // Must be an ASSERT, because the loop indexes both lists by the first one's length. It leaves
    // this helper only; the calling test goes on.
    ASSERT_EQ(a.layers.size(), b.layers.size());
    for (std::size_t i = 0; i < a.layers.size(); ++i) {
        SCOPED_TRACE(i);
        const File_Layer &x = a.layers[i], &y = b.layers[i];
        EXPECT_EQ(x.kind, y.kind);
        EXPECT_EQ(x.parent, y.parent);
        EXPECT_EQ(x.props.name, y.props.name);
        EXPECT_EQ(x.props.visible, y.props.visible);
        EXPECT_EQ(x.props.locked, y.props.locked);
        EXPECT_EQ(x.props.clip, y.props.clip);
        EXPECT_EQ(x.props.mask_on, y.props.mask_on);
        EXPECT_EQ(x.props.mode, y.props.mode);
        EXPECT_EQ(x.props.pass_through, y.props.pass_through);
        // The OpenRaster file holds opacity with four decimals, as in 0.5000, so rounding can move
        // it by up to 0.00005.
        EXPECT_NEAR(x.props.opacity, y.props.opacity, 1e-4);
        EXPECT_EQ(x.props.adjust, y.props.adjust);
        // Compared inside EXPECT_TRUE so that a mismatch doesn't print two whole pixel buffers.
        EXPECT_TRUE(x.pixels == y.pixels);
        EXPECT_TRUE(x.mask == y.mask);
    }
}

std::string text_of(const testkit::Run_Result& r) { return r.output; }

// A picture with a text layer and a shape layer over its background.
File_Doc vector_doc() {
    File_Doc d;
    d.size = {4, 3};
    d.active = 1;
    // All layers share the same flat bytes: these tests are about the properties, and nothing
    // draws the text or the arrow.
    const Bytes px(4 * 3 * 4, 9);
    d.layers.push_back({.props = {.name = "Background"}, .pixels = px});
    File_Layer text{.kind = Layer_Kind::Text, .props = {.name = "Title"}, .pixels = px};
    Text_Props& t = text.props.text;
    // Letters outside ASCII and a line break have to survive both an XML attribute and the
    // stream's fixed block of bytes.
    text_set(t, "Gr\u00fc\u00dfe\nzwei Zeilen");
    family_set(t, "Noto Sans");
    // The italic flag, the alignment of 2 and the negative tracking make a field that is dropped
    // or read from the wrong place likely to show.
    t.size = 36, t.weight = 700, t.italic = true, t.align = 2, t.line = 1.25f, t.tracking = -0.5f;
    t.colour = {0.1f, 0.2f, 0.3f, 0.9f}, t.at = {-3.5f, 12}, t.width = 200;
    d.layers.push_back(std::move(text));
    File_Layer shape{.kind = Layer_Kind::Shape, .props = {.name = "Arrow"}, .pixels = px};
    // Point b lies far outside the 4 × 3 canvas and has a negative coordinate; that is valid and
    // must not be clipped to the document.
    shape.props.shape = {.kind = Shape_Kind::Arrow, .a = {1, 2}, .b = {-30, 40.5f}, .radius = 3, .fill_on = true,
                         .fill = {1, 0, 0, 0.5f}, .stroke_on = true, .stroke = {0, 0, 1, 1}, .stroke_w = 2.5f};
    d.layers.push_back(std::move(shape));
    d.composite = px;
    return d;
}

// The archive goes through a file and open_here instead of straight to ora_read, so recognising
// the file as OpenRaster is tested along with the reading.
TEST(Ora, WrittenDocumentsReadBackTheSameAtEveryDepth) {
    testkit::Temp_Dir dir;
    for (Canvas_Format f : {Canvas_Format::RGBA8, Canvas_Format::RGBA16, Canvas_Format::RGBA32F}) {
        SCOPED_TRACE(int(f));
        File_Doc doc = sample_doc(f);
        auto archive = ora_write(doc);
        ASSERT_TRUE(archive);
        const auto path = dir.path / ("doc" + std::to_string(int(f)) + ".ora");
        save(path, *archive);
        File_Doc back;
        ASSERT_EQ(open_here(path, &back), Open_Error::None);
        doc.composite.clear();
        // The group kept its pass-through mode as Normal in the file: a pass-through group's
        // mode is not read back, so compare with what the file can hold.
        expect_same(doc, back);
    }
}

// Checks the archive with tools that share no code with the program, so a mistake made alike in
// our writer and our reader would still show. It needs unzip and pngcheck on the machine.
TEST(Ora, OtherProgramsSeeAPlainArchiveAndStack) {
    testkit::Temp_Dir dir;
    File_Doc doc = sample_doc(Canvas_Format::RGBA16);
    auto archive = ora_write(doc);
    ASSERT_TRUE(archive);
    const auto path = dir.path / "doc.ora";
    save(path, *archive);
    auto test = testkit::run({"unzip", "-t", path.string()});
    EXPECT_EQ(test.status, 0) << test.output;
    // "mimetype" first, stored, its content at offset 38 where readers sniff it.
    ASSERT_GT(archive->size(), 54u);
    // A zip local header is 30 bytes long and the entry's name follows it. Eight letters of name
    // put the content at 38, and its 16 characters end at 54, the size asserted above.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(archive->data()) + 30, 8), "mimetype");
    // Byte 8 is the low byte of the compression method in the first local header; 0 means stored.
    EXPECT_EQ((*archive)[8], 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(archive->data()) + 38, 16), "image/openraster");
    auto listing = testkit::run({"unzip", "-Z1", path.string()});
    // Entry numbers are layer indices, so there are gaps: the pass-through group 4 and the
    // adjustment 7 have no picture, and group 6 has just its mask. The mask of layer 1 is listed
    // although it is turned off.
    EXPECT_EQ(listing.output,
              "mimetype\ndata/layer0.png\ndata/layer1.png\ndata/layer1-mask.png\ndata/layer2.png\ndata/layer3.png\n"
              "data/layer5.png\ndata/layer6-mask.png\nstack.xml\nmergedimage.png\nThumbnails/thumbnail.png\n");
    auto stack = testkit::run({"unzip", "-p", path.string(), "stack.xml"});
    const std::string& x = stack.output;
    EXPECT_TRUE(x.starts_with("<?xml version='1.0' encoding='UTF-8'?>\n<image version=\"0.0.6\" w=\"7\" h=\"5\""))
        << x;
    // The file lists the topmost layer first, the reverse of the document, so the adjustment at
    // index 7 opens the stack.
    EXPECT_NE(x.find(" <stack>\n  <layer name=\"levels\" opacity=\"1.0000\" visibility=\"visible\" "
                     "composite-op=\"svg:src-over\" x=\"0\" y=\"0\" tanvo:adjust="),
              std::string::npos)
        << x;
    // A group that blends on its own is written as isolated; the pass-through group checked next
    // gets the value auto instead.
    EXPECT_NE(x.find("  <stack name=\"group\" opacity=\"0.5000\" visibility=\"visible\" composite-op=\"svg:screen\" "
                     "isolation=\"isolate\" tanvo:mask=\"data/layer6-mask.png\">\n"),
              std::string::npos)
        << x;
    EXPECT_NE(x.find("   <stack name=\"pass\" opacity=\"1.0000\" visibility=\"visible\" composite-op=\"svg:src-over\" "
                     "isolation=\"auto\">\n    <layer name=\"inner\""),
              std::string::npos)
        << x;
    // Blanks at the ends and in runs become character references, and so does the line break,
    // which an XML reader would otherwise turn into a blank. Single blanks between words stay
    // plain.
    EXPECT_NE(x.find("name=\"&#32;&#32;two&#32;&#32;blanks&#10;and a line&#32;\""), std::string::npos) << x;
    // The lowest layer comes last, and the whole tail is compared so that nothing may follow the
    // closing tags.
    EXPECT_TRUE(x.ends_with("  <layer name=\"Background\" opacity=\"1.0000\" visibility=\"visible\" "
                            "composite-op=\"svg:src-over\" src=\"data/layer0.png\" x=\"0\" y=\"0\"/>\n </stack>\n"
                            "</image>\n"))
        << x;
    // The flattened picture and a thumbnail that is never enlarged.
    for (const char* entry : {"mergedimage.png", "Thumbnails/thumbnail.png"}) {
        const auto png = dir.path / "out.png";
        // pngcheck parses the extracted file and its status becomes that of the shell command, so
        // a damaged picture fails the next check.
        auto data = testkit::run({"sh", "-c", "unzip -p '" + path.string() + "' " + entry + " > '" + png.string() +
                                                  "' && pngcheck '" + png.string() + "'"});
        EXPECT_EQ(data.status, 0) << data.output;
        // Both pictures have 8 bits per channel although the document has 16, and the thumbnail
        // stays at 7 × 5.
        EXPECT_NE(data.output.find("(7x5, 32-bit RGB+alpha"), std::string::npos) << data.output;
    }
}

// The long side is scaled from 600 to 256, which takes the height from 3 to 1.28 and so to 1. So
// flat a picture shows that a side isn't rounded down to nothing.
TEST(Ora, ThumbnailFitsWithin256) {
    File_Doc doc;
    doc.size = {600, 3};
    File_Layer l;
    l.pixels.assign(600 * 3 * 4, 200);
    doc.layers.push_back(l);
    doc.composite = l.pixels;
    auto archive = ora_write(doc);
    ASSERT_TRUE(archive);
    auto entries = zip_entries(*archive);
    ASSERT_TRUE(entries);
    auto thumb = zip_read(*archive, *zip_find(*entries, "Thumbnails/thumbnail.png"), 1 << 20);
    ASSERT_TRUE(thumb);
    auto d = picture_decode(*thumb, 8, 1000, 1000);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->width, 256);
    EXPECT_EQ(d->height, 1);
}

// A hand-made archive: "mimetype" and a stack.xml, and any further entries.
Bytes ora_of(std::string_view stack, std::vector<Zip_Item> more = {}, std::string mime = "image/openraster") {
    // The mimetype entry goes first, as the format wants it, and can be given another content to
    // make an archive of a different kind.
    std::vector<Zip_Item> items{{"mimetype", bytes_of(mime), true}, {"stack.xml", bytes_of(stack), false}};
    for (auto& m : more) items.push_back(std::move(m));
    return *zip_write(items);
}

// The layers name no picture, so an archive with any number of them stays small.
std::string layers(int n) {
    std::string s = "<image w='2' h='2'><stack>";
    for (int i = 0; i < n; ++i) s += "<layer name='l'/>";
    return s + "</stack></image>";
}

// Each broken archive must give its exact answer within five seconds and leave the output document
// empty. The table also holds one good archive, at the layer limit, to show that the limit itself
// is allowed.
TEST(Ora, HostileArchivesGiveTheirAnswerQuickly) {
    std::string deep = "<image w='4' h='4'><stack>";
    // Ten thousand open elements would take as many nested calls in a reader that recurses without
    // a limit.
    for (int i = 0; i < 10000; ++i) deep += "<stack>";
    deep += "<layer/>";
    for (int i = 0; i < 10000; ++i) deep += "</stack>";
    deep += "</stack></image>";
    Bytes bad_crc = ora_of(layers(1));
    const auto stack_entry = *zip_find(*zip_entries(bad_crc), "stack.xml");
    // Skips the 30-byte local header and the nine letters of stack.xml, then flips one bit in the
    // third byte of the entry's data, so the data no longer agrees with its checksum.
    bad_crc[stack_entry.offset + 30 + 9 + 2] ^= 1;  // a byte of its data
    // 17 MiB of blanks compress to very little, so the archive is small while its stack.xml
    // unpacks to more than the reader accepts. The XML before the blanks is well formed, which
    // leaves size as the one reason to refuse it.
    std::string bomb_xml(std::size_t(17) << 20, ' ');
    bomb_xml = "<image w='2' h='2'><stack><layer/></stack></image>" + bomb_xml;
    struct Case {
        const char* what;
        Bytes archive;
        Open_Error want;
    };
    // Limits are tried from just outside: 32769 is one past the widest side, and 1000 layers pass
    // where 1001 fail. A missing width is answered as Too_Big, not Unreadable. In the 6 GiB case a
    // single layer of 32768 × 32768 pixels at 16 bytes would already need 16 GiB.
    const Case cases[] = {
        {"not an archive", bytes_of("PK\x03\x04 and nothing more"), Open_Error::Not_A_Picture},
        {"no mimetype", *zip_write(std::vector<Zip_Item>{{"stack.xml", bytes_of(layers(1))}}), Open_Error::Not_A_Picture},
        {"another mimetype", ora_of(layers(1), {}, "application/zip"), Open_Error::Not_A_Picture},
        {"no stack", *zip_write(std::vector<Zip_Item>{{"mimetype", bytes_of("image/openraster"), true}}),
         Open_Error::Unreadable},
        {"bad xml", ora_of("<image w='2' h='2'><stack></image>"), Open_Error::Unreadable},
        {"root not image", ora_of("<picture w='2' h='2'><stack/></picture>"), Open_Error::Unreadable},
        {"no stack element", ora_of("<image w='2' h='2'/>"), Open_Error::Unreadable},
        {"no layer", ora_of("<image w='2' h='2'><stack/></image>"), Open_Error::Unreadable},
        {"no width", ora_of("<image h='2'><stack><layer/></stack></image>"), Open_Error::Too_Big},
        {"too wide", ora_of("<image w='32769' h='2'><stack><layer/></stack></image>"), Open_Error::Too_Big},
        {"1000 layers", ora_of(layers(1000)), Open_Error::None},
        {"1001 layers", ora_of(layers(1001)), Open_Error::Unreadable},
        {"nested 10,000 deep", ora_of(deep), Open_Error::Unreadable},
        {"pixels over 6 GiB", ora_of("<image w='32768' h='32768' tanvo:format='rgba32f'><stack><layer/><layer/>"
                                     "</stack></image>"),
         Open_Error::Too_Big},
        {"stack over 16 MiB", ora_of(bomb_xml), Open_Error::Unreadable},
        {"stack with a bad CRC", bad_crc, Open_Error::Unreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto start = std::chrono::steady_clock::now();
        File_Doc out;
        EXPECT_EQ(ora_read(c.archive, &out), c.want);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        // A refusal must not leave a half-read document behind.
        if (c.want != Open_Error::None) EXPECT_TRUE(out.layers.empty());
    }
}

// What isn't a regular file under a picture's name is unreadable at once: the opening child
// waits on no FIFO, whatever the name held when the program looked.
TEST(Open_Here, APipeOrADeviceIsUnreadableAtOnce) {
    testkit::Temp_Dir dir;
    // Nobody opens the other end of this pipe, so a plain blocking open for reading would wait for
    // ever.
    ASSERT_EQ(::mkfifo((dir.path / "pipe.png").c_str(), 0600), 0);
    // The link gives an endless device a picture's name; reading it to its end would not finish.
    std::filesystem::create_symlink("/dev/zero", dir.path / "zero.ora");
    // The missing file is there to show that it gets the same answer as the other two.
    for (const char* name : {"pipe.png", "zero.ora", "gone.png"}) {
        const auto start = std::chrono::steady_clock::now();
        File_Doc out;
        EXPECT_EQ(open_here((dir.path / name).string(), &out), Open_Error::Unreadable) << name;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << name;
    }
}

TEST(Ora, AttributesReadAsTheyMean) {
    // Topmost first in the file, bottom first in the document.
    const std::string xml =
        "<image w='2' h='1'><stack>"
        "<layer name='top' opacity='1.5' selected='true' composite-op='svg:dst-in' tanvo:adjust='{\"kind\":15}'/>"
        "<layer name='mid' opacity='-3' selected='true' visibility='hidden' edit-locked='true'"
        " tanvo:adjust='{\"kind\":2,\"values\":[1e30,-1e30,3]}'/>"
        "<layer name='nan' opacity='nan' tanvo:adjust='not json'/>"
        "<layer name='word' opacity='heavy' composite-op='tanvo:hard-mix' tanvo:mask='missing.png'/>"
        "<stack><layer name='in'/></stack>"
        "</stack></image>";
    File_Doc d;
    ASSERT_EQ(ora_read(ora_of(xml), &d), Open_Error::None);
    // Five entries stand directly in the stack and one inside the nested stack. Numbered from the
    // bottom they are in, its group, word, nan, mid and top.
    ASSERT_EQ(d.layers.size(), 6u);
    EXPECT_EQ(d.layers[0].props.name, "in");
    // The member at 0 comes before its group at 1, so the parent index is the larger one.
    EXPECT_EQ(d.layers[0].parent, 1);
    EXPECT_EQ(d.layers[1].kind, Layer_Kind::Group);
    // The nested stack has no isolation attribute and is read as pass-through.
    EXPECT_TRUE(d.layers[1].props.pass_through);
    EXPECT_EQ(d.layers[1].props.opacity, 1.0f);
    EXPECT_EQ(d.layers[2].props.opacity, 1.0f);  // not a number at all
    EXPECT_EQ(d.layers[2].props.mode, gpu::Blend_Mode::Hard_Mix);
    // The mask names an entry that the archive doesn't hold. The layer is kept without a mask and
    // the document still opens.
    EXPECT_TRUE(d.layers[2].mask.empty());
    EXPECT_EQ(d.layers[3].props.opacity, 0.0f);  // NaN
    // Adjustment settings that aren't JSON leave an ordinary pixel layer.
    EXPECT_EQ(d.layers[3].kind, Layer_Kind::Pixels);
    // A layer without a picture gets transparent pixels: 2 × 1 pixels of 4 bytes are 8 zeros.
    EXPECT_EQ(d.layers[3].pixels, Bytes(8, 0));
    // An opacity of -3 is held at 0, and the 1.5 of the top layer is held at 1.
    EXPECT_EQ(d.layers[4].props.opacity, 0.0f);
    EXPECT_FALSE(d.layers[4].props.visible);
    EXPECT_TRUE(d.layers[4].props.locked);
    EXPECT_EQ(d.layers[4].kind, Layer_Kind::Adjustment);  // numbers far out of range are held in
    // 1e30 is held at a million and its negative at minus a million, so a finite number of any
    // size is accepted.
    EXPECT_EQ(d.layers[4].props.adjust.brightness, 1e6f);
    EXPECT_EQ(d.layers[4].props.adjust.contrast, -1e6f);
    // The values are one flat list: brightness, contrast, then the levels, so the third number
    // lands in the first level setting.
    EXPECT_EQ(d.layers[4].props.adjust.levels[0][0], 3.0f);
    EXPECT_EQ(d.layers[4].props.adjust.levels[0][1], 1.0f);  // missing numbers keep the starting settings
    EXPECT_EQ(d.layers[4].props.adjust.steps, 4.0f);
    EXPECT_EQ(d.layers[5].props.opacity, 1.0f);
    EXPECT_EQ(d.layers[5].kind, Layer_Kind::Pixels);  // kind 15 is none
    // A blend operator that the program doesn't have falls back to Normal.
    EXPECT_EQ(d.layers[5].props.mode, gpu::Blend_Mode::Normal);
    EXPECT_EQ(d.active, 5);  // the last read of two selected
    // With no format named and no layer picture to judge by, the document is 8 bits deep.
    EXPECT_EQ(d.format, Canvas_Format::RGBA8);
}

TEST(Ora, TextAndShapeLayersReadBackWithTheirProperties) {
    testkit::Temp_Dir dir;
    const File_Doc d = vector_doc();
    auto archive = ora_write(d);
    ASSERT_TRUE(archive);
    save(dir.path / "v.ora", *archive);
    File_Doc back;
    ASSERT_EQ(open_here(dir.path / "v.ora", &back), Open_Error::None);
    ASSERT_EQ(back.layers.size(), 3u);
    EXPECT_EQ(back.layers[1].kind, Layer_Kind::Text);
    EXPECT_EQ(text_of(back.layers[1].props.text), text_of(d.layers[1].props.text));
    EXPECT_EQ(family_of(back.layers[1].props.text), "Noto Sans");
    Text_Props want = d.layers[1].props.text, got = back.layers[1].props.text;
    want.chars = got.chars = {}, want.family = got.family = {};  // past n they need not agree
    // With both character arrays blanked, one comparison covers all the other fields, so a field
    // added to Text_Props later is checked without a change here.
    EXPECT_EQ(got, want);
    EXPECT_EQ(back.layers[2].kind, Layer_Kind::Shape);
    EXPECT_EQ(back.layers[2].props.shape, d.layers[2].props.shape);
}

// Attributes that can't be read turn the layer into a pixel layer and the document still opens,
// whereas finite numbers out of range are corrected and the layer keeps its kind. 1e30 still fits
// a float and is held in; 1e39 and 1e300 don't fit, so those layers lose their kind.
TEST(Ora, TextAndShapeAttributesThatCannotBeDrawnLeavePixelLayers) {
    struct Case {
        const char* what;
        std::string attrs;
        Layer_Kind kind;
    } cases[] = {
        {"text without a style", "tanvo:text='Hi'", Layer_Kind::Pixels},
        {"style not JSON", "tanvo:text='Hi' tanvo:text-style='size 12'", Layer_Kind::Pixels},
        {"text", "tanvo:text='Hi' tanvo:text-style='{\"size\":0,\"align\":9,\"at\":[1e30,2]}'", Layer_Kind::Text},
        {"text position too large for a float", "tanvo:text='Hi' tanvo:text-style='{\"size\":9,\"at\":[1e300,2]}'",
         Layer_Kind::Pixels},
        {"shape kind 5", "tanvo:shape='{\"kind\":5}'", Layer_Kind::Pixels},
        {"shape point too large for a float", "tanvo:shape='{\"kind\":0,\"b\":[1e39,0]}'", Layer_Kind::Pixels},
        {"shape", "tanvo:shape='{\"kind\":2,\"a\":[-1e20,0],\"stroke_w\":-4}'", Layer_Kind::Shape},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        File_Doc d;
        ASSERT_EQ(ora_read(ora_of("<image w='2' h='1'><stack><layer name='v' " + c.attrs + "/></stack></image>"), &d),
                  Open_Error::None);
        ASSERT_EQ(d.layers.size(), 1u);
        EXPECT_EQ(d.layers[0].kind, c.kind);
        // Whatever kind results, the layer has transparent pixels of the full 2 × 1 size.
        EXPECT_EQ(d.layers[0].pixels, Bytes(8, 0));
    }
    File_Doc d;
    // Uses rows 2 and 6 of the table by number, so a row inserted before them changes what is
    // tested here.
    ASSERT_EQ(ora_read(ora_of("<image w='2' h='1'><stack><layer " + std::string(cases[2].attrs) + "/>"
                              "<layer " + cases[6].attrs + "/></stack></image>"), &d), Open_Error::None);
    ASSERT_EQ(d.layers.size(), 2u);
    // Numbers out of range are held in: the size within 1..4000, the alignment at 2, geometry
    // and stroke widths within their limits.
    EXPECT_EQ(d.layers[1].props.text.size, 1.0f);
    EXPECT_EQ(d.layers[1].props.text.align, 2);
    EXPECT_EQ(d.layers[1].props.text.at[0], geometry_limit);
    EXPECT_EQ(text_of(d.layers[1].props.text), "Hi");
    // Kind 2 in the file is the ellipse.
    EXPECT_EQ(d.layers[0].props.shape.kind, Shape_Kind::Ellipse);
    EXPECT_EQ(d.layers[0].props.shape.a[0], -geometry_limit);
    // A negative stroke width becomes 0.
    EXPECT_EQ(d.layers[0].props.shape.stroke_w, 0.0f);
}

TEST(Ora, ForeignLayersArePlacedAtTheirOffsetsAndClipped) {
    // A 3 × 2 red picture at (2, 1) of a 4 × 2 document, and one larger than the document.
    Bytes red(3 * 2 * 4);
    // Sets red and alpha of each pixel and leaves green and blue at zero.
    for (std::size_t i = 0; i < red.size(); i += 4) red[i] = 255, red[i + 3] = 255;
    // Eight bytes a pixel, which is RGBA at 16 bits, all set, so this picture is opaque white.
    // Five pixels are one more than the document's width.
    Bytes big(5 * 1 * 8, 0xFF);
    const std::string xml = "<image w='4' h='2'><stack><layer src='big.png'/><layer src='red.png' x='2' y='1'/>"
                            "</stack></image>";
    File_Doc d;
    ASSERT_EQ(ora_read(ora_of(xml, {{"red.png", *png_encode(3, 2, 4, 8, red)}, {"big.png", *png_encode(5, 1, 4, 16, big)}}),
                       &d),
              Open_Error::None);
    EXPECT_EQ(d.format, Canvas_Format::RGBA16);  // a 16-bit layer picture, no format named
    ASSERT_EQ(d.layers.size(), 2u);
    const Bytes& px = d.layers[0].pixels;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            SCOPED_TRACE(x + 10 * y);
            // A pixel of RGBA16 takes 8 bytes and a row has 4 of them, so pixel (x, y) starts at
            // (y * 4 + x) * 8.
            const auto v = texel_get(std::span(px).subspan(std::size_t(y * 4 + x) * 8, 8), d.format);
            // The red picture covers columns 2 to 4 and rows 1 to 2, but the document ends at
            // column 3 and row 1, so two of its six pixels remain.
            const bool in = x >= 2 && y >= 1;
            // An exact comparison works because a full 8-bit sample must widen to 65535, which
            // texel_get reads as exactly 1.
            EXPECT_EQ(v[0], in ? 1.0f : 0.0f);
            EXPECT_EQ(v[3], in ? 1.0f : 0.0f);
        }
    EXPECT_EQ(d.layers[1].pixels, Bytes(4 * 2 * 8, 0));  // too large to use at all
}

// Takes each name through a written archive and back instead of checking the escaped text, so what
// counts is what an XML reader makes of it. The list covers markup characters, blanks at the ends,
// tabs, both line-end characters, a two-byte letter and the empty name.
TEST(Xml_Escape, NamesSurviveAReader) {
    for (std::string_view name : {"plain", "a & b", "<tag>", "\"quoted\" 'single'", "two  blanks", " leading",
                                  "trailing ", "line\nbreak\r\ttab", "caf\xC3\xA9", "", " "}) {
        SCOPED_TRACE(name);
        File_Doc d;
        d.size = {1, 1};
        d.layers.push_back({.props = {.name = std::string(name)}, .pixels = Bytes(4, 9)});
        d.composite = Bytes(4, 9);
        File_Doc back;
        ASSERT_EQ(ora_read(*ora_write(d), &back), Open_Error::None);
        ASSERT_EQ(back.layers.size(), 1u);
        EXPECT_EQ(back.layers[0].props.name, name);
    }
    // The byte 0xFF can't occur in UTF-8 and would make the XML invalid, so it is replaced by
    // U+FFFD, which is EF BF BD.
    EXPECT_EQ(xml_escape("bad \xFF byte"), "bad \xEF\xBF\xBD byte");
}

TEST(Open_Here, PicturesOpenAsOneLayerAtTheirDepth) {
    testkit::Temp_Dir dir;
    Bytes rgba8(3 * 2 * 4), rgba16(3 * 2 * 8);
    std::mt19937 rng(5);
    for (auto& v : rgba8) v = std::uint8_t(rng());
    for (auto& v : rgba16) v = std::uint8_t(rng());
    save(dir.path / "eight.png", *png_encode(3, 2, 4, 8, rgba8));
    // PNG holds 16-bit samples highest byte first, so getting the same bytes back shows that their
    // order is turned round where the machine needs it.
    save(dir.path / "sixteen.png", *png_encode(3, 2, 4, 16, rgba16));
    Bytes grey16(3 * 2 * 2);
    for (auto& v : grey16) v = std::uint8_t(rng());
    save(dir.path / "grey16.png", *png_encode(3, 2, 1, 16, grey16));
    File_Doc d;
    ASSERT_EQ(open_here(dir.path / "eight.png", &d), Open_Error::None);
    EXPECT_EQ(d.format, Canvas_Format::RGBA8);
    ASSERT_EQ(d.layers.size(), 1u);
    EXPECT_EQ(d.layers[0].props.name, "Background");
    EXPECT_EQ(d.layers[0].pixels, rgba8);
    EXPECT_EQ(d.active, 0);
    // The same document is opened into again, so each open has to replace what the one before
    // left.
    ASSERT_EQ(open_here(dir.path / "sixteen.png", &d), Open_Error::None);
    EXPECT_EQ(d.format, Canvas_Format::RGBA16);
    EXPECT_EQ(d.layers[0].pixels, rgba16);
    ASSERT_EQ(open_here(dir.path / "grey16.png", &d), Open_Error::None);
    EXPECT_EQ(d.format, Canvas_Format::RGBA16);
    // Looks at the second pixel: 2 bytes into the grey samples and 8 bytes into the RGBA16 ones.
    // The grey value must be in the colours unchanged, with full alpha added.
    std::uint16_t g, px[4];
    std::memcpy(&g, grey16.data() + 2, 2);
    std::memcpy(px, d.layers[0].pixels.data() + 8, 8);
    EXPECT_EQ(px[0], g);
    EXPECT_EQ(px[2], g);
    EXPECT_EQ(px[3], 65535);
}

TEST(Open_Here, RefusalsSayWhy) {
    testkit::Temp_Dir dir;
    save(dir.path / "empty.png", Bytes{});
    // 40000 pixels are beyond the widest allowed side, yet at one byte each the file stays small:
    // the refusal is for the side and not for the memory.
    save(dir.path / "wide.png", *png_encode(40000, 10, 1, 8, Bytes(400000, 7)));
    save(dir.path / "text.txt", bytes_of("hello there, not a picture"));
    // A sound zip without the mimetype entry is not an OpenRaster document, so it counts as no
    // picture and not as a damaged one.
    save(dir.path / "plain.zip", *zip_write(std::vector<Zip_Item>{{"readme", bytes_of("hi")}}));
    struct Case {
        const char* name;
        Open_Error want;
    };
    // The empty name leaves the path of the folder itself, which exists but is no regular file.
    for (const Case& c : {Case{"missing.png", Open_Error::Unreadable}, Case{"empty.png", Open_Error::Not_A_Picture},
                          Case{"wide.png", Open_Error::Too_Big}, Case{"text.txt", Open_Error::Not_A_Picture},
                          Case{"plain.zip", Open_Error::Not_A_Picture}, Case{"", Open_Error::Unreadable}}) {
        SCOPED_TRACE(c.name);
        File_Doc d;
        // Starts with two layers so that the check below shows the refusal clearing the document,
        // and not merely leaving it alone.
        d.layers.resize(2);
        EXPECT_EQ(open_here(dir.path / c.name, &d), c.want);
        EXPECT_TRUE(d.layers.empty());
    }
}

TEST(File_Doc_Valid, StructureRules) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because these changes capture nothing.
        void (*change)(File_Doc&);
        bool valid;
    };
    // A parent must be a group with a higher index than its members, and everything a group holds
    // must lie in one unbroken run right below it. In the sample, group 6 holds layers 3 to 5. The
    // last case adds layer 2 to that group and moves layer 3 out, which leaves a stranger in the
    // middle.
    const Case cases[] = {
        {"as made", [](File_Doc&) {}, true},
        {"no layers", [](File_Doc& d) { d.layers.clear(); }, false},
        {"too wide", [](File_Doc& d) { d.size[0] = 32769; }, false},
        {"opacity 1.5", [](File_Doc& d) { d.layers[0].props.opacity = 1.5f; }, false},
        {"opacity NaN", [](File_Doc& d) { d.layers[0].props.opacity = NAN; }, false},
        {"short mask", [](File_Doc& d) { d.layers[1].mask.pop_back(); }, false},
        {"short pixels", [](File_Doc& d) { d.layers[0].pixels.pop_back(); }, false},
        {"member above its group", [](File_Doc& d) { d.layers[7].parent = 6; }, false},
        {"parent not a group", [](File_Doc& d) { d.layers[0].parent = 1; }, false},
        {"parent past the end", [](File_Doc& d) { d.layers[0].parent = 99; }, false},
        {"a layer of another group inside the run", [](File_Doc& d) { d.layers[2].parent = 6; d.layers[3].parent = -1; },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a new sample, so the changes don't add up.
        File_Doc d = sample_doc(Canvas_Format::RGBA8);
        c.change(d);
        EXPECT_EQ(file_doc_valid(d), c.valid);
    }
}

Read_Exact buffer_reader(const Bytes& b, std::size_t* at) {
    // Holds references to the buffer and to the position, so both must outlive the reader. A read
    // gives all the bytes asked for or fails and leaves the position where it was.
    return [&b, at](std::span<std::uint8_t> out) {
        // The subtraction can't wrap: the position moves only after this check, so it stays at or
        // below the buffer's size.
        if (b.size() - *at < out.size()) return false;
        std::memcpy(out.data(), b.data() + *at, out.size());
        *at += out.size();
        return true;
    };
}

// Whether the stream reads whole into `back`.
bool reads(const Bytes& b, File_Doc* back) {
    std::size_t at = 0;
    // stream_read stops after the last layer and doesn't ask whether more follows, so bytes left
    // over have to be noticed here through the position.
    return stream_read(buffer_reader(b, &at), back) && at == b.size();
}

Bytes stream_of(const File_Doc& d) {
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* f = open_memstream(&data, &size);
    EXPECT_TRUE(stream_write(f, d));
    // open_memstream sets the pointer and the size for good only on a flush or close, so the
    // buffer is copied after this and then released with free.
    std::fclose(f);
    Bytes b(data, data + size);
    std::free(data);
    return b;
}

TEST(Paint_Stream, DocumentsRoundTripWithMasks) {
    for (Canvas_Format f : {Canvas_Format::RGBA8, Canvas_Format::RGBA16, Canvas_Format::RGBA32F}) {
        SCOPED_TRACE(int(f));
        File_Doc d = sample_doc(f);
        d.composite.clear();
        const Bytes b = stream_of(d);
        std::size_t at = 0;
        File_Doc back;
        ASSERT_TRUE(stream_read(buffer_reader(b, &at), &back));
        // The reader must use up exactly what the writer wrote; a field missed on one side would
        // show here.
        EXPECT_EQ(at, b.size());
        expect_same(d, back);
    }
    // One 1 × 1 layer named "Background": the header, the record, the name, two presence bytes, the pixel.
    File_Doc one;
    one.size = {1, 1};
    one.layers.push_back({.props = {.name = "Background"}, .pixels = Bytes(4, 1)});
    one.active = 0;
    // 26 + 15 + 10 + 2 + 4 bytes. The fixed number catches a change of format that the reader and
    // writer share, which a round trip would not notice.
    EXPECT_EQ(stream_of(one).size(), 57u);
}

TEST(Paint_Stream, BrokenStreamsAreRefusedWhole) {
    File_Doc d = sample_doc(Canvas_Format::RGBA8);
    const Bytes good = stream_of(d);
    struct Case {
        const char* what;
        void (*change)(Bytes&);
        bool ok;
    };
    // The first layer's record starts at 26, right after the header, with its opacity at +6, its
    // mode at +10 and its name length at +11. Numbers are lowest byte first: E9 03 is 1001, 01 10
    // is 4097, 00 00 C0 7F is a NaN, and FE before three FF bytes is -2. The adjustment block is
    // followed by two presence bytes, so its last value ends 2 bytes before the end and its kind
    // lies 6 bytes plus all its values before it.
    const Case cases[] = {
        {"as written", [](Bytes&) {}, true},
        {"magic", [](Bytes& b) { b[7] = '1'; }, false},
        {"1001 layers", [](Bytes& b) { b[18] = 0xE9, b[19] = 0x03; }, false},
        {"width 0", [](Bytes& b) { b[8] = 0; }, false},
        {"format 5", [](Bytes& b) { b[16] = 5; }, false},
        {"active 7 of many", [](Bytes& b) { b[22] = 70; }, true},
        {"kind 5", [](Bytes& b) { b[26] = 5; }, false},
        {"mode 27", [](Bytes& b) { b[26 + 10] = 27; }, false},
        {"name of 4097", [](Bytes& b) { b[26 + 11] = 0x01, b[26 + 12] = 0x10; }, false},
        {"opacity NaN", [](Bytes& b) { b[26 + 6] = 0, b[26 + 7] = 0, b[26 + 8] = 0xC0, b[26 + 9] = 0x7F; }, false},
        {"cut in the pixels", [](Bytes& b) { b.resize(26 + 15 + 10 + 2 + 30); }, false},
        {"cut at the end", [](Bytes& b) { b.pop_back(); }, false},
        {"parent past the end", [](Bytes& b) { b[26 + 1] = 40, b[26 + 2] = b[26 + 3] = b[26 + 4] = 0; }, false},
        {"parent below -1", [](Bytes& b) { b[26 + 1] = 0xFE; }, false},
        // The adjustment layer is the last record: name "levels", then its block.
        {"adjustment kind 15", [](Bytes& b) { b[b.size() - 6 - 4 * adjust_number_count] = 15; }, false},
        {"adjustment value NaN", [](Bytes& b) { b[b.size() - 4] = 0xC0, b[b.size() - 3] = 0x7F; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes b = good;
        c.change(b);
        File_Doc back;
        EXPECT_EQ(reads(b, &back), c.ok);
        // A refusal late in the stream, after several good layers, must still leave nothing in the
        // output.
        if (!c.ok) EXPECT_TRUE(back.layers.empty());
    }
    Bytes b = good;
    // The table above shows only that this stream is accepted; here the value that the index
    // becomes is checked.
    b[22] = 70;
    std::size_t at = 0;
    File_Doc back;
    ASSERT_TRUE(stream_read(buffer_reader(b, &at), &back));
    EXPECT_EQ(back.active, -1);
}

TEST(Paint_Stream, TextAndShapeLayersKeepTheirPropertiesAndBadOnesAreRefused) {
    File_Doc d = vector_doc();
    d.composite.clear();
    const Bytes good = stream_of(d);
    std::size_t at = 0;
    File_Doc back;
    ASSERT_TRUE(stream_read(buffer_reader(good, &at), &back));
    ASSERT_EQ(back.layers.size(), 3u);
    EXPECT_EQ(back.layers[1].props.text, d.layers[1].props.text);
    EXPECT_EQ(back.layers[2].props.shape, d.layers[2].props.shape);
    // Covers the fields that both kinds share with other layers, which the two checks above leave
    // out.
    expect_same(d, back);

    // Offsets from the start of each block: the text record follows the background's
    // (15 + 10 + 2 + 48 bytes) and its own 15 + 5; the shape's block sits 68 + 2 + 48 from the end.
    const std::size_t text = 26 + 15 + 10 + 2 + 48 + 15 + 5, shape = good.size() - 48 - 2 - 68;
    auto f32 = [](Bytes& b, std::size_t at, float v) { std::memcpy(b.data() + at, &v, 4); };
    struct Case {
        const char* what;
        // The changes capture the two offsets, so a plain function pointer as in the test above
        // won't do.
        std::function<void(Bytes&)> change;
        bool ok;
    };
    // The positions inside the blocks are those that text_get and shape_get read. 01 08 is a
    // length of 2049, one past the text's capacity, and 65 is one past the family's. NaN and
    // infinity are refused, while the point at 1e30 is finite and therefore accepted.
    const Case cases[] = {
        {"as written", [](Bytes&) {}, true},
        {"text longer than its capacity", [&](Bytes& b) { b[text + 2048] = 0x01, b[text + 2049] = 0x08; }, false},
        {"family of 65", [&](Bytes& b) { b[text + 2114] = 65; }, false},
        {"alignment 3", [&](Bytes& b) { b[text + 2123] = 3; }, false},
        {"size 0", [&](Bytes& b) { f32(b, text + 2116, 0); }, false},
        {"size 4001", [&](Bytes& b) { f32(b, text + 2116, 4001); }, false},
        {"text position NaN", [&](Bytes& b) { f32(b, text + 2148, std::nanf("")); }, false},
        {"text box infinite", [&](Bytes& b) { f32(b, text + 2156, INFINITY); }, false},
        {"shape kind 5", [&](Bytes& b) { b[shape] = 5; }, false},
        {"shape point NaN", [&](Bytes& b) { f32(b, shape + 12, std::nanf("")); }, false},
        {"stroke width infinite", [&](Bytes& b) { f32(b, shape + 64, INFINITY); }, false},
        {"shape point far out", [&](Bytes& b) { f32(b, shape + 4, 1e30f); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes b = good;
        c.change(b);
        File_Doc back;
        EXPECT_EQ(reads(b, &back), c.ok);
        if (!c.ok) EXPECT_TRUE(back.layers.empty());
    }
    // Geometry far out is held within the limit, so drawing it stays bounded.
    Bytes b = good;
    f32(b, shape + 4, 1e30f);
    ASSERT_TRUE(reads(b, &back));
    EXPECT_EQ(back.layers[2].props.shape.a[0], geometry_limit);
}

// The parent's reader of the opening child's stream, fuzzed from streams of our own
// documents (pixels, masks, groups, an adjustment, text and shape layers). Whatever it
// accepts is a valid document that writes again and reads back to the same stream. Sides
// beyond 32 pixels are left to the budget, tested above, so the inputs stay small.
std::optional<Bytes> written(const File_Doc& d) {
    // Does the work of stream_of without test assertions: a failure comes back as an empty
    // optional, which the fuzz function turns into an abort.
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* f = open_memstream(&data, &size);
    if (!f) return std::nullopt;
    const bool ok = stream_write(f, d);
    // Closed whether or not the write worked, because only then are the pointer and size final and
    // the buffer ready to be freed.
    std::fclose(f);
    Bytes b(data, data + size);
    std::free(data);
    if (!ok) return std::nullopt;
    return b;
}

// Reports a broken rule by aborting. An input that is refused is a normal outcome, provided that
// the refusal leaves the document empty.
void stream_input(std::span<const std::uint8_t> in) {
    // Width and height end at byte 16, so shorter inputs skip the size test and go on to
    // stream_read, which must refuse them for want of a whole header.
    if (in.size() >= 16) {
        auto u32 = [&](std::size_t at) {
            return std::uint64_t(in[at]) | std::uint64_t(in[at + 1]) << 8 | std::uint64_t(in[at + 2]) << 16 |
                   std::uint64_t(in[at + 3]) << 24;
        };
        // At 32 × 32 pixels the largest format needs 16 KiB for a layer's pixels, which keeps each
        // run cheap.
        if (u32(8) > 32 || u32(12) > 32) return;
    }
    const Bytes b(in.begin(), in.end());
    std::size_t at = 0;
    File_Doc doc;
    if (!stream_read(buffer_reader(b, &at), &doc)) {
        if (!doc.layers.empty()) std::abort();  // a refusal leaves nothing behind
        return;
    }
    if (!file_doc_valid(doc)) std::abort();
    const auto again = written(doc);
    if (!again) std::abort();
    std::size_t at2 = 0;
    File_Doc back;
    if (!stream_read(buffer_reader(*again, &at2), &back) || at2 != again->size()) std::abort();
    // The second writing is compared with the first and not with the input. The reader corrects
    // some things as it goes, such as an active index out of range or geometry beyond the limit,
    // so the input may differ from what is written.
    if (written(back) != again) std::abort();
}

TEST(Fuzz, PaintStream) {
    testkit::Temp_Dir dir;
    const auto seeds = dir.path / "corpus" / "paint-stream";
    std::filesystem::create_directories(seeds);
    File_Doc vector = vector_doc();
    // The composite isn't written to the stream, so dropping it changes nothing in the seed.
    vector.composite.clear();
    std::vector<File_Doc> docs;
    docs.push_back(std::move(vector));
    for (Canvas_Format f : {Canvas_Format::RGBA8, Canvas_Format::RGBA32F}) {
        // Three by two pixels keep the seeds short, so more of the changes made to them fall on
        // headers and records than on pixels.
        docs.push_back(sample_doc(f, 3, 2));
        docs.back().composite.clear();
    }
    for (std::size_t i = 0; i < docs.size(); ++i) {
        const auto b = written(docs[i]);
        ASSERT_TRUE(b);
        save(seeds / std::to_string(i), *b);
    }
    // Pieces that random changes would seldom hit: the magic, four FF bytes for an index of -1, a
    // NaN and an infinity as little-endian floats. Strings with zero bytes need their length
    // given, or they would end at the first zero.
    static constexpr std::string_view tokens[] = {"TQPAINT2", std::string_view("\xff\xff\xff\xff", 4),
                                                  std::string_view("\x00\x00\xc0\x7f", 4),
                                                  std::string_view("\x00\x00\x80\x7f", 4),
                                                  std::string_view("\x01\x00", 2), std::string_view("\x00\x00\x00\x00", 4)};
    auto r = testkit::fuzz({.name = "paint-stream", .folder = dir.path, .run = stream_input, .tokens = tokens});
    EXPECT_TRUE(r.ok) << r.failure;
    // One seed for each document above; a smaller number would mean that the folder wasn't found
    // or read as intended.
    EXPECT_EQ(r.seeds, 3);
}

// The OpenRaster reader's description, fuzzed: the input is a stack.xml, put in an archive
// beside the entries of one of our float documents (16-bit layers, masks, float samples).
// Whatever it accepts is a valid document that writes and reads again. Sides of more than
// two characters are left out, and inputs are short, so documents stay small: large ones
// are the budget's, tested above.
const std::vector<Zip_Item>& ora_entries() {
    // Built on first use and then kept, since writing and unpacking the sample archive for every
    // input would take most of the time.
    static const std::vector<Zip_Item> items = [] {
        std::vector<Zip_Item> out;
        File_Doc d = sample_doc(Canvas_Format::RGBA32F, 3, 2);
        const Bytes archive = *ora_write(d);
        // Those two entries are left out because ora_of adds its own, with the input as the stack.
        for (const Zip_Entry& e : *zip_entries(archive))
            if (e.name != "mimetype" && e.name != "stack.xml")
                out.push_back({std::string(e.name), *zip_read(archive, e, 1 << 20), true});
        return out;
    }();
    return items;
}

// Counts the inputs that got through every check, so the test can tell that the fuzzing reached
// beyond the first refusal.
std::int64_t ora_accepted = 0;

void ora_input(std::span<const std::uint8_t> in) {
    const std::string_view stack(reinterpret_cast<const char*>(in.data()), in.size());
    // Looks at the root element only, where the document's size stands. Two characters allow sides
    // up to 99. Text that doesn't parse is passed on, since ora_read has to refuse it by itself.
    if (const auto xml = veska::xml_read(stack); xml && !xml->elements.empty())
        for (const veska::Xml_Attr& a : xml->elements[0].attrs)
            if ((a.key == "w" || a.key == "h") && a.value.size() > 2) return;
    File_Doc doc;
    if (ora_read(ora_of(stack, ora_entries()), &doc) != Open_Error::None) {
        if (!doc.layers.empty()) std::abort();
        return;
    }
    if (!file_doc_valid(doc)) std::abort();
    // Gives the writer a blank composite of the full size, which serves as the flattened picture
    // in the new archive.
    doc.composite.assign(std::size_t(doc.size[0] * doc.size[1]) * pixel_bytes(doc.format), 0);
    const auto again = ora_write(doc);
    if (!again) std::abort();
    File_Doc back;
    // Only the number of layers is compared, because the file rounds some values, opacity for one,
    // and the bytes needn't match.
    if (ora_read(*again, &back) != Open_Error::None || back.layers.size() != doc.layers.size()) std::abort();
    ++ora_accepted;
}

TEST(Fuzz, OpenRasterStack) {
    testkit::Temp_Dir dir;
    const auto seeds = dir.path / "corpus" / "ora-stack";
    std::filesystem::create_directories(seeds);
    File_Doc vector = vector_doc();
    std::vector<File_Doc> docs;
    docs.push_back(std::move(vector));
    docs.push_back(sample_doc(Canvas_Format::RGBA32F, 3, 2));
    for (std::size_t i = 0; i < docs.size(); ++i) {
        const Bytes archive = *ora_write(docs[i]);
        // The seed is the stack.xml alone, since ora_input adds the other entries itself.
        const auto stack = zip_read(archive, *zip_find(*zip_entries(archive), "stack.xml"), 1 << 20);
        ASSERT_TRUE(stack);
        save(seeds / std::to_string(i), *stack);
    }
    // The inputs of faults found before, kept in the source tree beside the generated seeds.
    const auto repros = dir.path / "repro" / "ora-stack";
    std::filesystem::create_directories(repros);
    for (const testkit::Fuzz_File& f :
         testkit::fuzz_files(testkit::source_dir() / "apps/imagecore/fuzz/repro/ora-stack"))
        std::filesystem::copy_file(f.path, repros / f.path.filename());
    // Includes entry names that the archive really holds, so changed stacks can still point at
    // pictures and masks, and odd numbers for the attributes.
    static constexpr std::string_view tokens[] = {"<stack>", "</stack>", "<layer ", "/>", "src=\"data/layer0.png\"",
                                                  "tanvo:mask=\"data/layer1-mask.png\"", "NaN", "1e30", "-1",
                                                  "\"rgba16\"", "\"rgba8\"", "isolate", "&amp;", "&#x0;"};
    auto r = testkit::fuzz({.name = "ora-stack", .folder = dir.path, .run = ora_input, .tokens = tokens,
                            .max_len = 8 << 10});
    EXPECT_TRUE(r.ok) << r.failure;
    EXPECT_EQ(r.seeds, 2);
    EXPECT_GE(r.repros, 1);
    // Without this the test could pass with every input refused early, for example if the entries
    // no longer fitted the seeds.
    EXPECT_GE(ora_accepted, 2) << "the seeds are read as documents";
}

TEST(Live_Doc, FileDocumentsBecomeLiveAndComeBackTheSame) {
    // One host serves all three formats, so documents of different depths are made on it one after
    // the other.
    veska::Canvas_Host host;
    for (Canvas_Format f : {Canvas_Format::RGBA8, Canvas_Format::RGBA16, Canvas_Format::RGBA32F}) {
        SCOPED_TRACE(int(f));
        File_Doc file = sample_doc(f);
        Doc_Ptr doc = doc_from_file(&host, file);
        ASSERT_TRUE(doc);
        // A document just opened has nothing to save and no steps to undo, although building it
        // took many changes.
        EXPECT_TRUE(is_clean(*doc));
        EXPECT_EQ(history_names(*doc).names.size(), 0u);
        // Has to come before the composite's pixels are read for gather_end below.
        composite_update(*doc);
        Gather g = gather_begin(*doc);
        std::vector<Bytes> reads;
        // The reads are matched to the canvases by position, so they are collected in the order in
        // which the gather lists them.
        for (veska::Canvas c : g.canvases) reads.push_back(imagecore::testing::pixels(host, c));
        // Copied before gather_end runs, so that the failing calls below start from the same
        // untouched state.
        Gather copy = g;
        std::vector<Bytes> short_reads = reads;
        ASSERT_TRUE(gather_end(g, reads, imagecore::testing::pixels(host, doc->composite)));
        expect_same(file, g.file);
        // A read of the wrong size, or one missing, gathers nothing.
        short_reads.back().pop_back();
        EXPECT_FALSE(gather_end(copy, short_reads, g.file.composite));
        short_reads.pop_back();
        EXPECT_FALSE(gather_end(copy, short_reads, g.file.composite));
    }
}

// An ICC profile of Display P3 (its primaries, D65 white, the sRGB tone curve) or a grey one.
Bytes profile_bytes(bool grey) {
    cmsCIExyY white{0.3127, 0.3290, 1};
    // The five numbers are the exponent, the scale and offset of the curved part, the slope of the
    // straight part near black, and the input value at which the two meet.
    cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, std::array<double, 5>{2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045}.data());
    cmsHPROFILE h = nullptr;
    if (grey) {
        h = cmsCreateGrayProfile(&white, curve);
    } else {
        cmsCIExyYTRIPLE p3{{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}};
        // The same curve serves all three channels, so it is freed once, at the end, and not once
        // per entry.
        cmsToneCurve* curves[3] = {curve, curve, curve};
        h = cmsCreateRGBProfile(&white, &p3, curves);
        cmsMLU* name = cmsMLUalloc(nullptr, 1);
        cmsMLUsetASCII(name, "en", "US", "Display P3");
        cmsWriteTag(h, cmsSigProfileDescriptionTag, name);
        cmsMLUfree(name);
    }
    cmsUInt32Number n = 0;
    // The first call has no buffer and just reports the size needed; the second fills a buffer of
    // that size.
    cmsSaveProfileToMem(h, nullptr, &n);
    Bytes out(n);
    cmsSaveProfileToMem(h, out.data(), &n);
    cmsCloseProfile(h);
    cmsFreeToneCurve(curve);
    return out;
}

Bytes srgb_profile_bytes() {
    cmsHPROFILE h = cmsCreate_sRGBProfile();
    cmsUInt32Number n = 0;
    cmsSaveProfileToMem(h, nullptr, &n);
    Bytes out(n);
    cmsSaveProfileToMem(h, out.data(), &n);
    cmsCloseProfile(h);
    return out;
}

// A PNG of the pixels with the profile in an iCCP chunk right after its header.
Bytes png_with_profile(std::int64_t w, std::int64_t h, const Bytes& rgba, const Bytes& profile) {
    Bytes png = *png_encode(w, h, 4, 8, rgba);
    // The chunk starts with the profile's name, a zero that ends it, and a zero for the
    // compression method; the compressed profile follows.
    Bytes data{'i', 'c', 'c', 0, 0};
    // 15 window bits are a window of 32 KiB, the largest that zlib streams have.
    auto z = deflate_bits(profile, 15);
    data.insert(data.end(), z->begin(), z->end());
    // 33 bytes are the 8-byte signature and the 25-byte header chunk: length, type, 13 bytes of
    // data and checksum. The profile has to stand before the image data, so it goes in right here.
    Bytes out(png.begin(), png.begin() + 33);
    png_chunk(&out, "iCCP", data);
    out.insert(out.end(), png.begin() + 33, png.end());
    return out;
}

TEST(Colour, ProfilesConvertToSrgbLikeVipsAndSrgbOrGreyOnesChangeNothing) {
    testkit::Temp_Dir dir;
    Bytes rgba;
    // Steps of 51 give the six values 0, 51, 102, 153, 204 and 255 per channel, so the greys and
    // the corners of the colour cube are included.
    for (int r = 0; r < 256; r += 51)
        for (int g = 0; g < 256; g += 51)
            for (int b = 0; b < 256; b += 51) rgba.insert(rgba.end(), {std::uint8_t(r), std::uint8_t(g), std::uint8_t(b), 255});
    const std::int64_t w = 36, h = 6;  // 216 colours
    save(dir.path / "p3.png", png_with_profile(w, h, rgba, profile_bytes(false)));
    save(dir.path / "srgb.png", png_with_profile(w, h, rgba, srgb_profile_bytes()));
    save(dir.path / "grey.png", png_with_profile(w, h, rgba, profile_bytes(true)));
    // The vips program converts the same file with the same rendering intent and serves as an
    // independent answer. The test needs it installed.
    auto vips = testkit::run({"vips", "icc_transform", (dir.path / "p3.png").string(),
                              (dir.path / "vips.png").string(), "srgb", "--embedded", "--intent", "relative"});
    ASSERT_EQ(vips.status, 0) << vips.output;
    File_Doc oracle, ours;
    ASSERT_EQ(open_here(dir.path / "vips.png", &oracle), Open_Error::None);
    ASSERT_EQ(open_here(dir.path / "p3.png", &ours), Open_Error::None);
    const Bytes& a = oracle.layers[0].pixels;
    const Bytes& b = ours.layers[0].pixels;
    ASSERT_EQ(a.size(), b.size());
    int worst = 0, changed = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
        changed += b[i] != rgba[i];
    }
    // Two converters may round differently, so one step of 255 is allowed.
    EXPECT_LE(worst, 1);
    // Of the 864 bytes 216 are alpha and should stay, which leaves 648 that may change. Without
    // this check, two readers that both ignored the profile would agree and pass.
    EXPECT_GT(changed, 200) << "P3 colours are not sRGB numbers";
    // An sRGB profile describes what the pixels already are, and a grey one doesn't fit RGB data,
    // so in both cases the bytes must come through exactly.
    for (const char* name : {"srgb.png", "grey.png"}) {
        SCOPED_TRACE(name);
        File_Doc same;
        ASSERT_EQ(open_here(dir.path / name, &same), Open_Error::None);
        EXPECT_TRUE(same.layers[0].pixels == rgba);
    }
}

}  // namespace

}  // namespace file_doc_test
