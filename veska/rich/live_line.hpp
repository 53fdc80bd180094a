// Live markdown: one source line shown formatted, its markup hidden or, on the lines
// being edited, shown with the `Mark` attribute, with the source offset of every byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "veska/rich/document.hpp"
#include "veska/rich/markdown.hpp"

namespace veska {

// The display of one source line.
struct Live_Line {
    Block_Meta meta;  // as `markdown_line` reads it; `Code` for fence lines and the lines between
    std::string text;
    std::vector<Run> runs;
    std::vector<std::int64_t> src;  // source offset of each display byte, then the line's length
    bool in_fence = false;          // inside a fenced code block
    bool fence = false;             // a fence line itself
};

// A line being assembled from the scanner's pieces.
struct Live_Build {
    bool raw = false;  // markup pieces show (with `Mark`); dropped otherwise
    std::string text;
    std::vector<std::int64_t> src;
    std::vector<Run> runs;          // the closed runs
    std::int64_t base = 0;          // source offset of the scanned stretch
    const char* base_at = nullptr;  // and where it lies in memory
    std::int64_t flushed = 0;       // the runs cover `text` up to here
    Attr_Set attrs = 0;             // style of the text after `flushed`
    std::string href;
    bool have = false;  // a piece came
};

// Appends one piece: `src` −1 takes the offset from where `text` lies after `base_at`.
void md_live_piece(Live_Build& b, std::string_view text, std::int64_t src, Attr_Set attrs, bool marker,
                   std::string_view href);
// The sink through which `markdown_scan` feeds a build.
Md_Sink live_sink(Live_Build& b);

// True for a code-fence line: three backquotes after leading spaces.
bool fence_line(std::string_view line);

// The display of a source line; `raw` shows its markup, `in_fence` reads it as code.
Live_Line live_line(std::string_view line, bool raw, bool in_fence);

}  // namespace veska
