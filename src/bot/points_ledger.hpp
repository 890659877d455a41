#pragma once
// The loyalty economy's balances, one per viewer, kept in imported/points.json. A chat connection reads the file
// once and keeps the table (bot/kept_file.hpp).

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace gc::bot {

struct Standing {
  std::string name;  // as last shown in chat
  std::int64_t points = 0;
};

struct PointsLedger {
  // Ledger key (the shown name, fully lower-cased by the caller) -> standing.
  std::unordered_map<std::string, Standing> users;
  // The file existed but did not read: the next save keeps it aside before replacing it.
  bool source_damaged = false;
};

// Never fails: a missing, unreadable or invalid file is an empty ledger.
[[nodiscard]] PointsLedger load_points(const std::filesystem::path& path);
// True when written; a failed write leaves the old file.
bool save_points(const PointsLedger& ledger, const std::filesystem::path& path);
// Adds `delta` (saturating), creating the entry when missing, and records `name` as the shown name.
void add_points(PointsLedger& ledger, const std::string& key, std::string_view name, std::int64_t delta);
[[nodiscard]] std::int64_t balance_of(const PointsLedger& ledger, const std::string& key);
// At most `n` (name, points), most points first; ties by the lower-cased name.
[[nodiscard]] std::vector<std::pair<std::string, std::int64_t>> top_standings(const PointsLedger& ledger,
                                                                               std::size_t n);

// Text forms of the file, for the reader and writer above and for tests.
[[nodiscard]] std::string write_points_text(const PointsLedger& ledger);
[[nodiscard]] bool read_points_text(std::string_view text, PointsLedger& out);

// a + b clamped to the signed 64-bit range.
[[nodiscard]] std::int64_t saturating_add(std::int64_t a, std::int64_t b);

}  // namespace gc::bot
