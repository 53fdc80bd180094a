// The ONNX Runtime the model helpers load, named once: its Debian package (named after
// its SONAME), the library file that package installs and the API version the helpers
// ask for. The helpers' missing-runtime text and the callers' words take the package
// name from here.
#pragma once

#include <cstdint>
#include <string_view>

namespace ortbind {

inline constexpr std::string_view runtime_package = "libonnxruntime1.23";
inline constexpr std::string_view runtime_soname = "libonnxruntime.so.1.23";
inline constexpr std::uint32_t api_version = 21;

// "ONNX Runtime isn't installed (libonnxruntime1.23)"
inline constexpr std::string_view missing_text = "ONNX Runtime isn't installed (libonnxruntime1.23)";

static_assert(missing_text.ends_with(std::string_view("(libonnxruntime1.23)")) &&
              runtime_soname.ends_with(runtime_package.substr(std::string_view("libonnxruntime").size())));

}  // namespace ortbind
