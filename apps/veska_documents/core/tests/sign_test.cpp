// Certificates, signing and the signature check with real peers: .p12 files made by openssl
// and brought in with pk12util, the real helper preparing the copy, NSS signing it here,
// pdfsig and the helper's own check judging the result, and the private folders looked
// through for anything left behind.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "apps/pdfhelper/testing/helper.hpp"
#include "apps/veska_documents/core/sign.hpp"
#include "apps/veska_documents/core/state.hpp"
#include "apps/veska_documents/testing/drive.hpp"
#include "testkit/testkit.hpp"

namespace sign_test {

using namespace veska_documents;
namespace fs = std::filesystem;

namespace {

using pdfhelper::test::read_file;
using pdfhelper::test::write_file;

// ASSERT_EQ returns only from this function, so a failed tool run is recorded with its output but
// the caller goes on to its next step. The first failure in a log is therefore the one to read;
// later ones may follow from it.
void ok(const testkit::Run_Result& r) { ASSERT_EQ(r.status, 0) << r.output; }

// A test CA; Ada, whom it issued; Old, whom it issued for a month long past. Each as .p12.
struct Keys {
    // The paths below lead into this folder, so it has to live as long as any test uses them.
    testkit::Temp_Dir dir;
    // ca is the bare PEM certificate and not a .p12, so it serves both for making the CA trusted
    // and as a file of the wrong kind for the import.
    fs::path ca, ada, ada_cert, old;
};

// Makes a key and a request, has the CA sign the request, then packs key and certificate into
// who.p12. ca.pem and ca.key must already be in d. times goes to openssl as it stands, so the
// validity can be a number of days or a pair of fixed ends. The .p12 holds no CA certificate,
// which is why bringing it in doesn't make its issuer known to the store.
void issue(const fs::path& d, const std::string& who, const std::string& subject, std::vector<std::string> times) {
    ok(testkit::run({"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", (d / (who + ".key")).string(),
                     "-out", (d / (who + ".csr")).string(), "-subj", subject}));
    std::vector<std::string> x509 = {"openssl", "x509", "-req", "-in", (d / (who + ".csr")).string(), "-CA",
                                     (d / "ca.pem").string(), "-CAkey", (d / "ca.key").string(),
                                     "-CAcreateserial", "-out", (d / (who + ".pem")).string()};
    // The validity options are added last, after the part of the command that is the same for each
    // signer.
    x509.insert(x509.end(), times.begin(), times.end());
    ok(testkit::run(x509));
    ok(testkit::run({"openssl", "pkcs12", "-export", "-inkey", (d / (who + ".key")).string(), "-in",
                     (d / (who + ".pem")).string(), "-out", (d / (who + ".p12")).string(), "-passout",
                     "pass:p12\tsecret"}));
}

// The files are made on the first call and shared by the tests of this process after that, since
// making RSA keys is slow. Tests may read them but must not change or remove them. The first call
// needs openssl on PATH; later calls run nothing, so they also work while a test has PATH pointing
// elsewhere.
const Keys& keys() {
    static Keys* k = [] {
        // This k hides the static one outside; the returned pointer is what initialises it, and it
        // happens once.
        auto* k = new Keys;
        const fs::path d = k->dir.path;
        ok(testkit::run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                         (d / "ca.key").string(), "-out", (d / "ca.pem").string(), "-days", "30", "-subj",
                         "/CN=Test CA/O=Tanvo Tests"}));
        // Ten days of validity is what the listing test measures against when it looks at the
        // expiry time.
        issue(d, "ada", "/CN=Ada Lovelace/O=Analytical Engines/emailAddress=ada@example.org", {"-days", "10"});
        issue(d, "old", "/CN=Old Signer/O=Tanvo Tests", {"-not_before", "20200101000000Z", "-not_after",
                                                         "20200201000000Z"});
        k->ca = d / "ca.pem";
        k->ada = d / "ada.p12";
        k->ada_cert = d / "ada.pem";
        k->old = d / "old.p12";
        return k;
    }();
    return *k;
}

// The real helper, a state folder, a runtime folder and a certificate folder of the test's own.
struct Setting {
    // nss is built from docs.dir.path, and members are initialised in the order they are declared,
    // so docs has to stay above nss.
    doc_test::Real_Documents docs;
    testkit::Temp_Dir runtime;
    fs::path nss;
    // The certificate folder is named here but not created, because some tests need to see what
    // happens before it exists. Both variables belong to the whole process, so a Setting must be
    // made before the code under test asks for its folders, and two must not live at the same
    // time.
    Setting() : nss(docs.dir.path / "home-nssdb") {
        ::setenv("XDG_RUNTIME_DIR", runtime.path.c_str(), 1);
        ::setenv("TANVO_NSS_DIR", nss.c_str(), 1);
    }
    // Unsetting both keeps the next test from being sent to folders that are removed together with
    // this Setting.
    ~Setting() {
        ::unsetenv("XDG_RUNTIME_DIR");
        ::unsetenv("TANVO_NSS_DIR");
    }
    // Runs the import directly, without a State or a dialog. An empty string means success,
    // anything else is the sentence for the user. The default password is the one issue() packs
    // the files with; its tab checks that white space survives the way to pk12util.
    std::string bring_in(const fs::path& p12, std::string_view password = "p12\tsecret") {
        Import_Job job{.file = p12.string(), .password = secret::Buffer(password), .nss = nss_dir()};
        return import_run(job);
    }
    // Every file left in the runtime folder, and this program's private files in /tmp.
    std::vector<std::string> left() const {
        // The runtime folder is searched at every depth, /tmp only at its top level and only for
        // names carrying this process's id, so files of other processes running beside it aren't
        // counted. An error ends a loop instead of throwing. Tests that put files of their own in
        // the runtime folder must remove them before they call this.
        std::vector<std::string> out;
        std::error_code e;
        for (auto it = fs::recursive_directory_iterator(runtime.path, e); !e && it != fs::recursive_directory_iterator();
             it.increment(e))
            out.push_back(it->path().string());
        const std::string mine = "tanvo-documents-p12-" + std::to_string(::getpid());
        const std::string check = "tanvo-documents-check-" + std::to_string(::getpid());
        for (auto it = fs::directory_iterator("/tmp", e); !e && it != fs::directory_iterator(); it.increment(e))
            if (const std::string n = it->path().filename().string(); n.starts_with(mine) || n.starts_with(check))
                out.push_back(it->path().string());
        return out;
    }
};

// Gives only the printed report and drops the exit status, as the tests look for phrases in the
// text. The sql: prefix picks the NSS database format kept in cert9.db and key4.db.
std::string pdfsig(const fs::path& nss, const fs::path& pdf) {
    return testkit::run({"pdfsig", "-nssdir", "sql:" + nss.string(), pdf.string()}).output;
}

// The document open in a State, as the window has it.
State opened(const fs::path& pdf) {
    State s;
    // open() only hands back the work to be done; settle carries it out, so the document is there
    // or open_err is set when this returns.
    doc_test::settle(s, open(s, pdf.string()));
    // EXPECT and not ASSERT, because ASSERT can't be used in a function that returns a value.
    // Callers therefore check s.doc themselves before they use it.
    EXPECT_TRUE(s.doc) << s.open_err;
    return s;
}

// Signs the open document with the first certificate into its "(signed).pdf".
std::string sign_with(State& s, std::string_view password, std::string* dest = nullptr) {
    // With no certificate in the store this returns early and leaves dest untouched; otherwise the
    // result is that of sign_run, empty on success. The box is left, top, right and bottom in that
    // order, here 210 wide and 64 high.
    const auto certs = certs_find_run(nss_dir());
    if (certs.empty()) return "no certificate";
    Sign_Job job{.doc = s.doc,
                 .dest = signed_copy_path(s.doc->path),
                 .page = 0,
                 .rect = "20.00,200.00,230.00,264.00",
                 .cert = certs[0].id,
                 .password = secret::Buffer(password),
                 .name = certs[0].name,
                 .reason = "Approved",
                 .nss = nss_dir()};
    // Filled in before signing, so a caller also learns the name when signing fails and can check
    // that no file was written there.
    if (dest) *dest = job.dest;
    return sign_run(job);
}

}  // namespace

TEST(Certificates, ABroughtInP12IsListedWithWhatItSays) {
    Setting set;
    // The rest depends on starting without a folder: the search that follows must find nothing and
    // must not create one either.
    ASSERT_FALSE(fs::exists(set.nss));
    EXPECT_TRUE(certs_find_run(nss_dir()).empty()) << "no database yet: no certificates, nothing made";
    EXPECT_FALSE(fs::exists(set.nss));
    // A wrong password: its message, and nothing brought in.
    EXPECT_EQ(set.bring_in(keys().ada, "p12 secret"), "That isn't its password.");
    EXPECT_TRUE(certs_find_run(nss_dir()).empty());
    // Even the failed import has made the store's folder by now. The mask keeps the nine
    // permission bits and drops special ones such as set-group-ID, which a folder can inherit and
    // which don't matter here.
    EXPECT_EQ((fs::status(set.nss).permissions() & fs::perms::all), fs::perms::owner_all)
        << "the store is made private";
    EXPECT_EQ(set.bring_in(keys().ada), "");
    const auto certs = certs_find_run(nss_dir());
    ASSERT_EQ(certs.size(), 1u);
    EXPECT_EQ(certs[0].name, "Ada Lovelace");
    EXPECT_EQ(certs[0].org, "Analytical Engines");
    EXPECT_EQ(certs[0].email, "ada@example.org");
    EXPECT_EQ(certs[0].issuer, "Test CA");
    // The certificate was issued for 10 days, perhaps some tests ago, so its end must lie between
    // 9 and 11 days of 86400 seconds from now.
    const std::int64_t now = std::time(nullptr);
    EXPECT_GT(certs[0].expires, now + 9 * 86400);
    EXPECT_LT(certs[0].expires, now + 11 * 86400);
    // The message is evaluated only when the expectation fails, which means the list has an entry;
    // that is why [0] is allowed on a list that is normally empty.
    EXPECT_TRUE(set.left().empty()) << set.left()[0];

    // A PEM certificate isn't a .p12 at all, so it must give the general failure and not the
    // sentence about the password. Only the start is compared, leaving the detail after the colon
    // free.
    const std::string not_p12 = set.bring_in(keys().ca);
    EXPECT_TRUE(not_p12.starts_with("The certificate couldn't be brought in: ")) << not_p12;
}

TEST(Certificates, TheNssFolderAndTheToolsFailures) {
    Setting set;
    ::setenv("TANVO_NSS_DIR", "", 1);
    // HOME may be unset, and a std::string can't be built from a null pointer, hence the empty
    // fallback.
    const char* home = std::getenv("HOME");
    EXPECT_EQ(nss_dir(), std::string(home ? home : "") + "/.pki/nssdb") << "an empty TANVO_NSS_DIR counts as unset";
    ::setenv("TANVO_NSS_DIR", set.nss.c_str(), 1);
    // A folder that holds no database: pk12util makes it as it brings the certificate in.
    fs::create_directories(set.nss);
    EXPECT_EQ(set.bring_in(keys().ada), "");
    EXPECT_EQ(certs_find_run(nss_dir()).size(), 1u);
    // Without the NSS tools on PATH.
    fs::remove_all(set.nss);
    // Copied into a string because the pointer from getenv need not stay valid once setenv changes
    // the same variable.
    const std::string path = std::getenv("PATH");
    ::setenv("PATH", set.runtime.path.c_str(), 1);
    // PATH now names a folder without any tools, and the store was just removed, so the import has
    // to make a new one and fails at that step. keys() was already called above, so nothing here
    // needs openssl.
    EXPECT_EQ(set.bring_in(keys().ada),
              "The certificate store couldn't be made (are the NSS tools, libnss3-tools, installed?).");
    ::setenv("PATH", path.c_str(), 1);
    EXPECT_TRUE(set.left().empty()) << set.left()[0];
}

// pk12util in front of the real one: what it was given and how the password file stood.
TEST(Certificates, ThePasswordGoesThroughAPrivateFileOnly) {
    Setting set;
    testkit::Temp_Dir bin;
    const fs::path log = bin.path / "log";
    write_file(bin.path / "pk12util",
               "#!/bin/sh\n"
               "f=''; prev=''\n"
               "for a in \"$@\"; do [ \"$prev\" = -w ] && f=$a; prev=$a; done\n"
               "{ echo \"args $*\"; stat -c 'file %a' \"$f\"; stat -c 'folder %a' \"$(dirname \"$f\")\";"
               " printf 'bytes '; od -An -tx1 \"$f\" | tr -d ' \\n'; echo; env | grep -c 'secret' ; } > '" +
                   log.string() + "'\n"
               "exec /usr/bin/pk12util \"$@\"\n");
    // The owner's execute bit is needed, or the search through PATH would pass over the script and
    // reach the real tool, leaving no log.
    fs::permissions(bin.path / "pk12util", fs::perms::owner_all);
    const std::string path = std::getenv("PATH");
    ::setenv("PATH", (bin.path.string() + ":" + path).c_str(), 1);
    // The result is kept and PATH put back before anything is checked, so later tools are the real
    // ones whatever the outcome.
    const std::string err = set.bring_in(keys().ada);
    ::setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(err, "");
    const std::string seen = read_file(log);
    EXPECT_NE(seen.find("file 600\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find("folder 700\n"), std::string::npos) << seen;
    // The script prints a line end right after the hex digits. A line end inside the password file
    // would show as two more digits before it, and this search would fail.
    EXPECT_NE(seen.find("bytes 70313209736563726574\n"), std::string::npos) << "byte for byte, no line end\n"
                                                                               << seen;
    // Only the first line of the log is searched, as that is the one with the arguments.
    EXPECT_EQ(seen.substr(0, seen.find('\n')).find("secret"), std::string::npos) << "not in the arguments";
    // grep -c prints its count on a line of its own; the line ends on both sides keep a count such
    // as 10 from matching.
    EXPECT_NE(seen.find("\n0\n"), std::string::npos) << "not in the environment\n" << seen;
    EXPECT_TRUE(set.left().empty()) << set.left()[0];
}

TEST(Signing, TheSignedCopyVerifiesAndNothingSecretIsLeft) {
    Setting set;
    ASSERT_EQ(set.bring_in(keys().ada), "");
    const fs::path pdf = set.docs.copy("pages.pdf", "Report.PDF");
    State s = opened(pdf);
    ASSERT_TRUE(s.doc);
    std::string dest;
    // The store was made by the import and has no password, so an empty one has to be enough.
    ASSERT_EQ(sign_with(s, "", &dest), "");
    EXPECT_EQ(dest, (pdf.parent_path() / "Report (signed).pdf").string());
    const std::string report = pdfsig(set.nss, dest);
    EXPECT_NE(report.find("Signature #1"), std::string::npos) << report;
    // The numbering starts at 1, so finding #1 and not #2 means exactly one signature.
    EXPECT_EQ(report.find("Signature #2"), std::string::npos) << report;
    EXPECT_NE(report.find("Signer Certificate Common Name: Ada Lovelace"), std::string::npos) << report;
    EXPECT_NE(report.find("Signature Validation: Signature is Valid."), std::string::npos) << report;
    EXPECT_NE(report.find("Signature Type: adbe.pkcs7.detached"), std::string::npos) << report;
    EXPECT_NE(report.find("Signing Hash Algorithm: SHA-256"), std::string::npos) << report;
    // This phrase tells that the signed range reaches over the whole file, so nothing was appended
    // after signing.
    EXPECT_NE(report.find("Total document signed"), std::string::npos) << report;
    // The copy opens.
    State again = opened(dest);
    ASSERT_TRUE(again.doc);
    EXPECT_EQ(again.doc->signatures, 1);
    // A second signing of the same document takes the next free name.
    EXPECT_EQ(signed_copy_path(pdf.string()), (pdf.parent_path() / "Report (signed 2).pdf").string());
    EXPECT_TRUE(set.left().empty()) << set.left()[0];
    // left() proves that the program's own files are gone; this makes sure the clean-up didn't
    // take the store along with them.
    EXPECT_TRUE(fs::exists(set.nss / "key4.db")) << "the user's keys stay where they are";
}

TEST(Signing, ALockedStoreWantsItsPassword) {
    Setting set;
    fs::create_directories(set.nss);
    write_file(set.runtime.path / "pw", "store pass");
    // Makes the store with a password of its own. The two tools are run by hand because bring_in
    // has no way to pass a store password; pk12util below needs both, -w for the .p12 and -k for
    // the store.
    ok(testkit::run({"certutil", "-N", "-d", "sql:" + set.nss.string(), "-f", (set.runtime.path / "pw").string()}));
    write_file(set.runtime.path / "p12pw", "p12\tsecret");
    ok(testkit::run({"pk12util", "-i", keys().ada.string(), "-d", "sql:" + set.nss.string(), "-w",
                     (set.runtime.path / "p12pw").string(), "-k", (set.runtime.path / "pw").string()}));
    // These two files are the test's own. left() lists the whole runtime folder, so leaving them
    // here would make the last expectation fail.
    fs::remove(set.runtime.path / "pw");
    fs::remove(set.runtime.path / "p12pw");
    const fs::path pdf = set.docs.copy("forms.pdf", "form.pdf");
    State s = opened(pdf);
    ASSERT_TRUE(s.doc);
    std::string dest;
    // One letter short of the right password. The sentence must speak of the certificate's
    // password and dest must stay unwritten, so the second try starts from the same state.
    EXPECT_EQ(sign_with(s, "store pas", &dest), "That isn't the certificate's password.");
    EXPECT_FALSE(fs::exists(dest)) << "no copy is written";
    EXPECT_EQ(sign_with(s, "store pass", &dest), "");
    EXPECT_NE(pdfsig(set.nss, dest).find("Signature is Valid."), std::string::npos);
    EXPECT_TRUE(set.left().empty()) << set.left()[0];
}

TEST(Signing, CopyNames) {
    testkit::Temp_Dir dir;
    const std::string d = dir.path.string();
    // The table pins the order in which endings come off: a last .pdf first, then a last .PDF,
    // each at most once. Report.PDF.pdf loses both and becomes Report, while Report.pdf.PDF loses
    // only .PDF and keeps .pdf in its name. A name without an ending is kept whole, and an empty
    // path still gives a usable name.
    struct Case {
        std::string path, want;
    } cases[] = {{d + "/Report.PDF", d + "/Report (signed).pdf"},
                 {d + "/Report.pdf.PDF", d + "/Report.pdf (signed).pdf"},
                 {d + "/Report.PDF.pdf", d + "/Report (signed).pdf"},
                 {d + "/notes", d + "/notes (signed).pdf"},
                 {"", "./. (signed).pdf"}};
    for (const auto& c : cases) EXPECT_EQ(signed_copy_path(c.path), c.want) << c.path;
    // From here the name depends on what is on disk. The first copy has no number, so a taken name
    // is followed by 2 and then 3.
    write_file(dir.path / "Report (signed).pdf", "x");
    EXPECT_EQ(signed_copy_path(d + "/Report.PDF"), d + "/Report (signed 2).pdf");
    write_file(dir.path / "Report (signed 2).pdf", "x");
    EXPECT_EQ(signed_copy_path(d + "/Report.PDF"), d + "/Report (signed 3).pdf");
}

// One document signed by each kind of signer, and changed after; the check's verdicts and
// sentences, against a certificates-only copy of the user's store.
TEST(Signature_Check, VerdictsAndTheirSentences) {
    Setting set;
    ASSERT_EQ(set.bring_in(keys().ada), "");
    ASSERT_EQ(set.bring_in(keys().old), "");
    const auto certs = certs_find_run(nss_dir());
    ASSERT_EQ(certs.size(), 2u);
    // Signs a fresh copy of the same document under the name as, so the original stays beside the
    // signed copy for the checks further down. The signature goes on page 1, the second, to show
    // that the page is carried through. If nobody called who is listed, the path returned is
    // empty.
    auto signed_by = [&](const std::string& who, const char* as) {
        State s = opened(set.docs.copy("pages.pdf", as));
        for (const Cert& c : certs)
            if (c.name == who) {
                Sign_Job job{.doc = s.doc, .dest = signed_copy_path(s.doc->path), .page = 1,
                             .rect = "10.00,20.00,220.00,84.00", .cert = c.id, .name = c.name, .nss = nss_dir()};
                EXPECT_EQ(sign_run(job), "");
                return fs::path(job.dest);
            }
        return fs::path();
    };
    const fs::path ada = signed_by("Ada Lovelace", "ada.pdf");
    const fs::path old = signed_by("Old Signer", "old.pdf");
    // One byte of the signing time changed: inside the signed range.
    std::string bytes = read_file(ada);
    const std::size_t when = bytes.find("/M (D:2");
    ASSERT_NE(when, std::string::npos);
    // The sought text is seven characters long and its last one, at index 6, is the first digit of
    // the year; 2 becomes 1.
    bytes[when + 6] = '1';
    write_file(set.docs.dir.path / "changed.pdf", bytes);
    // A prepared copy never signed: an empty signature field.
    State blank = opened(set.docs.copy("pages.pdf", "blank.pdf"));
    // The helper is asked for the prepared copy directly, and the NSS step that would fill in the
    // signature is left out.
    const Answer prepared = helper_ask(blank.doc->helper, {"sign", "0", "10,10,100,40", "Nobody"});
    ASSERT_EQ(prepared.status, 0);
    // The helper's answer starts with a line of its own, and the PDF begins after the first line
    // end.
    write_file(set.docs.dir.path / "unsigned.pdf", prepared.body.text().substr(prepared.body.text().find('\n') + 1));

    // The last argument is only an address: it becomes part of the name of the check's private
    // folder, so checks running at the same time need different ones.
    auto check = [&](const fs::path& pdf) { return check_run(pdf.string(), "", nss_dir(), &pdf); };
    const std::string today = day_words(std::time(nullptr));
    {
        // The CA isn't in the store yet, so the signature is valid and counts as good although the
        // certificate isn't trusted. The two verdicts are separate: status is about the document,
        // cert about the signer.
        const auto sigs = check(ada);
        ASSERT_EQ(sigs.size(), 1u);
        EXPECT_EQ(sigs[0].page, 1);
        EXPECT_EQ(sigs[0].rect, (Rect{10, 20, 220, 84}));
        EXPECT_EQ(sigs[0].status, "valid");
        EXPECT_EQ(sigs[0].signer, "Ada Lovelace");
        EXPECT_EQ(signature_words(sigs[0]).text,
                  "Signed by Ada Lovelace on " + today +
                      " — intact, though its certificate isn't from anyone this computer trusts.");
        EXPECT_TRUE(signature_words(sigs[0]).good);
    }
    // The CA made trusted in the user's store: the check's copy trusts it too.
    ok(testkit::run({"certutil", "-A", "-d", "sql:" + set.nss.string(), "-n", "Test CA", "-t", "CT,C,C", "-a", "-i",
                     keys().ca.string()}));
    {
        // Nothing in the PDF has changed since the last check, only the store, so the new verdict
        // shows that each check takes the store as it is now.
        const auto sigs = check(ada);
        ASSERT_EQ(sigs.size(), 1u);
        EXPECT_EQ(sigs[0].cert, "trusted");
        EXPECT_EQ(signature_words(sigs[0]).text,
                  "Signed by Ada Lovelace on " + today + " — intact, with a certificate this computer trusts.");
    }
    {
        // The CA is trusted by this time, and still the expiry is what gets told.
        const auto sigs = check(old);
        ASSERT_EQ(sigs.size(), 1u);
        EXPECT_EQ(sigs[0].cert, "expired");
        EXPECT_EQ(signature_words(sigs[0]).text,
                  "Signed by Old Signer on " + today + " — intact, though its certificate has since expired.");
    }
    {
        // The sentence still names today although the year in the file was altered, so the day
        // shown isn't taken from the edited text. A changed document gets no word about its
        // certificate.
        const auto sigs = check(set.docs.dir.path / "changed.pdf");
        ASSERT_EQ(sigs.size(), 1u);
        EXPECT_EQ(sigs[0].status, "changed");
        EXPECT_EQ(signature_words(sigs[0]).text,
                  "Signed by Ada Lovelace on " + today + ". The document has been changed since it was signed.");
        EXPECT_FALSE(signature_words(sigs[0]).good);
    }
    {
        // An empty signature field is reported as an entry of its own and must not count as good.
        // The exact status is left open and shown on failure.
        const auto sigs = check(set.docs.dir.path / "unsigned.pdf");
        ASSERT_EQ(sigs.size(), 1u);
        EXPECT_FALSE(signature_words(sigs[0]).good) << sigs[0].status;
    }
    // This is the original that was signed into a copy, so it also shows that signing leaves its
    // source alone. A missing file gives the same empty list, so an empty result doesn't tell the
    // two apart.
    EXPECT_TRUE(check(set.docs.dir.path / "ada.pdf").empty()) << "an unsigned document has none";
    EXPECT_TRUE(check(set.docs.dir.path / "missing.pdf").empty());
    EXPECT_TRUE(set.left().empty()) << set.left()[0];
}

// certutil in front of the real one: the check's folder before and after it makes the rest of
// the database, and the keys that database then holds.
TEST(Signature_Check, TheCheckSeesNoKeys) {
    Setting set;
    ASSERT_EQ(set.bring_in(keys().ada), "");
    State s = opened(set.docs.copy("pages.pdf", "doc.pdf"));
    std::string dest;
    ASSERT_EQ(sign_with(s, "", &dest), "");
    testkit::Temp_Dir bin;
    const fs::path log = bin.path / "log";
    // The script takes the folder from the third argument with its sql: prefix cut off, so it
    // relies on certutil being called with the database in that place. It lists the folder before
    // and after the real tool runs, then asks it for the keys. The log is appended to, so a second
    // call wouldn't wipe out the first.
    write_file(bin.path / "certutil",
               "#!/bin/sh\n"
               "d=${3#sql:}\n"
               "{ echo before; ls \"$d\"; } >> '" + log.string() + "'\n"
               "/usr/bin/certutil \"$@\"\n"
               "{ echo after; ls \"$d\"; echo keys; /usr/bin/certutil -K -d \"$3\" 2>&1; } >> '" + log.string() + "'\n");
    fs::permissions(bin.path / "certutil", fs::perms::owner_all);
    const std::string path = std::getenv("PATH");
    ::setenv("PATH", (bin.path.string() + ":" + path).c_str(), 1);
    // The value is never read; the address of tag names the private folder, and the end of the
    // test needs the same address again.
    const int tag = 0;
    const auto sigs = check_run(dest, "", nss_dir(), &tag);
    ::setenv("PATH", path.c_str(), 1);
    ASSERT_EQ(sigs.size(), 1u);
    EXPECT_EQ(sigs[0].status, "valid");
    const std::string seen = read_file(log);
    // Before certutil runs, the copy holds the certificates alone. key4.db appears only
    // afterwards, so it was newly made there and not copied from the user's store.
    EXPECT_EQ(seen.substr(0, seen.find("after")), "before\ncert9.db\n") << seen;
    EXPECT_NE(seen.find("after\ncert9.db\nkey4.db\npkcs11.txt\n"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("Ada"), std::string::npos) << "no key of the user's in the copy\n" << seen;
    EXPECT_TRUE(set.left().empty()) << set.left()[0];

    // A private folder already there in the check's place: it gives up and leaves it be.
    char name[160];
    // Must follow the name check_run builds from the process id and the tag's address. If the two
    // drift apart the folders no longer collide, the check succeeds, and the expectation of an
    // empty list below fails.
    std::snprintf(name, sizeof name, "/tanvo-documents-check-%d-%p", int(::getpid()), static_cast<const void*>(&tag));
    const fs::path taken = set.runtime.path.string() + name;
    fs::create_directory(taken);
    // The same call found one signature a moment ago, so an empty list can only come from the
    // folder being taken. It must also survive: the check removes just what it made itself.
    EXPECT_TRUE(check_run(dest, "", nss_dir(), &tag).empty());
    EXPECT_TRUE(fs::exists(taken));
}

TEST(Signature_Check, ReadingTheAnswerAndTheBar) {
    // A line needs at least nine fields separated by tabs. The first has nine, a carriage return
    // at its end and an escaped tab in the name; the second has eleven, and the surplus is
    // ignored; the third has eight and is dropped, as is the blank line. The last has an empty
    // name and time 0 and is kept, so sigs[2] is the entry for page 3.
    const auto sigs = parse_signatures(
        "0\t10.00\t20.00\t220.00\t84.00\tvalid\ttrusted\tAda\\tL\t86400\r\n"
        "1\t1\t2\t3\t4\tvalid\tuntrusted\tBob\t0\t\textra\n"
        "2\t1\t2\t3\t4\tchanged\tunknown\tEve\n"
        "\n"
        "3\t1\t2\t3\t4\tinvalid\tunknown\t\t0\n");
    ASSERT_EQ(sigs.size(), 3u) << "a line of eight fields is skipped";
    EXPECT_EQ(sigs[0].rect, (Rect{10, 20, 220, 84}));
    EXPECT_EQ(sigs[0].signer, "Ada\tL");
    EXPECT_EQ(sigs[0].at, 86400);
    EXPECT_EQ(sigs[1].signer, "Bob");
    // An empty name turns into "someone", and time 0 leaves out the day.
    EXPECT_EQ(signature_words(sigs[2]).text, "Signed by someone. The signature isn't valid.");

    EXPECT_EQ(day_words(86400), "2 January 1970");
    // 0 stands for an unknown time, so it gives no words instead of the first day of the epoch.
    EXPECT_EQ(day_words(0), "");
    EXPECT_EQ(day_words(1772668800), "5 March 2026");
    Signature trusted{.status = "valid", .cert = "trusted"};
    EXPECT_EQ(signature_words(trusted).text, "Signed by someone — intact, with a certificate this computer trusts.");
    Signature revoked{.status = "valid", .cert = "revoked", .signer = "Ada", .at = 86400};
    EXPECT_EQ(signature_words(revoked).text,
              "Signed by Ada on 2 January 1970 — intact, but its certificate has been withdrawn.");
    Signature odd{.status = "unknown", .signer = "Ada"};
    EXPECT_EQ(signature_words(odd).text, "Signed by Ada. Documents couldn't check the signature.");

    // One signature is summed up by its own full sentence; from two on, only the number is told.
    EXPECT_EQ(signatures_summary({trusted}).text, signature_words(trusted).text);
    // A single signature that isn't good spoils the whole summary. The withdrawn certificate
    // doesn't: the pair below includes it and still counts as good, because its document is
    // intact.
    auto three = signatures_summary({trusted, revoked, sigs[2]});
    EXPECT_EQ(three.text, "This PDF has 3 signatures, not all of them good.");
    EXPECT_FALSE(three.good);
    auto two = signatures_summary({trusted, revoked});
    EXPECT_EQ(two.text, "This PDF has 2 signatures.");
    EXPECT_TRUE(two.good);
}

TEST(Signature_Check, TheResultReachesOnlyItsDocumentAndTheBarTakesItsRoom) {
    State s;
    // A document built by hand, with no file or helper behind it, is enough here, because only the
    // layout and the identity of the document matter.
    s.doc = std::make_shared<Doc>();
    s.doc->pages = {{400, 300}, {300, 500}};
    lay_out(s);
    const float full = s.view_h;
    const std::vector<Signature> two = {{.status = "valid", .cert = "trusted"}, {.status = "changed"}};
    (void)update(s, msg::Signatures_Checked{std::make_shared<Doc>(), two});
    EXPECT_TRUE(s.signatures.empty()) << "the result of a document no longer open is dropped";
    (void)update(s, msg::Signatures_Checked{s.doc, two});
    // Results are matched by the document they were made for: the one above carried another Doc
    // and was dropped, this one carries the open one. The bar then takes one row from the view.
    ASSERT_EQ(s.signatures.size(), 2u);
    EXPECT_EQ(s.view_h, full - sigs_row_h);
    (void)update(s, msg::Sigs_Details{});
    // The details add one line per signature, two here; sending the message again folds them away.
    EXPECT_EQ(s.view_h, full - sigs_row_h - 2 * sigs_line_h);
    (void)update(s, msg::Sigs_Details{});
    EXPECT_EQ(s.view_h, full - sigs_row_h);
    (void)update(s, msg::Signatures_Checked{s.doc, {two[0]}});
    (void)update(s, msg::Sigs_Details{});
    EXPECT_EQ(s.view_h, full - sigs_row_h) << "one signature has no lines to show";
}

namespace {

// Builds what the file dialog would hand back. With ok false it stands for a cancelled dialog,
// even if paths are given.
veska::Files picked(std::vector<std::string> paths, bool ok = true) {
    veska::Files f;
    f.paths = std::move(paths);
    f.ok = ok;
    return f;
}

// The file picked, the password typed and "Bring It In" pressed; the import and the search
// after it run for real.
void bring_in_through_the_dialog(State& s, const fs::path& p12, std::string_view password) {
    // The steps have to come in this order, as picking a file clears the password field. An ASSERT
    // in here ends only this helper, not the test that calls it.
    update(s, msg::Cert_Import_Picked{picked({p12.string()})});
    ASSERT_EQ(s.import_path, p12.string());
    EXPECT_EQ(veska::text_view(s.import_password), "") << "a picked file asks afresh";
    veska::text_set(s.import_password, password);
    // update() changes the state at once and returns the work undone. Keeping it in go lets the
    // lines below look at the state while the import is still pending.
    Cmd go = update(s, msg::Cert_Import_Go{});
    EXPECT_TRUE(s.import_path.empty()) << "the dialog closes as the import starts";
    EXPECT_EQ(veska::text_view(s.import_password), "") << "the typed password leaves the field with the job";
    EXPECT_TRUE(s.sign_busy);
    // Runs the import and whatever its result asks for next, so after a good import the new list
    // has arrived too.
    doc_test::settle(s, std::move(go));
    EXPECT_FALSE(s.sign_busy);
}

}  // namespace

TEST(Certificates, TheImportDialogBringsInAP12AndListsIt) {
    Setting set;
    State s;
    EXPECT_TRUE(s.import_password.secret);
    const Cmd pick = update(s, msg::Cert_Import{});
    ASSERT_EQ(pick.core.kind, veska::Cmd_Kind::Open_Files);
    EXPECT_EQ(pick.core.dialog.title, "Bring in a certificate");
    EXPECT_FALSE(pick.core.dialog.multiple);
    EXPECT_FALSE(pick.core.dialog.directory);
    ASSERT_EQ(pick.core.dialog.filters.size(), 1u);
    EXPECT_EQ(pick.core.dialog.filters[0].name, "Certificates (.p12, .pfx)");
    EXPECT_EQ(pick.core.dialog.filters[0].patterns, (std::vector<std::string>{"*.p12", "*.pfx", "*.P12", "*.PFX"}));

    // A cancelled dialog, or one that gave no file, opens nothing.
    update(s, msg::Cert_Import_Picked{picked({keys().ada.string()}, false)});
    update(s, msg::Cert_Import_Picked{picked({})});
    // Covers both messages above: a path that came with a cancelled dialog, and an accepted dialog
    // without paths.
    EXPECT_TRUE(s.import_path.empty());

    // The failing try comes first on purpose, so that the good one after it has an old error to
    // clear.
    bring_in_through_the_dialog(s, keys().ada, "p12 secret");
    EXPECT_EQ(s.sign_err, "That isn't its password.");
    EXPECT_TRUE(s.certs.empty());
    EXPECT_TRUE(s.toasts.empty());
    EXPECT_TRUE(set.left().empty()) << set.left()[0];

    bring_in_through_the_dialog(s, keys().ada, "p12\tsecret");
    EXPECT_EQ(s.sign_err, "") << "the last error goes with a good import";
    ASSERT_EQ(s.toasts.size(), 1u);
    EXPECT_EQ(s.toasts[0].text, "The certificate's ready to sign with");
    EXPECT_FALSE(s.certs_looking);
    ASSERT_EQ(s.certs.size(), 1u);
    EXPECT_EQ(s.certs[0].name, "Ada Lovelace");
    EXPECT_EQ(s.certs[0].org, "Analytical Engines");
    EXPECT_EQ(s.certs[0].email, "ada@example.org");
    EXPECT_EQ(s.certs[0].issuer, "Test CA");
    EXPECT_GT(s.certs[0].expires, std::int64_t(std::time(nullptr)) + 9 * 86400);
    EXPECT_EQ(s.cert_chosen, 0);
    EXPECT_TRUE(set.left().empty()) << set.left()[0];

    // A second one: both listed, and the choice can move to it.
    bring_in_through_the_dialog(s, keys().old, "p12\tsecret");
    // Certificates add up in the store. The choice is an index into this list, which is why it can
    // move to 1 only now.
    ASSERT_EQ(s.certs.size(), 2u);
    update(s, msg::Sign_Cert{1});
    EXPECT_EQ(s.cert_chosen, 1);
}

TEST(Certificates, TheDialogsMessagesAndTheChoiceKeptInTheList) {
    Setting set;
    State s;
    // Cancelling forgets the file and what was typed; "Bring It In" with no file does nothing.
    update(s, msg::Cert_Import_Picked{picked({"/nowhere/a.pfx"})});
    veska::text_set(s.import_password, "typed");
    update(s, msg::Cert_Import_Cancel{});
    EXPECT_TRUE(s.import_path.empty());
    EXPECT_EQ(veska::text_view(s.import_password), "");
    // Cancelling emptied the path, and without a path no job may start and the busy mark must stay
    // off.
    EXPECT_TRUE(doc_test::jobs_of(update(s, msg::Cert_Import_Go{})).empty());
    EXPECT_FALSE(s.sign_busy);

    // A failed import keeps the dialog closed and tells its error; nothing is searched.
    s.sign_busy = true;
    // The result message is sent by hand with the busy mark set, as if an import had just ended.
    // No jobs come back, since a failed import leaves the list as it was.
    EXPECT_TRUE(doc_test::jobs_of(update(s, msg::Cert_Imported{"That isn't its password."})).empty());
    EXPECT_FALSE(s.sign_busy);
    EXPECT_EQ(s.sign_err, "That isn't its password.");
    // A good one searches again even while a search runs.
    s.certs_looking = true;
    // A search already running may have read the store before the new certificate was in it, so
    // its answer can't be relied on and a second one has to start.
    EXPECT_EQ(doc_test::jobs_of(update(s, msg::Cert_Imported{""})).size(), 1u);
    EXPECT_TRUE(s.certs_looking);

    const auto certs = [](int n) {
        std::vector<Cert> out(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) out[std::size_t(i)].name = "Signer " + std::to_string(i);
        return out;
    };
    // The choice is held within the list however it is reached. With three listed, 99 becomes 2
    // and -4 becomes 0; when a list of one arrives while 2 is chosen, it becomes 0; an empty list
    // gives 0 too, so 0 doesn't promise that a certificate exists.
    struct Case {
        int listed, chosen;  // the list before, and the choice in it
        int found;           // the list that arrives (-1: a Sign_Cert instead)
        int pick;            // the Sign_Cert's value
        int want;
    };
    const Case cases[] = {
        {3, 2, 1, 0, 0},    // the list shrank under the choice: the last one
        {3, 2, 0, 0, 0},    // none left: 0
        {3, 1, 5, 0, 1},    // a longer list keeps the choice
        {3, 0, -1, -4, 0},  // a negative choice: the first
        {3, 0, -1, 99, 2},  // past the end: the last
        {0, 0, -1, 3, 0},   // nothing to choose from
    };
    for (const Case& c : cases) {
        s.certs = certs(c.listed);
        s.cert_chosen = c.chosen;
        // Set again for each case, so that finding it cleared shows that this very message did it.
        s.certs_looking = true;
        if (c.found >= 0) {
            update(s, msg::Certs_Found{certs(c.found)});
            EXPECT_FALSE(s.certs_looking);
            EXPECT_EQ(s.certs.size(), std::size_t(c.found));
        } else {
            update(s, msg::Sign_Cert{c.pick});
        }
        EXPECT_EQ(s.cert_chosen, c.want) << c.listed << " " << c.chosen << " " << c.found << " " << c.pick;
    }
}

TEST(Signing, PlacedThroughTheDialogTheCopyIsSignedAndOpened) {
    Setting set;
    ASSERT_EQ(set.bring_in(keys().ada), "");
    const fs::path pdf = set.docs.copy("pages.pdf", "Report.pdf");
    State s = opened(pdf);
    ASSERT_TRUE(s.doc);
    const float view_h = s.view_h;
    update(s, msg::Sign_Start{});
    EXPECT_TRUE(s.sign_placing);
    lay_out(s);
    EXPECT_EQ(s.view_h, view_h - placing_bar_h) << "the placing bar takes its room";
    update(s, msg::Escape{});
    EXPECT_FALSE(s.sign_placing) << "Escape ends placing first";
    update(s, msg::Sign_Start{});
    // Put there by hand, so that the check below shows that opening the dialog clears it.
    s.sign_err = "an old error";
    // No jobs are returned, yet signature_read is set below: the kept drawing has been looked for
    // by the time the dialog is open.
    EXPECT_TRUE(doc_test::jobs_of(update(s, msg::Sign_At{0, {20, 200}})).empty());
    EXPECT_FALSE(s.sign_placing);
    EXPECT_TRUE(s.sign_open);
    EXPECT_EQ(s.sign_err, "");
    EXPECT_TRUE(s.signature_read);
    EXPECT_TRUE(s.sign_keep);
    EXPECT_TRUE(s.strokes.empty()) << "no drawing kept yet";
    EXPECT_FALSE(s.sign_with_drawing);

    // The certificate tab looks for the certificates; once they are there it doesn't again.
    doc_test::settle(s, update(s, msg::Sign_Tab_Set{7}));
    // 7 lies past the last tab and is brought down to 1, the certificate tab, which also starts
    // the search.
    EXPECT_EQ(s.sign_tab, 1);
    EXPECT_FALSE(s.certs_looking);
    ASSERT_EQ(s.certs.size(), 1u);
    EXPECT_TRUE(doc_test::jobs_of(update(s, msg::Sign_Tab_Set{1})).empty());

    veska::text_set(s.sign_reason, "  Approved \n");
    // The job is held back in sign so that the busy state and the refused second press can be seen
    // before any signing takes place.
    Cmd sign = update(s, msg::Sign_Certify{});
    EXPECT_TRUE(s.sign_busy);
    EXPECT_EQ(veska::text_view(s.cert_password), "");
    EXPECT_TRUE(doc_test::jobs_of(update(s, msg::Sign_Certify{})).empty()) << "one signing at a time";
    // Keeping a reference holds the old document in memory, so the new one can't get the same
    // address and the comparison below means something.
    const Doc_Ref original = s.doc;
    // Carries out the signing and then the opening of the copy that follows from it.
    doc_test::settle(s, std::move(sign));
    EXPECT_FALSE(s.sign_busy);
    EXPECT_EQ(s.sign_err, "");
    EXPECT_FALSE(s.sign_open);
    const fs::path dest = pdf.parent_path() / "Report (signed).pdf";
    ASSERT_TRUE(s.doc);
    EXPECT_NE(s.doc, original);
    EXPECT_EQ(s.doc->path, dest.string()) << "the signed copy is opened in its place";
    EXPECT_EQ(s.doc->signatures, 1);
    ASSERT_FALSE(s.toasts.empty());
    EXPECT_EQ(s.toasts.back().text, "Signed, and saved as \u201CReport (signed).pdf\u201D");
    const std::string report = pdfsig(set.nss, dest);
    EXPECT_NE(report.find("Signer Certificate Common Name: Ada Lovelace"), std::string::npos) << report;
    EXPECT_NE(report.find("Signature Validation: Signature is Valid."), std::string::npos) << report;
    EXPECT_NE(report.find("Total document signed"), std::string::npos) << report;
    EXPECT_TRUE(set.left().empty()) << set.left()[0];
}

TEST(Signing, TheEndOfASigningAndPlacingWithoutADocument) {
    State none;
    update(none, msg::Sign_Start{});
    EXPECT_FALSE(none.sign_placing);
    // Forced on, since Sign_Start refuses without a document. The click must still end placing and
    // must not open the dialog.
    none.sign_placing = true;
    update(none, msg::Sign_At{0, {1, 1}});
    EXPECT_FALSE(none.sign_placing);
    EXPECT_FALSE(none.sign_open);
    EXPECT_TRUE(doc_test::jobs_of(update(none, msg::Sign_Certify{})).empty());

    doc_test::Real_Documents docs;
    const fs::path pdf = docs.copy("pages.pdf", "a.pdf");
    // Lies on disk beforehand as the finished copy, so the messages below can name a real file
    // without any signing.
    const std::string copy = docs.copy("pages.pdf", "a (signed).pdf").string();
    State s = opened(pdf);
    ASSERT_TRUE(s.doc);
    // A failed signing keeps the dialog open with its error.
    s.sign_open = s.sign_busy = true;
    // The last value of Signed is the edit number the copy was made from; the error decides first,
    // and nothing is opened.
    EXPECT_TRUE(doc_test::jobs_of(update(s, msg::Signed{s.doc, "/x (signed).pdf", "It couldn't be signed.", 0})).empty());
    EXPECT_TRUE(s.sign_open);
    EXPECT_FALSE(s.sign_busy);
    EXPECT_EQ(s.sign_err, "It couldn't be signed.");
    // An edit made while it ran keeps the document changed; the copy is opened all the same.
    s.edited = true;
    s.edit_seq = 3;
    // The copy holds the edits up to number 2 while the document is at 3, so one change is in
    // neither the copy nor the saved file and must not be forgotten.
    EXPECT_EQ(doc_test::jobs_of(update(s, msg::Signed{s.doc, copy, "", 2})).size(), 1u);
    EXPECT_TRUE(s.edited);
    EXPECT_FALSE(s.sign_open);
    // With every change in the copy the document is no longer changed.
    EXPECT_EQ(doc_test::jobs_of(update(s, msg::Signed{s.doc, copy, "", 3})).size(), 1u);
    EXPECT_FALSE(s.edited);
    // Another document's signing: its copy opens, this one's changes stay told.
    s.edited = true;
    // The edit number matches here as well, but the signing isn't this document's, so the number
    // says nothing about its changes.
    EXPECT_EQ(doc_test::jobs_of(update(s, msg::Signed{Doc_Ref{}, copy, "", 3})).size(), 1u);
    EXPECT_TRUE(s.edited);
    EXPECT_EQ(s.toasts.back().text, "Signed, and saved as \u201Ca (signed).pdf\u201D");
}

TEST(Drawn_Signature, DrawnOnThePadKeptAndPlacedAsAStamp) {
    doc_test::Real_Documents docs;
    const fs::path pdf = docs.copy("pages.pdf", "a.pdf");
    State s = opened(pdf);
    ASSERT_TRUE(s.doc);
    update(s, msg::Sign_At{0, {40, 300}});
    ASSERT_TRUE(s.pad);
    EXPECT_EQ(s.pad->width, 480);
    EXPECT_EQ(s.pad->height, 160);
    // Counts the pixels whose fourth byte is over half. Four bytes make a pixel, so i starts at 3
    // and steps by 4.
    const auto inked = [&] {
        int n = 0;
        for (std::size_t i = 3; i < s.pad->pixels.size(); i += 4) n += s.pad->pixels[i] > 128;
        return n;
    };
    EXPECT_EQ(inked(), 0);
    // A left press and a drag draw a stroke across the pad.
    const auto sample = [](veska::Sample_Kind kind, float x, float y) {
        veska::Pointer_Sample sm;
        sm.kind = kind;
        sm.button = veska::Mouse_Button::Left;
        sm.buttons.set(veska::Mouse_Button::Left);
        sm.pos = {x, y};
        return sm;
    };
    // One press at (40, 80) and then 40 moves, x from 50 to 440. y falls slowly, to 80 + 400 / 8 =
    // 130 at the end, so the whole stroke stays on the pad of 480 by 160.
    std::vector<veska::Pointer_Sample> drag = {sample(veska::Sample_Kind::Press, 40, 80)};
    for (float x = 50; x <= 440; x += 10) drag.push_back(sample(veska::Sample_Kind::Move, x, 80 + (x - 40) / 8));
    const std::uint64_t version = s.pad->version;
    update(s, msg::Pad_Samples{drag});
    ASSERT_EQ(s.strokes.size(), 1u);
    // The version has to rise with the pixels, as it is the sign that the picture has changed.
    EXPECT_GT(s.pad->version, version);
    EXPECT_GT(inked(), 300) << "the stroke shows on the pad";

    // Put there: a stamp in its box on the page, the drawing kept in a private file.
    doc_test::settle(s, update(s, msg::Sign_Place{}));
    EXPECT_FALSE(s.sign_open);
    EXPECT_TRUE(s.sign_with_drawing);
    ASSERT_TRUE(fs::exists(signature_path()));
    EXPECT_EQ(fs::status(signature_path()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(s.contents.count(0));
    const auto& marks = s.contents.at(0)->marks;
    ASSERT_EQ(marks.size(), 1u);
    // The point given to Sign_At becomes the upper left corner of the stamp. Its right edge at 210
    // makes it 170 wide.
    EXPECT_NEAR(marks[0].rect[0], 40, 0.5);
    EXPECT_NEAR(marks[0].rect[1], 300, 0.5);
    EXPECT_NEAR(marks[0].rect[2], 210, 0.5);
    doc_test::settle(s, update(s, msg::Save{}));
    // Saving wrote into the document itself, so qpdf, a separate reader, can confirm that the mark
    // is a real stamp annotation and not only something in the State.
    const std::string json = testkit::run({"qpdf", "--json", pdf.string()}).output;
    EXPECT_NE(json.find("\"/Subtype\": \"/Stamp\""), std::string::npos) << json.substr(0, 2000);

    // Next time (a new run) the pad starts with it; cleared, the file stays until placed
    // without "Keep it for next time", which removes it.
    State again = opened(pdf);
    update(again, msg::Sign_At{0, {10, 10}});
    // A fresh State knows nothing of the earlier strokes, so these can only have come from the
    // file.
    ASSERT_EQ(again.strokes.size(), 1u);
    ASSERT_EQ(again.strokes[0].size(), s.strokes[0].size());
    for (std::size_t i = 0; i < s.strokes[0].size(); ++i)  // the file keeps four decimals
        EXPECT_NEAR(again.strokes[0][i][1], s.strokes[0][i][1], 1e-4) << i;
    EXPECT_TRUE(again.sign_with_drawing);
    update(again, msg::Pad_Clear{});
    EXPECT_TRUE(again.strokes.empty());
    update(again, msg::Sign_Close{});
    // Clearing and closing touch only the State; the file changes when a signature is placed.
    EXPECT_TRUE(fs::exists(signature_path()));
    update(again, msg::Sign_At{0, {10, 10}});
    update(again, msg::Pad_Samples{drag});
    update(again, msg::Sign_Keep{false});
    doc_test::settle(again, update(again, msg::Sign_Place{}));
    // The signature was placed with keeping turned off, and that is what removes the file the
    // first run left.
    EXPECT_FALSE(fs::exists(signature_path()));
}

}  // namespace sign_test
