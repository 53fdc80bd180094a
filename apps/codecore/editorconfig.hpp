// .editorconfig sections applied to one file, and the indentation guessed from a text and
// settled from both. Pure functions of their inputs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace codecore {

enum class Tri : std::uint8_t { Unset, No, Yes };

struct Editor_Config {
    Tri indent_style = Tri::Unset;  // Yes: spaces, No: tabs
    int indent_size = 0;            // 1..16; -1: "tab"; 0: not said
    int tab_width = 0;              // 1..16; 0: not said
    Tri final_newline = Tri::Unset;
    Tri trim_trailing = Tri::Unset;
    bool operator==(const Editor_Config&) const = default;
};

struct Indent {
    bool spaces = false;
    int width = 4;
    bool operator==(const Indent&) const = default;
};

// At most this many plain patterns come out of one section pattern; the rest match nothing.
inline constexpr std::size_t brace_expansions_max = 1000;

// Applies the sections of one .editorconfig text that match `path` (relative to its
// folder) on top of `config`; whether its preamble says root = true.
bool editorconfig_apply(std::string_view text, std::string_view path, Editor_Config& config);
// The plain patterns a pattern's brace forms stand for ("{a,b}", "{1..3}"), appended to
// `out` up to `brace_expansions_max`; false when some were left out.
bool expand_braces(std::string_view pattern, std::vector<std::string>& out, int depth = 0);

struct Detected {
    Indent indent;
    bool found = false;
};
Detected detect_indent(std::string_view text);
Indent indent_from_config(const Editor_Config& config, const Detected& detected, Indent fallback);

}  // namespace codecore
