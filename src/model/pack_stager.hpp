#pragma once
// Inside the pack import: the strict streaming Base64 decoder and the stager that writes a pack's files below the
// staging folder. Shared by the in-memory import and the streaming reader; not for other folders.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "base/streamed_file.hpp"
#include "model/pack.hpp"

namespace gc::model {

// Standard alphabet, canonical padding, no stray bits: exactly the texts an encoder can produce, one character at
// a time. Errors name the offset in the text: "invalid Base64 character at offset 4", "... padding at offset 7",
// "invalid Base64 length 7", "invalid Base64 trailing bits".
class Base64Stream {
 public:
  [[nodiscard]] Result<void> feed(char c, std::string& out);
  [[nodiscard]] Result<void> finish(std::string& out);

 private:
  std::uint64_t offset_ = 0;
  std::uint32_t group_ = 0;
  int filled_ = 0;
  int padding_ = 0;
  std::optional<std::uint64_t> first_pad_;
  bool closed_ = false;  // a padded group is complete: nothing may follow
};

using StagingPath = std::filesystem::path;

class PackStager {
 public:
  // Takes the import lock and starts with an empty staging folder.
  [[nodiscard]] static Result<PackStager> begin(const std::filesystem::path& data_root, const PackReadLimits& limits,
                                                const PackProbe& probe);
  // One asset: open, bytes of its Base64 text as they come, then its path once known.
  [[nodiscard]] Result<void> open_asset();
  [[nodiscard]] Result<void> asset_text(std::string_view b64_chars);
  // `rel` as written in the pack, when already known (it names errors).
  void name_asset(const std::string& rel) { current_rel_ = rel; }
  [[nodiscard]] Result<void> close_asset(const std::string& rel);
  [[nodiscard]] StagedPack finish(Pack pack);

  static StagingPath staging_dir(const std::filesystem::path& data_root);

 private:
  PackStager() = default;
  [[nodiscard]] Result<void> flush();
  std::string label() const { return current_rel_.empty() ? std::string("an asset") : current_rel_; }

  StagedPack staged_;
  const PackReadLimits* limits_ = nullptr;
  PackProbe probe_;
  std::optional<StreamedFile> file_;
  Base64Stream decoder_;
  std::string pending_;
  std::uint64_t decoded_ = 0;
  std::string current_rel_;
};

}  // namespace gc::model
