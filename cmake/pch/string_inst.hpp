// The instantiations of std::string and std::vector<std::string> made in
// cmake/pch/string.cpp and declared extern in cmake/pch/std.hpp; TANVO_STD_STRING_EXTERN
// is `extern` or empty. The library declares std::string's members extern for C++20 and
// earlier only, so under C++23 every file compiled them again (ten kilobytes of code in each
// test object, 5.5 MB over the test tree's five hundred, and 5.9 MB over its thousand
// library objects), and vector<std::string> as well (3.2 and 1.9 MB). The names are the
// standard library's own; with another library or version they are not declared and each
// file instantiates them as before.
#include <string>
#include <string_view>
#include <vector>

#if defined(_GLIBCXX_RELEASE) && _GLIBCXX_RELEASE == 16 && __cplusplus > 202002L && _GLIBCXX_USE_CXX11_ABI
namespace std {
TANVO_STD_STRING_EXTERN template class basic_string<char>;
// Member templates the class's instantiation leaves out: construction from a range, from a
// buffer and from a string_view.
TANVO_STD_STRING_EXTERN template void basic_string<char>::_M_construct<const char*>(const char*, const char*,
                                                                                    forward_iterator_tag);
TANVO_STD_STRING_EXTERN template void basic_string<char>::_M_construct<true>(const char*, size_t);
TANVO_STD_STRING_EXTERN template void basic_string<char>::_M_construct<false>(const char*, size_t);
TANVO_STD_STRING_EXTERN template basic_string<char>::basic_string(const string_view&, const allocator<char>&);
TANVO_STD_STRING_EXTERN template class vector<string>;
}  // namespace std
#endif
