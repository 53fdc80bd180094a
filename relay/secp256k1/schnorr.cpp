/*
 * Makes x-only public keys and makes and checks BIP-340 signatures on top of the curve, field and
 * scalar code, with SHA-256 from OpenSSL. Key making and signing run straight through: an unusable
 * secret or nonce is swapped for 1, its failure is carried as a mask, and the output is zeroed at
 * the end. Verifying handles public data only, so it returns at the first failed check. Both sides
 * must hash the challenge from the same parts in the same order, or no signature would verify.
 */
#include "relay/secp256k1/schnorr.hpp"

#include <openssl/evp.h>

#include "relay/secp256k1/curve.hpp"
#include "sys/secret/secret.hpp"

namespace secp256k1 {

std::string_view name(Schnorr_Error e) noexcept {
    switch (e) {
        case Schnorr_Error::None:
            return "none";
        case Schnorr_Error::Invalid_Secret_Key:
            return "invalid secret key";
        case Schnorr_Error::Invalid_Public_Key:
            return "invalid public key";
        case Schnorr_Error::Invalid_R:
            return "invalid r";
        case Schnorr_Error::Invalid_S:
            return "invalid s";
        case Schnorr_Error::R_Infinite:
            return "R at infinity";
        case Schnorr_Error::R_Odd:
            return "R odd";
        case Schnorr_Error::R_Mismatch:
            return "R mismatch";
        case Schnorr_Error::Zero_Nonce:
            return "zero nonce";
    }
    // Reached only by a value that is none of the enumerators.
    return "unknown";
}

Key32 tagged_hash(std::string_view tag, std::span<const std::span<const std::uint8_t>> parts) noexcept {
    Key32 tag_hash{};
    Key32 out{};
    unsigned size = 0;
    EVP_Digest(tag.data(), tag.size(), tag_hash.data(), &size, EVP_sha256(), nullptr);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (!ctx) return out;
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    EVP_DigestUpdate(ctx, tag_hash.data(), tag_hash.size());
    EVP_DigestUpdate(ctx, tag_hash.data(), tag_hash.size());
    // The parts are joined with no lengths between them, so a part of variable length belongs
    // last, as the message does in sign and verify.
    for (auto part : parts) EVP_DigestUpdate(ctx, part.data(), part.size());
    EVP_DigestFinal_ex(ctx, out.data(), &size);
    EVP_MD_CTX_free(ctx);
    return out;
}

namespace {

template <std::size_t N>
Key32 hash_of(std::string_view tag, const std::array<std::span<const std::uint8_t>, N>& parts) noexcept {
    return tagged_hash(tag, parts);
}

const Sc one{{1, 0, 0, 0}};

// The secret as a scalar and an all-ones mask when it is usable (not 0, below n); an unusable
// secret is replaced by 1 so that the work that follows is the same.
struct Usable_Scalar {
    Sc value;
    std::uint64_t ok;
};
Usable_Scalar usable(const Sc_Read& read) noexcept {
    // sc_from_bytes gives zero for a number not below n, so the zero test alone would catch both
    // cases; read.ok states the range check outright.
    std::uint64_t ok = read.ok & ~zero_mask(read.sc.v);
    return {sc_select(ok, read.sc, one), ok};
}

// x and the y parity of k·G.
struct Public_Point {
    Key32 x{};
    std::uint64_t odd = 0;
};
// k must not be 0, as the infinity flag is dropped here; the callers ensure it by putting 1 in
// place of 0.
Public_Point times_g(const Sc& k) noexcept {
    Affine a = point_to_affine(point_mul(k, generator()));
    Public_Point out;
    fe_to_bytes(a.x, out.x);
    out.odd = fe_odd_mask(a.y);
    return out;
}

template <std::size_t N>
void mask_bytes(std::array<std::uint8_t, N>& bytes, std::uint64_t mask) noexcept {
    for (auto& b : bytes) b &= std::uint8_t(mask);
}

void wipe(auto& value) noexcept {
    secret::wipe(&value, sizeof value);
}

// failed is all ones or zero, so its low byte keeps the error's code or clears it to None: 0xFF &
// 8 = 8, 0 & 8 = 0.
Schnorr_Error error_of(std::uint64_t failed, Schnorr_Error error) noexcept {
    return Schnorr_Error(std::uint8_t(failed) & std::uint8_t(error));
}

}  // namespace

Key_Result public_key_from_secret(std::span<const std::uint8_t, 32> secret) noexcept {
    Usable_Scalar d = usable(sc_from_bytes(secret));
    Key_Result result;
    result.public_key = times_g(d.value).x;
    // For an unusable secret the bytes at this point are the x of 1·G, which must not pass for a
    // key.
    mask_bytes(result.public_key, d.ok);
    result.error = error_of(~d.ok, Schnorr_Error::Invalid_Secret_Key);
    wipe(d);
    return result;
}

Signature_Result sign(std::span<const std::uint8_t, 32> secret, std::span<const std::uint8_t> message,
                      std::span<const std::uint8_t, 32> auxiliary) noexcept {
    Usable_Scalar d0 = usable(sc_from_bytes(secret));
    Public_Point p = times_g(d0.value);
    // An x-only key stands for the point with even y. Where d0·G has an odd y, n − d0 gives the
    // negated point: the same x, and y becomes p − y, which is even because p is odd.
    Sc d = sc_select(p.odd, sc_negate(d0.value), d0.value);

    Key32 t{};
    sc_to_bytes(d, t);
    Key32 aux_hash = hash_of<1>("BIP0340/aux", {auxiliary});
    // The secret is blended with the hashed auxiliary bytes before it enters the nonce hash.
    for (std::size_t i = 0; i < 32; ++i) t[i] ^= aux_hash[i];
    // Key and message both feed the nonce, so repeated auxiliary bytes do not by themselves repeat
    // it across messages. One nonce under two different challenges would give away d.
    Key32 rand = hash_of<3>("BIP0340/nonce", {std::span<const std::uint8_t>(t), p.x, message});
    Sc k0 = sc_from_bytes_reduced(rand);
    std::uint64_t nonce_ok = ~zero_mask(k0.v);
    // A hash of 0 or exactly n reduces to 0; signing goes on with 1 and the result is blanked
    // below.
    k0 = sc_select(nonce_ok, k0, one);

    Public_Point r = times_g(k0);
    // R is also sent as x alone, so k is negated the same way to give it an even y.
    Sc k = sc_select(r.odd, sc_negate(k0), k0);
    Sc e = sc_from_bytes_reduced(hash_of<3>("BIP0340/challenge", {std::span<const std::uint8_t>(r.x), p.x, message}));
    Sc s = sc_add(k, sc_mul(e, d));

    Signature_Result result;
    std::copy(r.x.begin(), r.x.end(), result.signature.begin());
    sc_to_bytes(s, std::span<std::uint8_t, 32>(result.signature.data() + 32, 32));
    mask_bytes(result.signature, d0.ok & nonce_ok);
    // The second code is masked by d0.ok, so at most one is nonzero and the OR cannot mix 1 and 8
    // into 9.
    result.error = Schnorr_Error(std::uint8_t(error_of(~d0.ok, Schnorr_Error::Invalid_Secret_Key)) |
                                 std::uint8_t(error_of(d0.ok & ~nonce_ok, Schnorr_Error::Zero_Nonce)));
    wipe(d0);
    wipe(d);
    wipe(t);
    wipe(rand);
    wipe(k0);
    wipe(k);
    wipe(s);
    return result;
}

Schnorr_Error verify(std::span<const std::uint8_t, 32> public_key, std::span<const std::uint8_t> message,
                     std::span<const std::uint8_t, 64> signature) noexcept {
    Fe_Read x = fe_from_bytes(public_key);
    if (!x.ok) return Schnorr_Error::Invalid_Public_Key;
    Fe c = fe_add(fe_mul(fe_square(x.fe), x.fe), fe_of(7));
    Fe y = fe_sqrt(c);
    // fe_sqrt returns a number even when c has no root; squaring it back shows whether x lies on
    // the curve.
    if (!fe_equal(fe_square(y), c)) return Schnorr_Error::Invalid_Public_Key;
    if (fe_odd_mask(y)) y = fe_negate(y);

    auto r_bytes = signature.first<32>();
    Fe_Read r = fe_from_bytes(r_bytes);
    if (!r.ok) return Schnorr_Error::Invalid_R;
    Sc_Read s = sc_from_bytes(signature.last<32>());
    if (!s.ok) return Schnorr_Error::Invalid_S;
    Sc e = sc_from_bytes_reduced(
        hash_of<3>("BIP0340/challenge", {std::span<const std::uint8_t>(r_bytes), public_key, message}));

    Point ep = point_mul(e, point_from_affine(x.fe, y));
    // For an honest signature s = k + e·d, so s·G − e·P = k·G, the R that was signed.
    Affine big_r = point_to_affine(point_add(point_mul(s.sc, generator()), point_negate(ep)));
    // This has to come before the other two checks: infinity converts to x = 0 and y = 0, which
    // would count as even and would match an r of 0.
    if (big_r.infinity) return Schnorr_Error::R_Infinite;
    if (fe_odd_mask(big_r.y)) return Schnorr_Error::R_Odd;
    if (!fe_equal(big_r.x, r.fe)) return Schnorr_Error::R_Mismatch;
    return Schnorr_Error::None;
}

}  // namespace secp256k1
