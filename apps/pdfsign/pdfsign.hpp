// The documents program's signer, on NSS: the certificates of the user's database that can
// sign (those it holds a private key for), and a detached CMS signature (SHA-256, the
// signer's certificate chain included) over the bytes a prepared PDF says are signed. The
// database's password goes only to NSS's password callback; keys never leave NSS.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pdfsign {

struct Cert {
    std::string id;      // hexadecimal SHA-256 of the certificate's DER; names it to `sign`
    std::string name;    // subject common name
    std::string org;     // subject organisation
    std::string email;   // subject e-mail address
    std::string issuer;  // issuer common name
    std::int64_t expires = 0;  // end of validity in Unix seconds
};

// The certificates with a private key in the database folder `nss_dir` ("sql:" format), in
// the database's order; empty when it can't be opened. No password is asked for.
std::vector<Cert> certs(std::string_view nss_dir);

enum class Error : std::uint8_t {
    No_Database,     // the folder holds no database that opens
    No_Certificate,  // no certificate of that id with a private key
    Wrong_Password,  // the database refused the password
    Failed,          // NSS could not make the signature
};
// The sentence shown for it.
std::string_view error_text(Error e);

// The DER of a detached CMS signature over the concatenation of `parts`, made with the
// certificate `cert_id` of the database in `nss_dir`, unlocked with `password` when the
// database has one.
std::expected<std::string, Error> sign(std::string_view nss_dir, std::string_view cert_id, std::string_view password,
                                       std::span<const std::string_view> parts);

}  // namespace pdfsign
