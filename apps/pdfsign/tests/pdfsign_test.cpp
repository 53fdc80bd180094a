// The signer against real NSS databases: a test CA's certificate brought in from a .p12 that
// openssl made (pk12util), listed and used to sign; openssl checks the signatures.
#include <gtest/gtest.h>

#include <array>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "apps/pdfsign/pdfsign.hpp"
#include "testkit/testkit.hpp"

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const fs::path& p, std::string_view bytes) {
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // tool reads it.
    std::ofstream(p, std::ios::binary) << bytes;
}

// A failed ASSERT_EQ returns from this function only: the test is marked as failed with the tool's
// output, but the caller runs on.
void ok(const testkit::Run_Result& r) {
    ASSERT_EQ(r.status, 0) << r.output;
}

// A CA, a signer it issued (with an organisation and an e-mail address) and its .p12.
struct Keys {
    testkit::Temp_Dir dir;
    fs::path ca, cert, p12;
};

// Made on the first call and shared by the tests of this process, which saves generating two RSA
// keys for each. The object is never deleted, so its paths stay valid to the end.
const Keys& keys() {
    static Keys* k = [] {
        auto* k = new Keys;
        const fs::path d = k->dir.path;
        k->ca = d / "ca.pem";
        k->cert = d / "cert.pem";
        k->p12 = d / "ada.p12";
        // Self-signed and valid for 30 days, longer than the 10 days of the certificate it issues,
        // so the chain holds as long as the signer does.
        ok(testkit::run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", (d / "ca.key").string(),
                         "-out", k->ca.string(), "-days", "30", "-subj", "/CN=Test CA/O=Tanvo Tests"}));
        // Only a request at this point; the next command has the CA turn it into a certificate.
        ok(testkit::run({"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", (d / "ada.key").string(), "-out",
                         (d / "ada.csr").string(), "-subj",
                         "/CN=Ada Lovelace/O=Analytical Engines/emailAddress=ada@example.org"}));
        ok(testkit::run({"openssl", "x509", "-req", "-in", (d / "ada.csr").string(), "-CA", k->ca.string(), "-CAkey",
                         (d / "ca.key").string(), "-CAcreateserial", "-out", k->cert.string(), "-days", "10"}));
        // The password here must match the one `database` writes to its "p12-pw" file.
        ok(testkit::run({"openssl", "pkcs12", "-export", "-inkey", (d / "ada.key").string(), "-in", k->cert.string(),
                         "-out", k->p12.string(), "-passout", "pass:p12 secret"}));
        return k;
    }();
    return *k;
}

// A database in a folder of its own with the signer brought in; `db_password` locks it.
fs::path database(const testkit::Temp_Dir& dir, std::string_view db_password = {}) {
    // A subfolder, so that the password files written beside it stay out of the database folder.
    const fs::path nss = dir.path / "nssdb";
    fs::create_directories(nss);
    const std::string db = "sql:" + nss.string();
    write_file(dir.path / "db-pw", db_password);
    write_file(dir.path / "p12-pw", "p12 secret");
    if (db_password.empty())
        ok(testkit::run({"certutil", "-N", "-d", db, "--empty-password"}));
    else
        ok(testkit::run({"certutil", "-N", "-d", db, "-f", (dir.path / "db-pw").string()}));
    // Two passwords are in play: -w opens the .p12, and -k, added only for a locked database,
    // opens the database.
    std::vector<std::string> import = {"pk12util", "-i", keys().p12.string(), "-d", db, "-w",
                                       (dir.path / "p12-pw").string()};
    if (!db_password.empty()) import.insert(import.end(), {"-k", (dir.path / "db-pw").string()});
    ok(testkit::run(import));
    return nss;
}

// openssl's verdict on a detached DER signature over `content`, chained to the test CA.
bool verifies(const fs::path& dir, std::string_view der, std::string_view content) {
    // Every call writes the same file names in `dir`, signer.pem included, so a result has to be
    // read before the next call.
    write_file(dir / "sig.der", der);
    write_file(dir / "content", content);
    // -content supplies the bytes a detached signature leaves out, and -binary keeps openssl from
    // converting line ends in them. -CAfile makes the check cover the chain as well as the
    // signature.
    auto r = testkit::run({"openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", (dir / "sig.der").string(),
                           "-content", (dir / "content").string(), "-CAfile", keys().ca.string(), "-purpose", "any",
                           "-signer", (dir / "signer.pem").string(), "-out", "/dev/null"});
    return r.status == 0;
}

// Reads the text after the '=' as UTC: "notAfter=1970-01-02 00:00:00Z" gives 86400. Returns -1
// when it can't be parsed, which no listed certificate should match.
std::int64_t not_after(const fs::path& cert) {
    auto r = testkit::run({"openssl", "x509", "-noout", "-enddate", "-dateopt", "iso_8601", "-in", cert.string()});
    std::tm tm{};
    const std::size_t eq = r.output.find('=');
    if (eq == std::string::npos || !strptime(r.output.c_str() + eq + 1, "%Y-%m-%d %H:%M:%S", &tm)) return -1;
    return static_cast<std::int64_t>(timegm(&tm));
}

}  // namespace

TEST(Pdfsign, ListsTheBroughtInCertificate) {
    testkit::Temp_Dir dir;
    const fs::path nss = database(dir);
    // The CA is in the database too, with no key: it is not one to sign with.
    ok(testkit::run({"certutil", "-A", "-d", "sql:" + nss.string(), "-n", "Test CA", "-t", "C,C,C", "-a", "-i",
                     keys().ca.string()}));
    const auto list = pdfsign::certs(nss.string());
    // Two certificates are in the database by now, but only the one with a private key is listed.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "Ada Lovelace");
    EXPECT_EQ(list[0].org, "Analytical Engines");
    EXPECT_EQ(list[0].email, "ada@example.org");
    EXPECT_EQ(list[0].issuer, "Test CA");
    EXPECT_EQ(list[0].expires, not_after(keys().cert));
    // 32 hash bytes at two digits each.
    EXPECT_EQ(list[0].id.size(), 64u);
    EXPECT_EQ(pdfsign::certs(nss.string())[0].id, list[0].id) << "the same certificate keeps its id";

    // A folder that doesn't exist and one without a database both give an empty list, not an
    // error.
    EXPECT_TRUE(pdfsign::certs((dir.path / "none").string()).empty());
    fs::create_directories(dir.path / "empty");
    EXPECT_TRUE(pdfsign::certs((dir.path / "empty").string()).empty());
}

TEST(Pdfsign, SignsTheGivenPartsDetached) {
    testkit::Temp_Dir dir;
    const fs::path nss = database(dir);
    const auto list = pdfsign::certs(nss.string());
    ASSERT_EQ(list.size(), 1u);
    // The empty part in the middle must add nothing to the digest.
    const std::array<std::string_view, 3> parts = {"%PDF-1.7 first part ", "", "second part %%EOF"};
    auto der = pdfsign::sign(nss.string(), list[0].id, "", parts);
    ASSERT_TRUE(der) << pdfsign::error_text(der.error());
    EXPECT_LT(der->size(), 16384u);
    // The parts are checked as one run of bytes, with no separator between them.
    EXPECT_TRUE(verifies(dir.path, *der, "%PDF-1.7 first part second part %%EOF"));
    // The signer inside is the chosen certificate.
    auto a = testkit::run({"openssl", "x509", "-noout", "-fingerprint", "-sha256", "-in", keys().cert.string()});
    // signer.pem was written by the `verifies` call above, so it is compared before the next call
    // replaces it.
    auto b = testkit::run({"openssl", "x509", "-noout", "-fingerprint", "-sha256", "-in",
                           (dir.path / "signer.pem").string()});
    EXPECT_EQ(a.output, b.output);
    EXPECT_FALSE(verifies(dir.path, *der, "%PDF-1.7 first part second part %%EOF "))
        << "one more byte is not what was signed";

    // An id of the right length that belongs to no certificate: the database opens, the search
    // finds nothing.
    auto none = pdfsign::sign(nss.string(), std::string(64, '0'), "", parts);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), pdfsign::Error::No_Certificate);
    // The id is a real one here, so the error can come only from the folder.
    auto gone = pdfsign::sign((dir.path / "missing").string(), list[0].id, "", parts);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(), pdfsign::Error::No_Database);
}

TEST(Pdfsign, ALockedDatabaseTakesItsPassword) {
    testkit::Temp_Dir dir;
    // certutil reads one line of its password file: a password without a line end.
    const fs::path nss = database(dir, "db\tpass word");
    // Listing has to work while the database is locked, because `certs` takes no password.
    const auto list = pdfsign::certs(nss.string());
    ASSERT_EQ(list.size(), 1u) << "listing asks for no password";
    const std::array<std::string_view, 1> parts = {"the signed bytes"};
    // Nothing at all, the tab turned into a space, and the last letter missing: the password must
    // reach NSS byte for byte.
    for (std::string_view wrong : {"", "db pass word", "db\tpass wor"}) {
        auto refused = pdfsign::sign(nss.string(), list[0].id, wrong, parts);
        ASSERT_FALSE(refused) << wrong;
        EXPECT_EQ(refused.error(), pdfsign::Error::Wrong_Password) << wrong;
    }
    // The right password still works after three refusals, so a failed call leaves nothing behind
    // that spoils the next.
    auto der = pdfsign::sign(nss.string(), list[0].id, "db\tpass word", parts);
    ASSERT_TRUE(der) << pdfsign::error_text(der.error());
    EXPECT_TRUE(verifies(dir.path, *der, "the signed bytes"));
}
