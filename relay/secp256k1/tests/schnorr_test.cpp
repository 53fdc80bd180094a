// The BIP-340 test vectors, and the edges of keys, scalars and signatures.
#include "relay/secp256k1/schnorr.hpp"

#include <gtest/gtest.h>

#include "relay/secp256k1/curve.hpp"
#include "relay/secp256k1/tests/hex.hpp"

namespace {

using namespace secp256k1;
using secp256k1_test::array_of;
using secp256k1_test::bytes_of;
using secp256k1_test::hex_of;

// One row of the table, with its byte strings in hex. The field verified names the exact result
// expected from verify(), not just success or failure, so a change in the order of its checks can
// break a row.
struct Vector {
    int index;
    const char* secret;  // empty: a verification-only vector
    const char* public_key;
    const char* aux;
    const char* message;
    const char* signature;
    Schnorr_Error verified;
};

// The table of BIP-340's test-vectors.csv; the last column is the first check that fails.
constexpr const char* pk_dff1 = "DFF1D77F2A671C5F36183726DB2341BE58FEAE1DA2DECED843240F7B502BA659";
// Also the message of the off-curve key test, which pairs it with the signature of row 1.
constexpr const char* msg_243f = "243F6A8885A308D313198A2E03707344A4093822299F31D0082EFA98EC4E6C89";
// Other tests take rows 1 and 2 by position, so new rows belong at the end.
const Vector vectors[] = {
    {0, "0000000000000000000000000000000000000000000000000000000000000003",
     "F9308A019258C31049344F85F89D5229B531C845836F99B08601F113BCE036F9",
     "0000000000000000000000000000000000000000000000000000000000000000",
     "0000000000000000000000000000000000000000000000000000000000000000",
     "E907831F80848D1069A5371B402410364BDF1C5F8307B0084C55F1CE2DCA8215"
     "25F66A4A85EA8B71E482A74F382D2CE5EBEEE8FDB2172F477DF4900D310536C0",
     Schnorr_Error::None},
    {1, "B7E151628AED2A6ABF7158809CF4F3C762E7160F38B4DA56A784D9045190CFEF", pk_dff1,
     "0000000000000000000000000000000000000000000000000000000000000001", msg_243f,
     "6896BD60EEAE296DB48A229FF71DFE071BDE413E6D43F917DC8DCF8C78DE3341"
     "8906D11AC976ABCCB20B091292BFF4EA897EFCB639EA871CFA95F6DE339E4B0A",
     Schnorr_Error::None},
    {2, "C90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B14E5C9",
     "DD308AFEC5777E13121FA72B9CC1B7CC0139715309B086C960E18FD969774EB8",
     "C87AA53824B4D7AE2EB035A2B5BBBCCC080E76CDC6D1692C4B0B62D798E6D906",
     "7E2D58D8B3BCDF1ABADEC7829054F90DDA9805AAB56C77333024B9D0A508B75C",
     "5831AAEED7B44BB74E5EAB94BA9D4294C49BCF2A60728D8B4C200F50DD313C1B"
     "AB745879A5AD954A72C45A91C3A51D3C7ADEA98D82F8481E0E1E03674A6F3FB7",
     Schnorr_Error::None},
    {3, "0B432B2677937381AEF05BB02A66ECD012773062CF3FA2549E44F58ED2401710",
     "25D1DFF95105F5253C4022F628A996AD3A0D95FBF21D468A1B33F8C160D8F517",
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
     "7EB0509757E246F19449885651611CB965ECC1A187DD51B64FDA1EDC9637D5EC"
     "97582B9CB13DB3933705B32BA982AF5AF25FD78881EBB32771FC5922EFC66EA3",
     Schnorr_Error::None},
    {4, "", "D69C3509BB99E412E68B0FE8544E72837DFA30746D8BE2AA65975F29D22DC7B9", "",
     "4DF3C3F68FCC83B27E9D42C90431A72499F17875C81A599B566C9889B9696703",
     "00000000000000000000003B78CE563F89A0ED9414F5AA28AD0D96D6795F9C63"
     "76AFB1548AF603B3EB45C9F8207DEE1060CB71C04E80F593060B07D28308D7F4",
     Schnorr_Error::None},
    // public key not on the curve
    {5, "", "EEFDEA4CDB677750A420FEE807EACF21EB9898AE79B9768766E4FAA04A2D4A34", "", msg_243f,
     "6CFF5C3BA86C69EA4B7376F31A9BCB4F74C1976089B2D9963DA2E5543E177769"
     "69E89B4C5564D00349106B8497785DD7D1D713A8AE82B32FA79D5F7FC407D39B",
     Schnorr_Error::Invalid_Public_Key},
    // R has an odd y
    {6, "", pk_dff1, "", msg_243f,
     "FFF97BD5755EEEA420453A14355235D382F6472F8568A18B2F057A1460297556"
     "3CC27944640AC607CD107AE10923D9EF7A73C643E166BE5EBEAFA34B1AC553E2",
     Schnorr_Error::R_Odd},
    // negated message
    {7, "", pk_dff1, "", msg_243f,
     "1FA62E331EDBC21C394792D2AB1100A7B432B013DF3F6FF4F99FCB33E0E1515F"
     "28890B3EDB6E7189B630448B515CE4F8622A954CFE545735AAEA5134FCCDB2BD",
     Schnorr_Error::R_Odd},
    // negated s
    {8, "", pk_dff1, "", msg_243f,
     "6CFF5C3BA86C69EA4B7376F31A9BCB4F74C1976089B2D9963DA2E5543E177769"
     "961764B3AA9B2FFCB6EF947B6887A226E8D7C93E00C5ED0C1834FF0D0C2E6DA6",
     Schnorr_Error::R_Mismatch},
    // sG − eP is infinite (x(inf) taken as 0)
    {9, "", pk_dff1, "", msg_243f,
     "0000000000000000000000000000000000000000000000000000000000000000"
     "123DDA8328AF9C23A94C1FEECFD123BA4FB73476F0D594DCB65C6425BD186051",
     Schnorr_Error::R_Infinite},
    // sG − eP is infinite (x(inf) taken as 1)
    {10, "", pk_dff1, "", msg_243f,
     "0000000000000000000000000000000000000000000000000000000000000001"
     "7615FBAF5AE28864013C099742DEADB4DBA87F11AC6754F93780D5A1837CF197",
     Schnorr_Error::R_Infinite},
    // sig[0:32] is not an x coordinate on the curve
    {11, "", pk_dff1, "", msg_243f,
     "4A298DACAE57395A15D0795DDBFD1DCB564DA82B0F269BC70A74F8220429BA1D"
     "69E89B4C5564D00349106B8497785DD7D1D713A8AE82B32FA79D5F7FC407D39B",
     Schnorr_Error::R_Mismatch},
    // sig[0:32] is equal to the field size
    {12, "", pk_dff1, "", msg_243f,
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFC2F"
     "69E89B4C5564D00349106B8497785DD7D1D713A8AE82B32FA79D5F7FC407D39B",
     Schnorr_Error::Invalid_R},
    // sig[32:64] is equal to the curve order
    {13, "", pk_dff1, "", msg_243f,
     "6CFF5C3BA86C69EA4B7376F31A9BCB4F74C1976089B2D9963DA2E5543E177769"
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141",
     Schnorr_Error::Invalid_S},
    // public key exceeds the field size
    {14, "", "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFC30", "", msg_243f,
     "6CFF5C3BA86C69EA4B7376F31A9BCB4F74C1976089B2D9963DA2E5543E177769"
     "69E89B4C5564D00349106B8497785DD7D1D713A8AE82B32FA79D5F7FC407D39B",
     Schnorr_Error::Invalid_Public_Key},
    // a message of no bytes
    {15, "0340034003400340034003400340034003400340034003400340034003400340",
     "778CAA53B4393AC467774D09497A87224BF9FAB6F6E68B23086497324D6FD117",
     "0000000000000000000000000000000000000000000000000000000000000000", "",
     "71535DB165ECD9FBBC046E5FFAEA61186BB6AD436732FCCC25291A55895464CF"
     "6069CE26BF03466228F19A3A62DB8A649F2D560FAC652827D1AF0574E427AB63",
     Schnorr_Error::None},
};

// Rows with a secret are checked in both directions: the key and signature made from it must equal
// the table byte for byte, and the table's signature must then verify. The other rows go straight
// to verification with the expected error.
TEST(Secp256k1_Vectors, SignAndVerifyAsTheTableSays) {
    for (const Vector& v : vectors) {
        SCOPED_TRACE(v.index);
        auto pk = array_of<32>(v.public_key);
        auto message = bytes_of(v.message);
        auto sig = array_of<64>(v.signature);
        // Looks at the first character only; in an empty C string that is the terminator, which
        // reads as false.
        if (*v.secret) {
            auto secret = array_of<32>(v.secret);
            Key_Result key = public_key_from_secret(secret);
            EXPECT_EQ(key.error, Schnorr_Error::None);
            // Both sides go through hex_of, which evens out the upper case of the table and makes
            // a mismatch readable.
            EXPECT_EQ(hex_of(key.public_key), hex_of(pk));
            Signature_Result made = sign(secret, message, array_of<32>(v.aux));
            EXPECT_EQ(made.error, Schnorr_Error::None);
            EXPECT_EQ(hex_of(made.signature), hex_of(sig));
        }
        EXPECT_EQ(name(verify(pk, message, sig)), name(v.verified));
    }
}

// The order n of the curve. The cases below use it with the last byte 0x40 for n − 1 and 0x42 for
// n + 1.
const char* n_hex = "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141";

// Key making and signing must agree on which secrets they refuse, and a refusal must leave
// all-zero output, so that a caller who overlooks the error gets no partial key or signature.
TEST(Secp256k1_Keys, SecretsOutsideOneToNMinusOneAreRefused) {
    struct Case {
        const char* secret;
        Schnorr_Error error;
        const char* public_key;  // empty: any
    } cases[] = {
        {"0000000000000000000000000000000000000000000000000000000000000000", Schnorr_Error::Invalid_Secret_Key,
         "0000000000000000000000000000000000000000000000000000000000000000"},
        {n_hex, Schnorr_Error::Invalid_Secret_Key, "0000000000000000000000000000000000000000000000000000000000000000"},
        {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364142", Schnorr_Error::Invalid_Secret_Key,
         "0000000000000000000000000000000000000000000000000000000000000000"},
        {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", Schnorr_Error::Invalid_Secret_Key,
         "0000000000000000000000000000000000000000000000000000000000000000"},
        // 1 and n − 1 give G and −G, the same x.
        {"0000000000000000000000000000000000000000000000000000000000000001", Schnorr_Error::None,
         "79BE667EF9DCBBAC55A06295CE870B07029BFCDB2DCE28D959F2815B16F81798"},
        {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364140", Schnorr_Error::None,
         "79BE667EF9DCBBAC55A06295CE870B07029BFCDB2DCE28D959F2815B16F81798"},
    };
    auto message = bytes_of("00");
    auto aux = array_of<32>("");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.secret);
        auto secret = array_of<32>(c.secret);
        Key_Result key = public_key_from_secret(secret);
        EXPECT_EQ(name(key.error), name(c.error));
        EXPECT_EQ(hex_of(key.public_key), hex_of(array_of<32>(c.public_key)));
        Signature_Result sig = sign(secret, message, aux);
        EXPECT_EQ(name(sig.error), name(c.error));
        if (c.error != Schnorr_Error::None) {
            // 128 hex digits are the 64 bytes of a signature.
            EXPECT_EQ(hex_of(sig.signature), std::string(128, '0'));
        } else {
            // The secrets 1 and n − 1 share one x-only key but have points with opposite y, one of
            // them odd. Both signatures must verify under that key, which exercises the negation
            // of the secret in signing.
            EXPECT_EQ(verify(key.public_key, message, sig.signature), Schnorr_Error::None);
        }
    }
}

// The signature and message are a valid pair from row 1, so the key is the only thing wrong, and
// the exact error shows that it was refused as a key rather than by a later check.
TEST(Secp256k1_Keys, PublicKeysOffTheCurveAreRefused) {
    auto message = bytes_of(msg_243f);
    auto sig = array_of<64>(vectors[1].signature);
    // 32 bytes 0xFF (not below p), and x = 5, for which x³ + 7 = 132 has no square root.
    for (const char* pk : {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
                           "0000000000000000000000000000000000000000000000000000000000000005"}) {
        EXPECT_EQ(verify(array_of<32>(pk), message, sig), Schnorr_Error::Invalid_Public_Key) << pk;
    }
}

// Flips one bit at a time, 512 in the signature and 256 in the 32-byte message, and expects each
// change to be refused.
TEST(Secp256k1_Signatures, EveryFlippedBitOfSignatureOrMessageFails) {
    auto secret = array_of<32>(vectors[2].secret);
    auto message = bytes_of(vectors[2].message);
    auto aux = array_of<32>(vectors[2].aux);
    Key32 pk = public_key_from_secret(secret).public_key;
    Signature sig = sign(secret, message, aux).signature;
    // Without this check a signature that never verified would let both loops pass while proving
    // nothing.
    ASSERT_EQ(verify(pk, message, sig), Schnorr_Error::None);
    for (std::size_t bit = 0; bit < 512; ++bit) {
        Signature bent = sig;
        // Bit 13, for example, is byte 1 with the mask 1 << 5 = 0x20.
        bent[bit / 8] ^= std::uint8_t(1 << (bit % 8));
        // Only asks for some error: depending on the bit, the altered r or s may be out of range
        // or may just lead to a different point.
        EXPECT_NE(verify(pk, message, bent), Schnorr_Error::None) << "signature bit " << bit;
    }
    for (std::size_t bit = 0; bit < message.size() * 8; ++bit) {
        auto bent = message;
        bent[bit / 8] ^= std::uint8_t(1 << (bit % 8));
        EXPECT_NE(verify(pk, bent, sig), Schnorr_Error::None) << "message bit " << bit;
    }
}

// The complete formulas: infinity on either side, a point plus itself and a point plus its
// negation come out right, with no case of their own.
TEST(Secp256k1_Points, AdditionHasNoExceptionalCases) {
    const Point& g = generator();
    // A default-constructed Point is the point at infinity; the checks below rely on it.
    Point infinity;
    // Compares in affine form, so that one point reached by different sums counts as equal. The
    // coordinates are compared even when both are infinite, so infinity must always convert to the
    // same x and y.
    auto same = [](const Point& a, const Point& b) {
        Affine x = point_to_affine(a), y = point_to_affine(b);
        return x.infinity == y.infinity && fe_equal(x.x, y.x) && fe_equal(x.y, y.y);
    };
    EXPECT_TRUE(same(point_add(infinity, g), g));
    EXPECT_TRUE(same(point_add(g, infinity), g));
    EXPECT_TRUE(point_to_affine(point_add(infinity, infinity)).infinity);
    // Equal inputs are where the usual addition formula divides zero by zero; the result must
    // match the separate doubling.
    EXPECT_TRUE(same(point_add(g, g), point_double(g)));
    EXPECT_TRUE(point_to_affine(point_add(g, point_negate(g))).infinity);
    EXPECT_TRUE(point_to_affine(point_double(infinity)).infinity);
    // The first of the four words is the least significant, so this is the scalar 3, checked
    // against 2G + G.
    Sc three{{3, 0, 0, 0}};
    EXPECT_TRUE(same(point_mul(three, g), point_add(point_double(g), g)));
    // Negating 1 modulo n gives n − 1, the largest valid scalar. As nG is infinity, (n − 1)G must
    // be −G, and adding G once more must reach infinity.
    Sc n_minus_1 = sc_negate(Sc{{1, 0, 0, 0}});
    EXPECT_TRUE(same(point_mul(n_minus_1, g), point_negate(g)));
    EXPECT_TRUE(point_to_affine(point_add(point_mul(n_minus_1, g), g)).infinity);
    // A zero scalar is no valid secret, but the multiplication must still give infinity for it.
    EXPECT_TRUE(point_to_affine(point_mul(Sc{}, g)).infinity);
}

// Covers the two ways of reading 32 bytes as a scalar, a strict one that reports values of n and
// above and one that reduces them, and then arithmetic that crosses the modulus.
TEST(Secp256k1_Scalars, ReductionAtTheEdges) {
    // n reads as zero when reduced, and is refused as a scalar; n − 1 + 1 wraps to 0.
    auto n = array_of<32>(n_hex);
    // The flag is compared as an unsigned number, 0 meaning that the value was not below n.
    EXPECT_EQ(sc_from_bytes(n).ok, 0u);
    Key32 out{};
    sc_to_bytes(sc_from_bytes_reduced(n), out);
    EXPECT_EQ(hex_of(out), std::string(64, '0'));
    // The largest 32-byte value is 2^256 − 1. It is less than 2n, so taking n away once is enough,
    // and what is left is 2^256 − 1 − n, the number expected here.
    sc_to_bytes(sc_from_bytes_reduced(array_of<32>(std::string(64, 'F'))), out);
    EXPECT_EQ(hex_of(out), "000000000000000000000000000000014551231950b75fc4402da1732fc9bebe");
    // This is n − 1, which also stands for −1 in the sums below.
    Sc max = sc_negate(Sc{{1, 0, 0, 0}});
    sc_to_bytes(sc_add(max, Sc{{1, 0, 0, 0}}), out);
    EXPECT_EQ(hex_of(out), std::string(64, '0'));
    sc_to_bytes(sc_mul(max, max), out);  // (−1)² = 1
    EXPECT_EQ(hex_of(out), std::string(63, '0') + "1");
    // The negative of zero must come out as 0; a plain n − 0 would give n, which is not a reduced
    // scalar.
    sc_to_bytes(sc_negate(Sc{}), out);
    EXPECT_EQ(hex_of(out), std::string(64, '0'));
    // p itself does not read as a field element; (p − 1)² = 1.
    EXPECT_FALSE(fe_from_bytes(array_of<32>("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFC2F")).ok);
    // This is p − 1, the largest field element.
    Fe minus_one = fe_negate(fe_of(1));
    EXPECT_TRUE(fe_equal(fe_square(minus_one), fe_of(1)));
    // The sum is p itself, which must compare equal to 0.
    EXPECT_TRUE(fe_equal(fe_add(minus_one, fe_of(1)), fe_of(0)));
    // Checks the inverse by its definition, so no expected constant is needed.
    EXPECT_TRUE(fe_equal(fe_mul(fe_invert(fe_of(3)), fe_of(3)), fe_of(1)));
}

}  // namespace
