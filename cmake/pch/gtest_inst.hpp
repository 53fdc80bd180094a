// The instantiations of GoogleTest's printing and comparison-failure templates for the
// types most tests compare, made in cmake/pch/gtest.cpp and declared extern in
// cmake/pch/tests.hpp; TANVO_GTEST_EXTERN is `extern` or empty.
namespace testing {
// The semicolon is part of the macro, so the uses below carry none. The const stands after T
// because the argument is pasted as text: const char* then gives const char* const&, a reference
// to a constant pointer, where const T& would give const const char*&, which does not compile.
#define TANVO_GTEST_PRINT(T) TANVO_GTEST_EXTERN template std::string PrintToString<T>(T const&);
// Each type may be listed once, under one spelling: an alias of a type already here would be a
// second explicit instantiation definition in cmake/pch/gtest.cpp, which is an error. A type with
// a comma outside parentheses would be split into two macro arguments.
TANVO_GTEST_PRINT(bool)
TANVO_GTEST_PRINT(char)
TANVO_GTEST_PRINT(unsigned char)
TANVO_GTEST_PRINT(short)
TANVO_GTEST_PRINT(unsigned short)
TANVO_GTEST_PRINT(int)
TANVO_GTEST_PRINT(unsigned int)
TANVO_GTEST_PRINT(long)
TANVO_GTEST_PRINT(unsigned long)
TANVO_GTEST_PRINT(long long)
TANVO_GTEST_PRINT(unsigned long long)
TANVO_GTEST_PRINT(float)
TANVO_GTEST_PRINT(double)
TANVO_GTEST_PRINT(const char*)
TANVO_GTEST_PRINT(const void*)
TANVO_GTEST_PRINT(std::nullptr_t)
TANVO_GTEST_PRINT(std::string)
TANVO_GTEST_PRINT(std::string_view)
TANVO_GTEST_PRINT(std::optional<std::string>)
TANVO_GTEST_PRINT(std::vector<std::string>)
TANVO_GTEST_PRINT(std::vector<unsigned char>)
TANVO_GTEST_PRINT(std::vector<int>)
TANVO_GTEST_PRINT(std::chrono::nanoseconds)
TANVO_GTEST_PRINT(std::chrono::milliseconds)
TANVO_GTEST_PRINT(std::chrono::seconds)
#undef TANVO_GTEST_PRINT

// A failure message streamed into an assertion or a message.
TANVO_GTEST_EXTERN template Message& Message::operator<< <const char*>(const char* const&);
TANVO_GTEST_EXTERN template Message& Message::operator<< <int>(const int&);
TANVO_GTEST_EXTERN template Message& Message::operator<< <std::string>(const std::string&);
TANVO_GTEST_EXTERN template Message& Message::operator<< <std::string_view>(const std::string_view&);
// AssertionResult streams its value through a Message, so these two rest on the Message
// instantiations of the same types above.
TANVO_GTEST_EXTERN template AssertionResult& AssertionResult::operator<< <const char*>(const char* const&);
TANVO_GTEST_EXTERN template AssertionResult& AssertionResult::operator<< <std::string>(const std::string&);

namespace internal {
// Every test suite's set-up and tear-down lookup.
TANVO_GTEST_EXTERN template struct SuiteApiResolver<Test>;

// Only the failing path of an equality check is named here; the comparison itself stays in the
// test's own code.
#define TANVO_GTEST_EQ(A, B) \
    TANVO_GTEST_EXTERN template AssertionResult CmpHelperEQFailure<A, B>(const char*, const char*, A const&, B const&);
// The order of a pair counts: (long, int) does not serve a comparison of int with long. An
// unlisted pair is still instantiated in the file that uses it.
TANVO_GTEST_EQ(bool, bool)
TANVO_GTEST_EQ(int, int)
TANVO_GTEST_EQ(long, int)
TANVO_GTEST_EQ(long, long)
TANVO_GTEST_EQ(unsigned char, int)
TANVO_GTEST_EQ(unsigned int, unsigned int)
TANVO_GTEST_EQ(unsigned long, unsigned int)
TANVO_GTEST_EQ(unsigned long, unsigned long)
TANVO_GTEST_EQ(float, float)
TANVO_GTEST_EQ(std::string, std::string)
TANVO_GTEST_EQ(std::vector<std::string>, std::vector<std::string>)
#undef TANVO_GTEST_EQ
TANVO_GTEST_EXTERN template AssertionResult CmpHelperFloatingPointEQ<float>(const char*, const char*, float, float);
TANVO_GTEST_EXTERN template AssertionResult CmpHelperFloatingPointEQ<double>(const char*, const char*, double, double);

// The last parameter is the operator's text, so one instantiation serves !=, <=, <, >= and > for
// its pair.
#define TANVO_GTEST_OP(A, B) \
    TANVO_GTEST_EXTERN template AssertionResult CmpHelperOpFailure<A, B>(const char*, const char*, A const&, B const&, \
                                                                         const char*);
TANVO_GTEST_OP(int, int)
TANVO_GTEST_OP(long, int)
TANVO_GTEST_OP(long, long)
TANVO_GTEST_OP(unsigned int, unsigned int)
TANVO_GTEST_OP(unsigned long, int)
TANVO_GTEST_OP(unsigned long, unsigned int)
TANVO_GTEST_OP(unsigned long, unsigned long)
TANVO_GTEST_OP(float, float)
TANVO_GTEST_OP(double, double)
TANVO_GTEST_OP(double, int)
TANVO_GTEST_OP(std::chrono::nanoseconds, std::chrono::seconds)
#undef TANVO_GTEST_OP
}  // namespace internal
}  // namespace testing
