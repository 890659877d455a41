#pragma once
// Append-only JSON-lines files that are cut back by size (the crash log, the session log): one whole line per
// append, and, once the file has grown past a limit, a rewrite that keeps only its newest lines.
//
// Both work on bytes: a line that is not UTF-8 is kept or skipped like any other, so a damaged line never stops a
// file from being cut. Nothing here locks: the owner of a file serialises its appends and cuts.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

namespace gc {

// The lines of a text: a line ends at LF, a CR right before the LF is not part of it, and the LF that ends the text
// makes no empty last line.
[[nodiscard]] std::vector<std::string_view> split_lines(std::string_view text);

struct LineCap {
  std::uintmax_t cut_above = 0;  // bytes: a file larger than this after an append is cut
  std::size_t keep_lines = 0;    // how many of its last lines the cut keeps
};

// Appends `line` and an LF in one write (opening the file for appending, creating it if missing; after a last line
// without its LF, an LF first, so the line stays a line of its own), then applies the cap: the file is replaced
// whole (temporary and rename) by its last lines, each ending in LF. Any failure loses that line or that cut;
// nothing is reported. The folder must exist.
void append_line_capped(const std::filesystem::path& path, std::string_view line, const LineCap& cap);

}  // namespace gc
