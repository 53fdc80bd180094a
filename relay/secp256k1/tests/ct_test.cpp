// Making a key and signing under valgrind's memcheck with the secret and nonce inputs
// marked undefined: no conditional jump and no memory address may depend on them.
#include <gtest/gtest.h>

#include "testkit/testkit.hpp"

namespace {

testkit::Run_Result under_memcheck(const std::string& mode) {
    std::vector<std::string> argv{"valgrind",           "--tool=memcheck", "--error-exitcode=99",
                                  "--track-origins=no", "--leak-check=no", SECP256K1_CT_CHECK};
    if (!mode.empty()) argv.push_back(mode);
    return testkit::run(argv, {}, std::chrono::minutes(4));
}

TEST(Secp256k1_Timing, KeyAndSignatureDependOnNoSecretBranchOrAddress) {
    testkit::Run_Result r = under_memcheck("");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("uninitialised"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("ERROR SUMMARY: 0 errors"), std::string::npos) << r.output;
}

TEST(Secp256k1_Timing, TheCheckSeesABranchOnTheSecret) {
    testkit::Run_Result r = under_memcheck("leaky");
    EXPECT_NE(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Conditional jump or move depends on uninitialised value"), std::string::npos) << r.output;
}

}  // namespace
