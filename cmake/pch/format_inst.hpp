// The instantiations of std::format's engine made in cmake/pch/format.cpp and declared
// extern in cmake/pch/std.hpp; TANVO_STD_FORMAT_EXTERN is `extern` or empty.
namespace std::__format {
TANVO_STD_FORMAT_EXTERN template _Sink_iter<char> __do_vformat_to<char, 1>(_Sink_iter<char>, string_view,
                                                                           __format_context<char>&);
TANVO_STD_FORMAT_EXTERN template _Sink_iter<wchar_t> __do_vformat_to<wchar_t, 1>(_Sink_iter<wchar_t>, wstring_view,
                                                                                 __format_context<wchar_t>&);
TANVO_STD_FORMAT_EXTERN template _Sink_iter<char> __do_vformat_to(_Sink_iter<char>, string_view, const format_args&,
                                                                  const locale*);
TANVO_STD_FORMAT_EXTERN template _Sink_iter<wchar_t> __do_vformat_to(_Sink_iter<wchar_t>, wstring_view,
                                                                     const wformat_args&, const locale*);
}  // namespace std::__format
