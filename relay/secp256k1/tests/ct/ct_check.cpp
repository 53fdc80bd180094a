// Makes a key and signs with the secret and the auxiliary bytes marked undefined, for
// valgrind's memcheck: any branch or memory address that depends on them is reported.
// "ct_check leaky" branches on the secret on purpose, to show that the check sees it.
#include <valgrind/memcheck.h>

#include <cstdio>
#include <cstring>

#include "relay/secp256k1/schnorr.hpp"

int main(int argc, char** argv) {
    bool leaky = argc > 1 && std::strcmp(argv[1], "leaky") == 0;
    secp256k1::Key32 secret{};
    secp256k1::Key32 aux{};
    for (std::size_t i = 0; i < 32; ++i) {
        secret[i] = std::uint8_t(0x5a ^ (i * 29));
        aux[i] = std::uint8_t(i * 7 + 1);
    }
    const char message[] = "a message signed with an undefined secret";
    VALGRIND_MAKE_MEM_UNDEFINED(secret.data(), secret.size());
    VALGRIND_MAKE_MEM_UNDEFINED(aux.data(), aux.size());

    if (leaky && (secret[0] & 1)) std::puts("odd secret");

    secp256k1::Key_Result key = secp256k1::public_key_from_secret(secret);
    secp256k1::Signature_Result sig =
        secp256k1::sign(secret, std::span(reinterpret_cast<const std::uint8_t*>(message), sizeof message - 1), aux);
    // The outputs are public: from here on they may be branched on.
    VALGRIND_MAKE_MEM_DEFINED(&key, sizeof key);
    VALGRIND_MAKE_MEM_DEFINED(&sig, sizeof sig);
    if (key.error != secp256k1::Schnorr_Error::None || sig.error != secp256k1::Schnorr_Error::None) return 2;
    for (auto b : key.public_key) std::printf("%02x", b);
    std::printf(" ");
    for (auto b : sig.signature) std::printf("%02x", b);
    std::printf("\n");
    return 0;
}
