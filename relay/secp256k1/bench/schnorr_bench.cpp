// Signing and verifying beside libsecp256k1: each iteration signs (or verifies) the same
// message with the same key and auxiliary bytes on both sides, timed apart, and the ratio
// of this package's time to libsecp256k1's is a counter. libsecp256k1 signs with its
// precomputed tables of multiples of G; this package uses none.
#include <benchmark/benchmark.h>
#include <secp256k1.h>
#include <secp256k1_extrakeys.h>
#include <secp256k1_schnorrsig.h>

#include <chrono>

#include "relay/secp256k1/schnorr.hpp"

namespace {

using clock_type = std::chrono::steady_clock;

struct Both {
    secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
    secp256k1_keypair pair{};
    secp256k1_xonly_pubkey pub{};
    secp256k1::Key32 secret{}, aux{}, public_key{};
    std::array<std::uint8_t, 72> message{};  // the handshake's length for a short host name
    Both() {
        for (std::size_t i = 0; i < 32; ++i) {
            secret[i] = std::uint8_t(i * 7 + 3);
            aux[i] = std::uint8_t(i);
        }
        secp256k1_keypair_create(ctx, &pair, secret.data());
        secp256k1_keypair_xonly_pub(ctx, &pub, nullptr, &pair);
        public_key = secp256k1::public_key_from_secret(secret).public_key;
    }
    ~Both() { secp256k1_context_destroy(ctx); }
    secp256k1::Signature their_sign() {
        secp256k1_schnorrsig_extraparams extra = SECP256K1_SCHNORRSIG_EXTRAPARAMS_INIT;
        extra.ndata = aux.data();
        secp256k1::Signature sig{};
        secp256k1_schnorrsig_sign_custom(ctx, sig.data(), message.data(), message.size(), &pair, &extra);
        return sig;
    }
};

void report(benchmark::State& state, double ours, double theirs) {
    auto n = double(state.iterations());
    state.counters["ours_us"] = ours / n;
    state.counters["libsecp256k1_us"] = theirs / n;
    state.counters["x_libsecp256k1"] = ours / theirs;
}

void sign_beside_libsecp256k1(benchmark::State& state) {
    Both b;
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        auto t0 = clock_type::now();
        benchmark::DoNotOptimize(secp256k1::sign(b.secret, b.message, b.aux));
        auto t1 = clock_type::now();
        benchmark::DoNotOptimize(b.their_sign());
        auto t2 = clock_type::now();
        ours += std::chrono::duration<double, std::micro>(t1 - t0).count();
        theirs += std::chrono::duration<double, std::micro>(t2 - t1).count();
    }
    report(state, ours, theirs);
}
BENCHMARK(sign_beside_libsecp256k1)->Unit(benchmark::kMicrosecond);

void verify_beside_libsecp256k1(benchmark::State& state) {
    Both b;
    secp256k1::Signature sig = b.their_sign();
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        auto t0 = clock_type::now();
        benchmark::DoNotOptimize(secp256k1::verify(b.public_key, b.message, sig));
        auto t1 = clock_type::now();
        benchmark::DoNotOptimize(
            secp256k1_schnorrsig_verify(b.ctx, sig.data(), b.message.data(), b.message.size(), &b.pub));
        auto t2 = clock_type::now();
        ours += std::chrono::duration<double, std::micro>(t1 - t0).count();
        theirs += std::chrono::duration<double, std::micro>(t2 - t1).count();
    }
    report(state, ours, theirs);
}
BENCHMARK(verify_beside_libsecp256k1)->Unit(benchmark::kMicrosecond);

}  // namespace
