// Certificates and signatures through NSS. Each call opens the database in a context of its
// own and closes it again, under one lock: NSS's password callback is process-wide.
#include "apps/pdfsign/pdfsign.hpp"

#include <cert.h>
#include <cms.h>
#include <nss.h>
#include <pk11pub.h>
#include <secerr.h>
#include <secport.h>

#include <cstring>
#include <memory>
#include <mutex>

namespace pdfsign {

namespace {

// Both public calls take this first, so it is released last: the context has closed and the
// password callback is gone before another thread can enter NSS through here.
std::mutex nss_lock;

struct Context_Close {
    void operator()(NSSInitContext* c) const { NSS_ShutdownContext(c); }
};
using Context = std::unique_ptr<NSSInitContext, Context_Close>;

// An empty Context means the database did not open, and both callers test for that. The read-only
// flag keeps listing and signing from changing the folder or creating a database in it.
Context open_database(std::string_view nss_dir) {
    const std::string dir = "sql:" + std::string(nss_dir);
    return Context(NSS_InitContext(dir.c_str(), "", "", "secmod.db", nullptr,
                                   NSS_INIT_READONLY | NSS_INIT_NOROOTINIT | NSS_INIT_OPTIMIZESPACE));
}

// Freeing the list also drops its references to the certificates in it, so one that is needed
// longer has to be duplicated first.
struct List_Free {
    void operator()(CERTCertList* l) const { CERT_DestroyCertList(l); }
};
struct Cert_Free {
    void operator()(CERTCertificate* c) const { CERT_DestroyCertificate(c); }
};
struct Message_Free {
    void operator()(NSSCMSMessage* m) const { NSS_CMSMessage_Destroy(m); }
};
// PR_FALSE leaves the memory unzeroed; the arena in `sign` holds only the encoded signature, which
// the caller gets anyway.
struct Arena_Free {
    void operator()(PLArenaPool* a) const { PORT_FreeArena(a, PR_FALSE); }
};

// NSS's own string, taken over.
std::string taken(char* s) {
    // A null string, as for a subject with no e-mail address, becomes an empty one.
    std::string out = s ? s : "";
    if (s) PORT_Free(s);
    return out;
}

// Gives 64 lowercase digits, or an empty string when hashing fails. `certs` hands these out and
// `sign` computes them afresh to find the certificate again, so both must use the same form.
std::string id_of(const CERTCertificate* c) {
    unsigned char hash[32];
    if (PK11_HashBuf(SEC_OID_SHA256, hash, c->derCert.data, static_cast<PRInt32>(c->derCert.len)) != SECSuccess)
        return {};
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    // High half first: the byte 0xA7 gives digits[10] and digits[7], "a7".
    for (unsigned char b : hash) out += {digits[b >> 4], digits[b & 15]};
    return out;
}

// The password handed to NSS once; a second ask means it was refused.
struct Password {
    // Only a view: the caller's password has to stay alive until `sign` returns.
    std::string_view bytes;
};

// NSS calls this with the `Password` that `sign` passed along as `arg`. Null on a retry ends the
// login attempt; returning the same bytes again would only have them refused again.
char* give_password(PK11SlotInfo*, PRBool retry, void* arg) {
    if (retry || !arg) return nullptr;
    const auto* pw = static_cast<const Password*>(arg);
    // NSS frees the result itself, so it must come from NSS's allocator, with one byte more for
    // the terminator.
    char* out = static_cast<char*>(PORT_Alloc(pw->bytes.size() + 1));
    if (!out) return nullptr;
    std::memcpy(out, pw->bytes.data(), pw->bytes.size());
    out[pw->bytes.size()] = '\0';
    return out;  // NSS zeroes and frees it
}

std::unique_ptr<CERTCertList, List_Free> user_certs() {
    return std::unique_ptr<CERTCertList, List_Free>(PK11_ListCerts(PK11CertListUser, nullptr));
}

}  // namespace

std::vector<Cert> certs(std::string_view nss_dir) {
    std::lock_guard held(nss_lock);
    std::vector<Cert> out;
    Context context = open_database(nss_dir);
    if (!context) return out;
    {
        // The inner block frees the list before the context closes, since certificates still
        // referenced would keep NSS from shutting down fully.
        auto list = user_certs();
        if (!list) return out;
        // The list is circular: the end is reached when the walk comes back to the head.
        for (CERTCertListNode* n = CERT_LIST_HEAD(list.get()); !CERT_LIST_END(n, list.get()); n = CERT_LIST_NEXT(n)) {
            CERTCertificate* c = n->cert;
            Cert cert{.id = id_of(c),
                      .name = taken(CERT_GetCommonName(&c->subject)),
                      .org = taken(CERT_GetOrgName(&c->subject)),
                      .email = taken(CERT_GetCertEmailAddress(&c->subject)),
                      .issuer = taken(CERT_GetCommonName(&c->issuer))};
            PRTime not_before = 0, not_after = 0;
            // PRTime counts microseconds, so 1,700,000,000,000,000 becomes 1,700,000,000 seconds.
            // When the times can't be read, `expires` stays 0.
            if (CERT_GetCertTimes(c, &not_before, &not_after) == SECSuccess)
                cert.expires = static_cast<std::int64_t>(not_after / PR_USEC_PER_SEC);
            // A certificate without an id could not be named to `sign`, so it is left out.
            if (!cert.id.empty()) out.push_back(std::move(cert));
        }
    }
    return out;
}

std::string_view error_text(Error e) {
    switch (e) {
        case Error::No_Database: return "The certificate store couldn't be opened.";
        case Error::No_Certificate: return "That certificate isn't in the certificate store any more.";
        case Error::Wrong_Password: return "That isn't the certificate's password.";
        // Shares the sentence after the switch, which also answers a value outside the enum.
        case Error::Failed: break;
    }
    return "The signature couldn't be made.";
}

// Finds the certificate, unlocks its slot, hashes the parts, then builds a CMS message around that
// hash and encodes it. Each step that fails returns at once, and the owners declared so far clean
// up in reverse order.
std::expected<std::string, Error> sign(std::string_view nss_dir, std::string_view cert_id, std::string_view password,
                                       std::span<const std::string_view> parts) {
    std::lock_guard held(nss_lock);
    Context context = open_database(nss_dir);
    if (!context) return std::unexpected(Error::No_Database);
    Password pw{password};
    PK11_SetPasswordFunc(give_password);
    // Runs on every way out. Being declared after `pw` and `context`, it removes the callback
    // before either of them goes.
    struct Unset {
        ~Unset() { PK11_SetPasswordFunc(nullptr); }
    } unset;
    // The answer of every early return below that has no more exact error to give.
    std::expected<std::string, Error> result = std::unexpected(Error::Failed);
    {
        std::unique_ptr<CERTCertificate, Cert_Free> cert;
        if (auto list = user_certs()) {
            for (CERTCertListNode* n = CERT_LIST_HEAD(list.get()); !CERT_LIST_END(n, list.get());
                 n = CERT_LIST_NEXT(n))
                if (id_of(n->cert) == cert_id) {
                    // A reference of its own, because the list is freed at the end of this `if`.
                    cert.reset(CERT_DupCertificate(n->cert));
                    break;
                }
        }
        if (!cert) return std::unexpected(Error::No_Certificate);
        // A slot that needs no login, or is logged in already, skips the check, and the password
        // given is then not looked at.
        if (PK11SlotInfo* slot = cert->slot; slot && PK11_NeedLogin(slot) && !PK11_IsLoggedIn(slot, &pw) &&
                                             PK11_Authenticate(slot, PR_TRUE, &pw) != SECSuccess)
            return std::unexpected(Error::Wrong_Password);

        unsigned char hash[32];
        auto digest = std::unique_ptr<PK11Context, void (*)(PK11Context*)>(
            PK11_CreateDigestContext(SEC_OID_SHA256), [](PK11Context* c) { PK11_DestroyContext(c, PR_TRUE); });
        unsigned int hash_len = 0;
        if (!digest || PK11_DigestBegin(digest.get()) != SECSuccess) return result;
        // The parts go into one running digest in order, so {"ab", "c"} hashes like {"abc"}. Empty
        // parts are skipped, as their data pointer may be null.
        for (std::string_view part : parts)
            if (!part.empty() && PK11_DigestOp(digest.get(), reinterpret_cast<const unsigned char*>(part.data()),
                                               static_cast<unsigned int>(part.size())) != SECSuccess)
                return result;
        if (PK11_DigestFinal(digest.get(), hash, &hash_len, sizeof hash) != SECSuccess || hash_len != sizeof hash)
            return result;

        std::unique_ptr<NSSCMSMessage, Message_Free> message(NSS_CMSMessage_Create(nullptr));
        if (!message) return result;
        NSSCMSSignedData* signed_data = NSS_CMSSignedData_Create(message.get());
        if (!signed_data) return result;
        NSSCMSContentInfo* info = NSS_CMSMessage_GetContentInfo(message.get());
        if (NSS_CMSContentInfo_SetContent_SignedData(message.get(), info, signed_data) != SECSuccess) {
            // Not yet attached to the message, so it has to be destroyed by hand; once attached it
            // goes with the message.
            NSS_CMSSignedData_Destroy(signed_data);
            return result;
        }
        // From here `info` is the inner content of the signed data, no longer the outer one of the
        // message. Null data with PR_TRUE marks that content as detached, so the signed bytes are
        // not carried inside.
        info = NSS_CMSSignedData_GetContentInfo(signed_data);
        if (NSS_CMSContentInfo_SetContent_Data(message.get(), info, nullptr, PR_TRUE) != SECSuccess) return result;
        NSSCMSSignerInfo* signer = NSS_CMSSignerInfo_Create(message.get(), cert.get(), SEC_OID_SHA256);
        if (!signer) return result;
        // The chain as far as the database knows it; the certificate alone when it has none.
        if (NSS_CMSSignerInfo_IncludeCerts(signer, NSSCMSCM_CertChain, certUsageEmailSigner) != SECSuccess &&
            NSS_CMSSignerInfo_IncludeCerts(signer, NSSCMSCM_CertOnly, certUsageEmailSigner) != SECSuccess) {
            // The signer too is ours to destroy until NSS_CMSSignedData_AddSignerInfo has taken
            // it.
            NSS_CMSSignerInfo_Destroy(signer);
            return result;
        }
        if (NSS_CMSSignerInfo_AddSigningTime(signer, PR_Now()) != SECSuccess ||
            NSS_CMSSignedData_AddSignerInfo(signed_data, signer) != SECSuccess) {
            NSS_CMSSignerInfo_Destroy(signer);
            return result;
        }
        // With no content in the message the encoder has nothing to hash, so the digest made above
        // is supplied directly.
        SECItem digest_item{siBuffer, hash, sizeof hash};
        if (NSS_CMSSignedData_SetDigestValue(signed_data, SEC_OID_SHA256, &digest_item) != SECSuccess) return result;

        std::unique_ptr<PLArenaPool, Arena_Free> arena(PORT_NewArena(4096));
        if (!arena) return result;
        SECItem der{siBuffer, nullptr, 0};
        // The encoder gets the callback and `pw` as well, in case using the key asks for the
        // password; a refusal at that point is told apart below by NSS's error code.
        NSSCMSEncoderContext* encoder = NSS_CMSEncoder_Start(message.get(), nullptr, nullptr, &der, arena.get(),
                                                             give_password, &pw, nullptr, nullptr, nullptr, nullptr);
        if (!encoder) return result;
        if (NSS_CMSEncoder_Finish(encoder) != SECSuccess) {
            if (PORT_GetError() == SEC_ERROR_BAD_PASSWORD) return std::unexpected(Error::Wrong_Password);
            return result;
        }
        // The DER bytes live in `arena`, so they are copied out before the block ends.
        result = std::string(reinterpret_cast<const char*>(der.data), der.len);
        // Logged out after a signature, so that the next call doesn't find the slot open and pass
        // over its password.
        if (cert->slot) PK11_Logout(cert->slot);
    }
    return result;
}

}  // namespace pdfsign
