// Percent escapes and the URIs of local files: the one decoder and encoder of file URIs,
// text/uri-lists, query words and the percent-encoded words of other addresses.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sys/files/named.hpp"

namespace uri {

// Every "%XX" with two hex digits (either case) as its byte, "%00" included; a "%" without
// two hex digits after it, and "+", stay as written.
std::string percent_decode(std::string_view text);

// What percent_encode leaves as it is besides letters, digits and "-._~".
struct Encoding {
    std::string_view keep;    // more bytes kept as they are ("/" for a path)
    bool space_plus = false;  // a space as "+" (the form encoding of a query)
};
// Every byte that is not kept as "%XX" (upper-case hex), bytes past ASCII included.
std::string percent_encode(std::string_view text, Encoding how = {});

// The local path a file URI names: "file:///p", "file:/p", or "file://HOST/p" where HOST
// is "localhost" or this machine's name (either case); percent escapes decoded, a "%"
// without two hex digits kept as written. None for any other URI, another machine's path,
// or a byte that would name another file: a NUL or "%00" (a NUL ends the path for every C
// interface) and "%2F" (no name holds a "/": it would name a file in another folder).
// Bytes that are not UTF-8 pass through: paths are bytes.
std::optional<std::string> file_path(std::string_view uri);

// What a file URI keeps of a path besides letters, digits and "-._~", as GLib's
// g_filename_to_uri does: the thumbnail cache names a picture by the MD5 of its URI, so
// another program's thumbnails are found only with the same bytes.
inline constexpr std::string_view file_uri_keeps = "/!$&'()*+,:=@";
// "file://" and the path with every other byte as "%XX" (upper-case hex), bytes past
// ASCII included. The path is taken as given: callers hand an absolute one.
std::string file_uri(std::string_view path);

// Why a command-line argument or a handed-over URI names no file that can be opened here.
enum class Argument_Error : std::uint8_t {
    Other_Scheme,  // an address of another kind: "https://…", "sftp://…"
    Not_Local,     // a file URI that names no file here (file_path: another machine, "%00", "%2F")
};
std::string_view name(Argument_Error e);

// The file a command-line argument or a handed-over URI names, as a desktop entry's %f, %F,
// %u or %U hands it: a "file:" URI (the scheme in either case) as its local path
// (file_path), "SCHEME://…" of any other scheme an error, and any other text the path it is.
std::expected<std::string, Argument_Error> argument_path(std::string_view text);

// The sentence that tells the user why `text` was not opened.
std::string argument_error_text(std::string_view text, Argument_Error e);

// The sentence for a file handed over (on the command line, by another start) that isn't
// there: "“NAME” isn't there.", NAME the path's last component.
std::string missing_file_text(std::string_view path);

// The sentence for a file handed over that can't be opened because of what `kind` says it
// is (files::look_named): "“NAME” isn't there." when missing, "“NAME” is a named pipe, not
// a file." (a folder, a socket, a device), "“NAME” can't be reached." when a folder on the
// way is closed to this user; empty for a file. NAME is shown as file names are
// (ostel::ucd::display_file_name: bytes that aren't UTF-8 as U+FFFD).
std::string named_file_text(std::string_view path, files::Named_Kind kind);

// Whether a program takes a folder where it takes a file (a project, an audiobook in parts,
// a folder of pictures).
enum class Takes : std::uint8_t { Files, Files_And_Folders };

// What a program is handed to open (on its command line, by a later start, over the bus,
// from its file dialog), looked at without being opened or waited on (files::look_named):
// what the name reaches, or the sentence that says why it isn't opened, naming it as it was
// given, not where its links lead (named_file_text): a named pipe, a socket, a device, a
// folder where folders aren't taken, a name behind a folder closed to this user. A name
// that reaches nothing comes back as Missing, for the program to meet in its own way (some
// make the file, some say it isn't there).
std::expected<files::Named, std::string> file_to_open(std::string_view path, Takes takes = Takes::Files);

// The local paths of a text/uri-list ("\r\n" or "\n" lines, "#" comments), in order; lines
// that name no local file (file_path) are left out.
std::vector<std::string> uri_list_paths(std::string_view text);

}  // namespace uri
