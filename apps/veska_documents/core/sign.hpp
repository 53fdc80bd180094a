// Certificates, signing and the signature check, as the jobs run them: bringing a .p12 into
// the user's NSS database with the NSS tools, listing its signing certificates, signing a
// copy of the open document (the helper prepares it, `pdfsign` signs it here), checking the
// signatures a document carries against a certificates-only copy of the database, and the
// sentences that describe a signature.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "apps/pdfsign/pdfsign.hpp"
#include "apps/veska_documents/doc/doc.hpp"
#include "sys/secret/secret.hpp"

namespace veska_documents {

using pdfsign::Cert;

// The certificate database folder: TANVO_NSS_DIR when set and not empty, else
// "$HOME/.pki/nssdb".
std::string nss_dir();

// The folder private files go in: XDG_RUNTIME_DIR, or /tmp when it is unset or empty.
std::string private_base();

struct Import_Job {
    std::string file;          // the .p12 or .pfx
    secret::Buffer password;   // its password, wiped when the job goes
    std::string nss;           // the database folder
};
// Brings the certificate in (making the database first when its folder is missing); the
// message for the user, empty on success. The password reaches pk12util only through a
// 0600 file in a 0700 folder of its own, both removed on every way out.
std::string import_run(Import_Job& job);

// The signing certificates of the database folder; none when it is missing.
std::vector<Cert> certs_find_run(const std::string& nss);

// "%s/%s (signed).pdf" beside `path` (its base without a final ".pdf", then ".PDF"), or
// "(signed 2).pdf", "(signed 3).pdf"… when that name is taken.
std::string signed_copy_path(const std::string& path);

struct Sign_Job {
    Doc_Ref doc;
    std::string dest;     // the signed copy
    int page = 0;
    std::string rect;     // "x0,y0,x1,y1" in points, top-left origin
    std::string cert;     // the certificate's id
    secret::Buffer password;  // the certificate's password as typed
    std::string name;     // the signer, the certificate's common name
    std::string reason;   // trimmed; may be empty
    std::string picture;  // the drawn signature as a picture text, or empty
    std::string nss;
    Pending pending;
};
// Asks the document's helper for the prepared copy, checks its byte range, signs the
// signed bytes with the certificate and writes the copy to `dest`; the error for the user,
// empty on success. The helper never gets the password or the key database.
std::string sign_run(Sign_Job& job);

struct Signature {
    int page = 0;
    Rect rect{};
    std::string status;  // "valid", "invalid", "changed", "unsigned", "unknown"
    std::string cert;    // "trusted", "untrusted", "unknown-issuer", "revoked", "expired", "unknown"
    std::string signer;
    std::int64_t at = 0;  // signing time, Unix seconds; 0 when none
};
// A "signatures" answer's lines (those with fewer than nine fields skipped).
std::vector<Signature> parse_signatures(std::string_view body);

// Checks the signatures of the document at `path` (opened with `password` when it has one)
// with a helper of its own, given a private database that holds the user's certificates
// only (never their keys), removed again on every way out. Empty when it can't be done.
std::vector<Signature> check_run(const std::string& path, const std::string& password, const std::string& nss,
                                 const void* tag);

struct Signature_Words {
    std::string text;
    bool good = false;
};
Signature_Words signature_words(const Signature& s);
// "5 March 2026" (UTC) for Unix seconds; empty for 0 or less.
std::string day_words(std::int64_t seconds);
// The signatures bar's sentence: a single signature's own, else the count.
Signature_Words signatures_summary(const std::vector<Signature>& sigs);

}  // namespace veska_documents
