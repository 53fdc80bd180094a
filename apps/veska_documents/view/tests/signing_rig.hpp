// What the signing end-to-end tests share: a self-signed certificate made by openssl and
// brought into a certificate folder of the test's own, and the viewer's environment on the
// test's compositor with the real helper and an accessibility bus.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "apps/veska_documents/core/sign.hpp"
#include "e2e/tests/drive.hpp"
#include "testkit/testkit.hpp"

namespace veska_documents::doc_test {

// "/CN=Ada Lovelace" (or `subject`) as a .p12 in `keys`, brought into `nss`; the failure,
// empty when it is in.
inline std::string ada_brought_in(const std::filesystem::path& keys, const std::filesystem::path& nss,
                                  const std::string& subject = "/CN=Ada Lovelace") {
    std::filesystem::create_directories(keys);
    const auto r = testkit::run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                                 (keys / "key.pem").string(), "-out", (keys / "cert.pem").string(), "-days", "5",
                                 "-subj", subject});
    if (r.status != 0) return r.output;
    const auto p12 = testkit::run({"openssl", "pkcs12", "-export", "-inkey", (keys / "key.pem").string(), "-in",
                                   (keys / "cert.pem").string(), "-out", (keys / "ada.p12").string(), "-passout",
                                   "pass:pw"});
    if (p12.status != 0) return p12.output;
    Import_Job import{.file = (keys / "ada.p12").string(), .password = secret::Buffer("pw"), .nss = nss.string()};
    return import_run(import);
}

// The viewer's environment: the compositor's socket and settings, the real helper, the
// test's state and certificate folders, and the accessibility bus at `bus`.
inline std::vector<std::string> viewer_env(e2e::Session& s, const std::filesystem::path& dir,
                                           const std::filesystem::path& nss, const std::string& bus) {
    return {"TANVOSOCK=" + comptest::ipc_path(*s.comp).string(),
            "XDG_CONFIG_HOME=" + s.comp->config.string(),
            "TANVO_PDF_HELPER=" + (e2e::bin_dir() / "tanvo-pdf-helper").string(),
            "XDG_STATE_HOME=" + (dir / "state").string(),
            "TANVO_NSS_DIR=" + nss.string(),
            "DBUS_SESSION_BUS_ADDRESS=" + bus,
            "VESKA_A11Y_DEBUG=1"};
}

}  // namespace veska_documents::doc_test
