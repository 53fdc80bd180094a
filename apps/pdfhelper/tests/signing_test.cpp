// Signatures: "sign" prepares a document with a reserved run, openssl stands in for the
// documents program's signer and fills it, and pdfsig and "signatures" check the result
// against a database that holds certificates only.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sodium.h>

#include <algorithm>

#include "apps/pdfhelper/signature_room.hpp"
#include "apps/pdfhelper/testing/helper.hpp"
#include "testkit/testkit.hpp"

using namespace pdfhelper::test;
namespace fs = std::filesystem;

namespace {

// A signer's key and certificate, and a certificates-only NSS database that trusts it.
struct Signer {
    // The key, the certificate and the database all lie inside this directory.
    testkit::Temp_Dir dir;
    fs::path key, cert, nss;
};

const Signer& signer() {
    // Made on the first call and shared by the tests of this process, since a new RSA key for each
    // signature would be slow. The object is never deleted, so the directory stays in use until
    // the process ends.
    static Signer* s = [] {
        auto* s = new Signer;
        s->key = s->dir.path / "key.pem";
        s->cert = s->dir.path / "cert.pem";
        s->nss = s->dir.path / "nss";
        // certutil makes the database files but wants their directory to exist.
        fs::create_directories(s->nss);
        // With -nodes the key is stored without a passphrase, so signing never stops to ask for
        // one. The common name given here is what the tests later look for in the reports.
        auto made =
            testkit::run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", s->key.string(),
                          "-out", s->cert.string(), "-days", "30", "-subj", "/CN=Test Signer/O=Tanvo"});
        EXPECT_EQ(made.status, 0) << made.output;
        const std::string db = "sql:" + s->nss.string();
        // An empty password keeps certutil from prompting.
        auto init = testkit::run({"certutil", "-N", "-d", db, "--empty-password"});
        EXPECT_EQ(init.status, 0) << init.output;
        // Only the certificate goes in; the key stays in its own file. The certificate is
        // self-signed, so no issuer can vouch for it and the trust flags have to make it an
        // authority itself, or it would not be reported as trusted.
        auto add = testkit::run(
            {"certutil", "-A", "-d", db, "-n", "Test Signer", "-t", "CT,C,C", "-a", "-i", s->cert.string()});
        EXPECT_EQ(add.status, 0) << add.output;
        return s;
    }();
    return *s;
}

struct Prepared {
    // Start and length of the part before the reserved run, then start and length of the part
    // after it.
    std::array<long long, 4> range{};
    std::string file;
};

// A "sign" answer: the range line, then the file.
Prepared prepared_of(const Answer& a) {
    Prepared p;
    // Only the first newline separates the two. The file behind it is binary and has newlines of
    // its own.
    const std::size_t nl = a.body.find('\n');
    EXPECT_NE(nl, std::string::npos);
    // EXPECT_NE does not stop the function, so it leaves here itself, with a zero range and an
    // empty file.
    if (nl == std::string::npos) return p;
    EXPECT_EQ(std::sscanf(a.body.substr(0, nl).c_str(), "%lld %lld %lld %lld", &p.range[0], &p.range[1], &p.range[2],
                          &p.range[3]),
              4);
    p.file = a.body.substr(nl + 1);
    return p;
}

// What the documents program does with a prepared file, openssl in place of its signer.
std::string filled(const Prepared& p) {
    const Signer& s = signer();
    testkit::Temp_Dir dir;
    const auto [a0, a1, b0, b1] = p.range;
    // The signature covers the two parts joined, without the reserved run and its angle brackets:
    // the signature cannot cover its own bytes.
    write_file(dir.path / "signed-parts",
               p.file.substr(static_cast<std::size_t>(a0), static_cast<std::size_t>(a1)) +
                   p.file.substr(static_cast<std::size_t>(b0), static_cast<std::size_t>(b1)));
    // Without -nodetach openssl leaves the content out of its output, which makes the signature
    // detached. With -binary it does not translate line ends, which would change the bytes that
    // are hashed.
    auto cms = testkit::run({"openssl", "cms", "-sign", "-binary", "-outform", "DER", "-md", "sha256", "-in",
                             (dir.path / "signed-parts").string(), "-signer", s.cert.string(), "-inkey", s.key.string(),
                             "-out", (dir.path / "sig.der").string()});
    EXPECT_EQ(cms.status, 0) << cms.output;
    const std::string der = read_file(dir.path / "sig.der");
    // The room counts bytes of the signature, not hex digits; a longer one would run over the
    // closing bracket and into the file behind it.
    EXPECT_LE(der.size(), pdfhelper::signature_room);
    // sodium_bin2hex also writes a closing zero byte and needs room for it. For 1500 bytes the
    // buffer is 3001 long, and pop_back leaves the 3000 digits.
    std::string hex(der.size() * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), reinterpret_cast<const unsigned char*>(der.data()), der.size());
    hex.pop_back();
    std::string out = p.file;
    // Byte a1 is "<", so the digits start one after it. As many characters are replaced as are put
    // in: the file keeps its length, the range stays true, and the rest of the run stays filled
    // with zeros.
    out.replace(static_cast<std::size_t>(a1) + 1, hex.size(), hex);
    return out;
}

std::string pdfsig(const fs::path& file) {
    // Callers judge by the text alone; the exit status is not passed on.
    auto r = testkit::run({"pdfsig", "-nssdir", "sql:" + signer().nss.string(), file.string()});
    return r.output;
}

std::vector<std::string> leftovers() {
    // Other programs use /tmp too, so only names with this prefix are counted.
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator("/tmp"))
        if (e.path().filename().string().starts_with("tanvo-documents")) out.push_back(e.path().string());
    return out;
}

}  // namespace

TEST(Sign, TheRangeCoversAllButTheReservedRun) {
    Helper h = opened(document("pages.pdf"));
    Answer a = h.ask({"sign", "0", "20,200,220,260", "Ada Lovelace", "Approved"});
    ASSERT_EQ(a.status, 0) << a.body;
    Prepared p = prepared_of(a);
    const auto [a0, a1, b0, b1] = p.range;
    EXPECT_EQ(a0, 0);
    EXPECT_EQ(b0 + b1, static_cast<long long>(p.file.size()));
    ASSERT_GT(a1, 0);
    // The order is asserted, not just expected, because the indexes and the substr below are
    // computed from it.
    ASSERT_LT(a1, b0);
    EXPECT_EQ(p.file[static_cast<std::size_t>(a1)], '<');
    EXPECT_EQ(p.file[static_cast<std::size_t>(b0 - 1)], '>');
    // The gap between the parts includes both angle brackets, hence the 2. With a1 = 1000 and b0 =
    // 1102 the gap is 102 bytes and the run has 100 digits.
    const std::string run = p.file.substr(static_cast<std::size_t>(a1) + 1, static_cast<std::size_t>(b0 - a1 - 2));
    // Each byte of the signature takes two hex digits, and until it is filled each digit is 0.
    EXPECT_EQ(run.size(), 2 * pdfhelper::signature_room);
    EXPECT_EQ(run.find_first_not_of('0'), std::string::npos);
    // The original bytes come first, untouched: the signature is an update of the file.
    const std::string original = read_file(document("pages.pdf"));
    // Earlier signatures depend on this as well: their ranges point into bytes that must not move.
    EXPECT_EQ(p.file.substr(0, original.size()), original);
    // The open document is not the prepared one.
    EXPECT_EQ(h.ask({"signatures"}).body, "");
    EXPECT_EQ(h.finish(), 0);
}

TEST(Sign, FilledItVerifiesWithPdfsig) {
    testkit::Temp_Dir dir;
    // Documents as cairo, qpdf and the script write them, and one that poppler has saved
    // changes into (its page's marks then sit in an array of their own).
    struct Case {
        std::string name;
        std::vector<std::vector<std::string>> before;
    } cases[] = {{"pages.pdf", {}},
                 {"classic.pdf", {}},
                 {"forms.pdf", {}},
                 {"damaged.pdf", {}},
                 {"marks.pdf", {{"mark", "0", "highlight", "ff0000", "20,20,60,30"}, {"mark-remove", "0", "n1"}}}};
    for (const auto& [name, before] : cases) {
        Helper h = opened(document(name));
        // These changes exist only in the open document, so signing has to cope with a document
        // that differs from its file on disk.
        for (const auto& request : before) ASSERT_EQ(h.ask(request).status, 0);
        Answer a = h.ask({"sign", "0", "20,20,200,70", "Ada Lovelace"});
        ASSERT_EQ(a.status, 0) << name << ": " << a.body;
        const fs::path out = dir.path / ("signed-" + name);
        write_file(out, filled(prepared_of(a)));
        const std::string report = pdfsig(out);
        // Two separate findings: that the signature fits the bytes of the file, and that its
        // certificate leads to something the database trusts. Either can fail without the other.
        EXPECT_NE(report.find("Signature Validation: Signature is Valid."), std::string::npos) << name << "\n"
                                                                                               << report;
        EXPECT_NE(report.find("Certificate Validation: Certificate is Trusted."), std::string::npos) << name << "\n"
                                                                                                     << report;
        EXPECT_NE(report.find("Signer Certificate Common Name: Test Signer"), std::string::npos) << report;
        EXPECT_NE(report.find("adbe.pkcs7.detached"), std::string::npos) << report;
        // pdfsig says this only when the range takes in the file up to its end, so an update left
        // outside the signature would show here.
        EXPECT_NE(report.find("Total document signed"), std::string::npos) << report;
    }
    // The form's own fields are still there beside the signature.
    Helper form = opened(dir.path / "signed-forms.pdf");
    const std::string fields = form.ask({"fields", "0"}).body;
    // The box comes back in the same coordinates the request used, with two decimals.
    EXPECT_NE(fields.find("\tsignature\t20.00\t20.00\t200.00\t70.00\t"), std::string::npos) << fields;
    EXPECT_NE(fields.find("\tAda\tYour name\t"), std::string::npos);
    // A signature field takes no value.
    for (const std::string& line : lines_of(fields)) {
        // The kind is the second field of a line, the id that "set" wants is the first.
        if (fields_of(line)[1] == "signature") {
            EXPECT_EQ(form.ask({"set", fields_of(line)[0], "x"}).status, 2);
        }
    }
}

TEST(Sign, SignaturesChecksAgainstTheCertificatesDatabase) {
    testkit::Temp_Dir dir;
    Helper h = opened(document("pages.pdf"));
    Answer a = h.ask({"sign", "0", "20,200,220,260", "Ada Lovelace", "Approved"});
    ASSERT_EQ(a.status, 0) << a.body;
    // The prepared answer is kept and used again at the end of the test, unfilled.
    write_file(dir.path / "signed.pdf", filled(prepared_of(a)));
    // The database holds no key at all.
    auto keys = testkit::run({"certutil", "-K", "-d", "sql:" + signer().nss.string()});
    EXPECT_EQ(keys.output.find("<"), std::string::npos) << keys.output;

    auto checker = start_helper();
    ASSERT_TRUE(checker);
    // This helper is given the database before it opens anything, and the setting has to last
    // through the documents opened after it.
    ASSERT_EQ(checker->ask({"nss", signer().nss.string()}).status, 0);
    // Signing wants nothing of the database either.
    ASSERT_EQ(checker->ask({"open", document("classic.pdf").string()}).status, 0);
    EXPECT_EQ(checker->ask({"sign", "1", "10,10,100,40", "Ada"}).status, 0);
    // The same helper opens one document after another; each answer from here on is about the last
    // one opened.
    Answer open = checker->ask({"open", (dir.path / "signed.pdf").string()});
    ASSERT_EQ(open.status, 0);
    EXPECT_NE(open.body.find("signatures 1\n"), std::string::npos);
    Answer sigs = checker->ask({"signatures"});
    ASSERT_EQ(sigs.status, 0);
    auto lines = lines_of(sigs.body);
    ASSERT_EQ(lines.size(), 1u) << sigs.body;
    auto f = fields_of(lines[0]);
    ASSERT_EQ(f.size(), 9u);
    // Page, box, state of the signature, trust and signer. The signer is the common name from the
    // certificate, not the "Ada Lovelace" that the request asked to show in the box.
    EXPECT_EQ(
        std::vector<std::string>(f.begin(), f.begin() + 8),
        (std::vector<std::string>{"0", "20.00", "200.00", "220.00", "260.00", "valid", "trusted", "Test Signer"}));
    // The last field is the time of signing in seconds since 1970. Ten minutes either way leave
    // room for a slow run.
    const long long when = std::stoll(f[8]);
    EXPECT_LT(std::llabs(when - static_cast<long long>(std::time(nullptr))), 600);

    // A changed byte inside the signed parts is noticed.
    std::string changed = read_file(dir.path / "signed.pdf");
    // The text can be found only where the page content is stored uncompressed; otherwise this
    // check is passed over. One letter replaces another, so no offset moves and only the digest
    // can give the change away.
    const std::size_t at = changed.find("Hello");
    if (at != std::string::npos) {
        changed[at] = 'J';
        write_file(dir.path / "changed.pdf", changed);
        ASSERT_EQ(checker->ask({"open", (dir.path / "changed.pdf").string()}).status, 0);
        EXPECT_NE(checker->ask({"signatures"}).body.find("\tchanged\t"), std::string::npos);
    }
    // An unsigned document, and one prepared but never filled.
    ASSERT_EQ(checker->ask({"open", document("pages.pdf").string()}).status, 0);
    EXPECT_EQ(checker->ask({"signatures"}).body, "");
    // The run still holds nothing but zeros. Such a field has to be listed, and without failing
    // the request, but must not be called valid.
    write_file(dir.path / "prepared.pdf", prepared_of(a).file);
    ASSERT_EQ(checker->ask({"open", (dir.path / "prepared.pdf").string()}).status, 0);
    Answer blank = checker->ask({"signatures"});
    ASSERT_EQ(blank.status, 0);
    EXPECT_EQ(lines_of(blank.body).size(), 1u);
    EXPECT_EQ(blank.body.find("\tvalid\t"), std::string::npos) << blank.body;
}

TEST(Sign, ASecondSignatureKeepsTheFirst) {
    testkit::Temp_Dir dir;
    Helper h = opened(document("pages.pdf"));
    Answer first = h.ask({"sign", "0", "20,200,180,250", "First"});
    ASSERT_EQ(first.status, 0) << first.body;
    write_file(dir.path / "one.pdf", filled(prepared_of(first)));
    // The second signature is made from the file that already holds the first, on another page. It
    // is added behind the bytes the first one covers, so both have to verify.
    Helper again = opened(dir.path / "one.pdf");
    Answer second = again.ask({"sign", "1", "20,300,200,360", "Second"});
    ASSERT_EQ(second.status, 0) << second.body;
    write_file(dir.path / "two.pdf", filled(prepared_of(second)));
    const std::string report = pdfsig(dir.path / "two.pdf");
    std::size_t valid = 0;
    // After a match the search goes on one character later, or it would find the same one forever:
    // a match at 40 means the next search starts at 41.
    for (std::size_t at = 0; (at = report.find("Signature is Valid.", at)) != std::string::npos; ++at) ++valid;
    EXPECT_EQ(valid, 2u) << report;
}

// The field lands where it was asked on pages whose boxes sit away from the origin and on
// turned pages, however the turn is given.
TEST(Sign, BoxesOnOddPages) {
    testkit::Temp_Dir dir;
    for (int page = 0; page < 4; ++page) {
        // A new helper for each page, so that no page sees what an earlier request did.
        Helper h = opened(document("geometry.pdf"));
        Answer a = h.ask({"sign", std::to_string(page), "10,20,110,60", "Ada"});
        ASSERT_EQ(a.status, 0) << page << ": " << a.body;
        const fs::path out = dir.path / ("geometry-" + std::to_string(page) + ".pdf");
        write_file(out, filled(prepared_of(a)));
        EXPECT_NE(pdfsig(out).find("Signature is Valid."), std::string::npos) << page;
        Helper check = opened(out);
        // Here the database is named after the document was opened, the other way round from the
        // test above.
        ASSERT_EQ(check.ask({"nss", signer().nss.string()}).status, 0);
        auto lines = lines_of(check.ask({"signatures"}).body);
        ASSERT_EQ(lines.size(), 1u) << page;
        auto f = fields_of(lines[0]);
        // The box read back must be the very one asked for, which holds only if placing the field
        // and reading it undo the same turn and offset.
        EXPECT_EQ(std::vector<std::string>(f.begin(), f.begin() + 5),
                  (std::vector<std::string>{std::to_string(page), "10.00", "20.00", "110.00", "60.00"}))
            << page;
    }
}

// The box is drawn: white inside a grey border, the lines on the left and the name on the
// right, or a picture in the name's place; the rest of the page is as it was.
TEST(Sign, TheVisibleBoxAndItsPicture) {
    testkit::Temp_Dir dir;
    // The box is 210 points wide and 45 high, measured from the top left corner of the page.
    const std::string box = "180,250,390,295";
    const std::string red = picture_field(4, 4, 255, 0, 0);
    struct Look {
        std::vector<std::string> request;
        // Whether the right half should show the picture instead of the name.
        bool picture;
    } looks[] = {
        {{"sign", "0", box, "Ada Lovelace"}, false},
        {{"sign", "0", box, "Ada Lovelace", "", red}, true},
        {{"sign", "0", box, "Ada Lovelace", "Checked", "2,2,xx"}, false},  // not a picture: the name shows
    };
    Helper h = opened(document("pages.pdf"));
    // Positions and sizes are given in points. At 144 dots per inch a point is two pixels, hence
    // the doubling. With -singlefile no page number is added to the output name, so each call
    // overwrites look.ppm, which is read before the next call.
    auto render = [&](const fs::path& file, int x, int y, int w, int hgt) {
        const std::string prefix = (dir.path / "look").string();
        auto r = testkit::run({"pdftoppm", "-r", "144", "-x", std::to_string(x * 2), "-y", std::to_string(y * 2), "-W",
                               std::to_string(w * 2), "-H", std::to_string(hgt * 2), "-f", "1", "-l", "1",
                               "-singlefile", file.string(), prefix});
        EXPECT_EQ(r.status, 0) << r.output;
        return read_ppm(prefix + ".ppm");
    };
    // The strip ends at 245, five points above the box, so that the border cannot touch it.
    const Rgb_Picture above_before = render(document("pages.pdf"), 0, 0, 400, 245);
    for (const Look& look : looks) {
        Answer a = h.ask(look.request);
        ASSERT_EQ(a.status, 0) << a.body;
        const fs::path out = dir.path / "signed.pdf";
        write_file(out, filled(prepared_of(a)));
        EXPECT_EQ(psnr(render(out, 0, 0, 400, 245), above_before), 99) << "the page changed outside the box";
        const Rgb_Picture p = render(out, 180, 250, 210, 45);
        // The pixel positions below assume this width: 420 pixels for 210 points, with the middle
        // at 210.
        ASSERT_EQ(p.width, 420);
        auto px = [&](int x, int y) {
            // Rows follow each other from the top, three bytes to a pixel: x = 6, y = 6 starts at
            // byte (6 * 420 + 6) * 3 = 7578.
            const std::size_t at =
                (static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width) + static_cast<std::size_t>(x)) * 3;
            // Plain char may be signed, and 255 would then read as -1; the casts prevent it.
            return std::array<int, 3>{static_cast<unsigned char>(p.rgb[at]), static_cast<unsigned char>(p.rgb[at + 1]),
                                      static_cast<unsigned char>(p.rgb[at + 2])};
        };
        auto count = [&](int x0, int x1, auto pred) {
            int n = 0;
            // Four pixels at the top and bottom are left out, as the callers leave out four at the
            // sides, so that the border is not counted as text.
            for (int y = 4; y < p.height - 4; ++y)
                for (int x = x0; x < x1; ++x) n += pred(px(x, y)) ? 1 : 0;
            return n;
        };
        // The limits are loose because smoothed edges give shades between the pure colours.
        auto dark = [](std::array<int, 3> c) { return c[0] < 100 && c[1] < 100 && c[2] < 100; };
        auto is_red = [](std::array<int, 3> c) { return c[0] > 200 && c[1] < 60 && c[2] < 60; };
        // Three points in from the corner, inside the border and clear of the text.
        EXPECT_EQ(px(6, 6), (std::array<int, 3>{255, 255, 255}));
        EXPECT_LT(px(0, p.height / 2)[0], 230) << "no border";
        EXPECT_GT(count(4, 210, dark), 20) << "no lines on the left";
        EXPECT_EQ(count(4, 210, is_red), 0);
        // The picture replaces the name, so the right half must hold one of them and no trace of
        // the other, while the left half keeps its lines in either case.
        if (look.picture) {
            EXPECT_GT(count(210, 416, is_red), 1000) << "no picture";
            EXPECT_EQ(count(210, 416, dark), 0);
        } else {
            EXPECT_GT(count(210, 416, dark), 20) << "no name";
            EXPECT_EQ(count(210, 416, is_red), 0);
        }
    }
}

TEST(Sign, Refusals) {
    Helper h = opened(document("pages.pdf"));
    struct Case {
        std::vector<std::string> request;
        int status;
    } cases[] = {
        {{"sign", "0", "x", "Ada"}, 2},           {{"sign", "0", "10,10,10,50", "Ada"}, 2},
        {{"sign", "0", "10,50,60,10", "Ada"}, 2}, {{"sign", "0", "10,10,60,nan", "Ada"}, 2},
        {{"sign", "3", "10,10,60,50", "Ada"}, 5}, {{"sign", "x", "10,10,60,50", "Ada"}, 5},
        {{"sign", "0", "10,10,60,50"}, 2},
    };
    // The message reads the second and third fields, so each request above needs at least three.
    for (const Case& c : cases) EXPECT_EQ(h.ask(c.request).status, c.status) << c.request[1] << " " << c.request[2];
    Helper locked = start_helper().value();
    // This document opens with its password, yet signing it is refused, and with a reason in the
    // body.
    ASSERT_EQ(locked.ask({"open", document("locked.pdf").string(), "user"}).status, 0);
    Answer a = locked.ask({"sign", "0", "10,10,60,50", "Ada"});
    EXPECT_EQ(a.status, 4);
    EXPECT_NE(a.body, "");
    // No document was opened in this helper.
    Helper none = start_helper().value();
    EXPECT_EQ(none.ask({"sign", "0", "10,10,60,50", "Ada"}).status, 1);
}

// Whatever a request does, it leaves no file and no descriptor behind.
TEST(Sign, NothingStaysBehind) {
    const auto before = leftovers();
    Helper h = opened(document("forms.pdf"));
    // Counted after opening, so that what the open document itself holds belongs to the baseline.
    const int fds = testkit::open_fd_count(h.pid);
    ASSERT_GT(fds, 0);
    // Three rounds make a small leak add up. Refused requests are among them, because an early
    // return is where a cleanup is easily missed.
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(h.ask({"sign", "0", "20,20,200,70", "Ada"}).status, 0);
        EXPECT_EQ(h.ask({"sign", "0", "20,20,200,70", "Ada", "", "1,1,AAAA"}).status, 0);
        EXPECT_EQ(h.ask({"sign", "0", "bad", "Ada"}).status, 2);
        EXPECT_EQ(h.ask({"save"}).status, 0);
        EXPECT_EQ(h.ask({"printable"}).status, 0);
    }
    Helper locked = start_helper().value();
    ASSERT_EQ(locked.ask({"open", document("locked.pdf").string(), "user"}).status, 0);
    EXPECT_EQ(locked.ask({"sign", "0", "10,10,60,50", "Ada"}).status, 4);
    // The count covers the first helper only; the look into /tmp takes in what the locked one did
    // as well.
    EXPECT_EQ(testkit::open_fd_count(h.pid), fds);
    EXPECT_EQ(leftovers(), before);
}

// The helper signs inside a sandbox that holds no key database and no home: nothing it
// needs for signing is secret, and no request carries a password.
TEST(Sign, InASandboxWithoutKeys) {
    // The smallest system that runs a program: /usr read-only, with the usual links into it.
    const std::vector<std::string> system{"bwrap",     "--ro-bind", "/usr",      "/usr",      "--symlink",
                                          "usr/lib",   "/lib",      "--symlink", "usr/lib64", "/lib64",
                                          "--symlink", "usr/bin",   "/bin"};
    // Inside a sandbox of its own (the build root's) a new /proc cannot be mounted: the one
    // there is bound in its place.
    std::vector<std::string> proc;
    for (const std::vector<std::string>& way :
         {std::vector<std::string>{"--proc", "/proc"}, std::vector<std::string>{"--ro-bind", "/proc", "/proc"}}) {
        std::vector<std::string> probe = system;
        probe.insert(probe.end(), way.begin(), way.end());
        // The probe runs "true" with the same isolation the helper will get, so success here means
        // that the chosen way of providing /proc works.
        probe.insert(probe.end(), {"--dev", "/dev", "--unshare-all", "--die-with-parent", "true"});
        // The first way that works is taken, so a fresh /proc is preferred to the bound one.
        if (testkit::run(probe).status == 0) {
            proc = way;
            break;
        }
    }
    // A machine that allows no sandbox says nothing about the helper, so the test is skipped, not
    // failed.
    if (proc.empty()) GTEST_SKIP() << "bubblewrap does not work here";
    // The directories are bound under their own paths, so that the paths used outside also hold
    // inside.
    const std::string bin = helper_program().parent_path().string();
    const std::string docs = documents().string();
    const std::string leaks = (testkit::source_dir() / "testkit/lsan.supp").string();
    std::vector<std::string> sandbox = system;
    // bwrap refuses to start when the source of a bind is missing, so only those that exist are
    // added.
    for (const char* p : {"/etc/ld.so.cache", "/etc/fonts", "/var/cache/fontconfig"})
        if (fs::exists(p)) sandbox.insert(sandbox.end(), {"--ro-bind", p, p});
    sandbox.insert(sandbox.end(), proc.begin(), proc.end());
    // bwrap works through its options in order: the empty /tmp has to come before the binds, or it
    // would hide any of them that lie below /tmp. The closing "--" ends the options, and the
    // command to run follows it.
    sandbox.insert(sandbox.end(), {"--dev", "/dev", "--tmpfs", "/tmp", "--ro-bind", bin, bin, "--ro-bind", docs, docs,
                                   "--ro-bind", leaks, leaks, "--unshare-all", "--die-with-parent", "--"});
    auto h = start_helper(sandbox);
    ASSERT_TRUE(h) << h.error();
    ASSERT_EQ(h->ask({"open", document("pages.pdf").string()}).status, 0);
    Answer a = h->ask({"sign", "0", "20,200,220,260", "Ada Lovelace", "Approved"});
    ASSERT_EQ(a.status, 0) << a.body;
    testkit::Temp_Dir dir;
    // Filling takes place outside the sandbox, where the key is; the helper inside only prepared
    // the file.
    write_file(dir.path / "signed.pdf", filled(prepared_of(a)));
    EXPECT_NE(pdfsig(dir.path / "signed.pdf").find("Signature is Valid."), std::string::npos);
    EXPECT_EQ(h->finish(), 0);
}
