// The org.freedesktop.FileManager1 service: programs ask for folders to be opened and
// items to be shown, and the file manager is started for each local file.
#pragma once

#include "apps/tanvo-shelld/shelld.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace tanvo_shelld {

// The most URIs one call may hand over: each starts a window of its own.
inline constexpr std::size_t filemanager_max_uris = 16;

// The local path of a file URI (uri::file_path: file:///…, file://localhost/…); none for
// another URI, another machine's path, or one holding %00 or %2F.
std::optional<std::string> filemanager_path_of(std::string_view uri);

int filemanager_init(shelld* s);
void filemanager_finish();

}  // namespace tanvo_shelld
