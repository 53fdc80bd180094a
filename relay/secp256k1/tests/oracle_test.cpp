// Against libsecp256k1: random secrets, messages and auxiliary bytes give the same public
// keys and signatures on both sides, and each side accepts the other's signatures.
#include <secp256k1.h>
#include <secp256k1_extrakeys.h>
#include <secp256k1_schnorrsig.h>

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "relay/secp256k1/schnorr.hpp"
#include "relay/secp256k1/tests/hex.hpp"

namespace {

using namespace secp256k1;
using secp256k1_test::hex_of;

// Owns the libsecp256k1 context for its whole life. Pass it by reference: a copy would hold the
// same pointer and destroy the context twice.
struct Oracle {
    secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
    ~Oracle() { secp256k1_context_destroy(ctx); }

    // The public key, or nothing when libsecp256k1 refuses the secret.
    std::optional<Key32> public_key(const Key32& secret) const {
        secp256k1_keypair pair;
        if (!secp256k1_keypair_create(ctx, &pair, secret.data())) return std::nullopt;
        // The null argument is where the parity of y would go; an x-only key carries just x, so
        // the parity is not needed.
        secp256k1_xonly_pubkey pk;
        secp256k1_keypair_xonly_pub(ctx, &pk, nullptr, &pair);
        Key32 out{};
        secp256k1_xonly_pubkey_serialize(ctx, out.data(), &pk);
        return out;
    }
    // Needs a secret that public_key() has accepted, since the result of creating the pair is not
    // looked at here; compare() returns before this call otherwise. aux is taken by value because
    // ndata is a pointer to non-const.
    Signature sign(const Key32& secret, const std::vector<std::uint8_t>& message, Key32 aux) const {
        secp256k1_keypair pair;
        secp256k1_keypair_create(ctx, &pair, secret.data());
        // The initializer leaves the nonce function unset, which selects the library's BIP-340
        // default, and that reads ndata as 32 auxiliary bytes. The custom call is used because it
        // takes messages of any length.
        secp256k1_schnorrsig_extraparams extra = SECP256K1_SCHNORRSIG_EXTRAPARAMS_INIT;
        extra.ndata = aux.data();
        Signature sig{};
        secp256k1_schnorrsig_sign_custom(ctx, sig.data(), message.data(), message.size(), &pair, &extra);
        return sig;
    }
    bool verify(const Key32& public_key, const std::vector<std::uint8_t>& message, const Signature& sig) const {
        secp256k1_xonly_pubkey pk;
        // Parsing fails for an x that is not on the curve, which counts as a refusal like a bad
        // signature.
        if (!secp256k1_xonly_pubkey_parse(ctx, &pk, public_key.data())) return false;
        return secp256k1_schnorrsig_verify(ctx, sig.data(), message.data(), message.size(), &pk) == 1;
    }
};

// Both sides on one secret, message and aux; the failures as text.
std::string compare(const Oracle& oracle, const Key32& secret, const std::vector<std::uint8_t>& message,
                    const Key32& aux) {
    std::string failures;
    std::optional<Key32> theirs = oracle.public_key(secret);
    Key_Result ours = public_key_from_secret(secret);
    // With no key on their side there is nothing to sign or verify, so the only question left is
    // whether our side refuses the secret as well.
    if (!theirs) {
        if (ours.error != Schnorr_Error::Invalid_Secret_Key) failures += " secret taken that libsecp256k1 refuses;";
        return failures;
    }
    if (ours.error != Schnorr_Error::None || ours.public_key != *theirs) failures += " public key differs;";
    Signature their_sig = oracle.sign(secret, message, aux);
    Signature_Result our_sig = sign(secret, message, aux);
    if (our_sig.error != Schnorr_Error::None || our_sig.signature != their_sig) failures += " signature differs;";
    if (verify(*theirs, message, their_sig) != Schnorr_Error::None) failures += " their signature refused;";
    // Verifies under our own public key, while the check before it uses theirs, so each side's
    // signature passes through the other's verifier.
    if (!oracle.verify(ours.public_key, message, our_sig.signature)) failures += " our signature refused by them;";
    if (!failures.empty()) failures = "secret " + hex_of(secret) + " aux " + hex_of(aux) + ":" + failures;
    return failures;
}

constexpr int shards = 20;
// 100,000 cases over 20 shards make 5,000 for each.
constexpr int per_shard = 100'000 / shards;

// The parameter is the shard number, which is added to the random seed.
struct Secp256k1_Oracle : testing::TestWithParam<int> {};

TEST_P(Secp256k1_Oracle, RandomKeysAndSignaturesMatchLibsecp256k1) {
    Oracle oracle;
    // A fixed seed per shard gives the same inputs on every run, so a reported failure can be
    // repeated by running that shard alone.
    std::mt19937_64 random(0x5ec9256b1ull + GetParam());
    auto fill = [&](auto& bytes) {
        for (auto& b : bytes) b = std::uint8_t(random());
    };
    int failed = 0;
    for (int i = 0; i < per_shard; ++i) {
        Key32 secret, aux;
        fill(secret);
        fill(aux);
        // Lengths run from 0 to 79, so empty messages and ones longer than 32 bytes both occur.
        std::vector<std::uint8_t> message(random() % 80);
        fill(message);
        std::string failures = compare(oracle, secret, message, aux);
        // The count goes up only for a failing case, by short circuit, and only the first five are
        // printed; the check after the loop still sees the full number.
        if (!failures.empty() && failed++ < 5) ADD_FAILURE() << failures;
    }
    EXPECT_EQ(failed, 0);
}

INSTANTIATE_TEST_SUITE_P(Shards, Secp256k1_Oracle, testing::Range(0, shards));

TEST(Secp256k1_Oracle_Edges, EdgeSecretsAndMessageLengths) {
    Oracle oracle;
    // The order of the curve. Its last byte is 0x41, so the neighbours below need only that byte
    // changed, to 0x40 and 0x42, with no borrow or carry.
    Key32 n = secp256k1_test::array_of<32>("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141");
    Key32 n_minus_1 = n, n_plus_1 = n;
    n_minus_1[31] -= 1;
    n_plus_1[31] += 1;
    Key32 one{}, zero{};
    one[31] = 1;
    Key32 aux{};
    aux.fill(0xA5);
    for (std::size_t length : {std::size_t(0), std::size_t(1), std::size_t(32), std::size_t(1000)}) {
        std::vector<std::uint8_t> message(length, 0x3C);
        for (const Key32& secret : {zero, one, n_minus_1, n, n_plus_1}) {
            SCOPED_TRACE(hex_of(secret) + " length " + std::to_string(length));
            EXPECT_EQ(compare(oracle, secret, message, aux), "");
        }
    }
    // The comparisons above only show that both sides agree; these lines pin down the answer
    // itself, which is that exactly 1 to n − 1 are accepted.
    EXPECT_EQ(public_key_from_secret(zero).error, Schnorr_Error::Invalid_Secret_Key);
    EXPECT_EQ(public_key_from_secret(n).error, Schnorr_Error::Invalid_Secret_Key);
    EXPECT_EQ(public_key_from_secret(n_plus_1).error, Schnorr_Error::Invalid_Secret_Key);
    EXPECT_EQ(public_key_from_secret(one).error, Schnorr_Error::None);
    EXPECT_EQ(public_key_from_secret(n_minus_1).error, Schnorr_Error::None);
}

}  // namespace
