// The answers of the servers imported alerts name their pictures, videos and sounds at, saved as the importer
// saves them, and the names the stored files get from the address and the content type. The input's first byte
// picks the status; its NUL-separated pieces are the address's path, a content type and the answer's body.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "fuzz_answers.hpp"
#include "fuzz_files.hpp"
#include "fuzz_input.hpp"
#include "importer/importer_client.hpp"
#include "importer/media_download.hpp"

namespace {

bool is_page_or_script(std::string_view ext) {
  for (std::string_view bad : {"html", "htm", "xhtml", "js", "mjs", "svg", "xml", "xsl", "php", "wasm"})
    if (ext == bad) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace gc::importer;
  if (size < 1) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto parts = gc::fuzz::input_parts(input, 3);
  (void)gc::fuzz::answer_from_input(data, 0, 0, [](gc::http::Endpoints& e, const std::string& origin) {
    e.media_stand_in = origin;
  });
  gc::fuzz::set_fuzz_answer(gc::fuzz::fuzz_status(data[0]), parts[2]);

  (void)media_kind_for_url(parts[0]);
  (void)url_file_extension(parts[0]);
  for (const auto& type : {std::optional<std::string_view>(parts[1]), std::optional<std::string_view>()})
    if (is_page_or_script(stored_media_extension(parts[0], type))) __builtin_trap();

  static const gc::http::Client client = [] {
    ImportOptions options;
    options.timeout = std::chrono::seconds(5);
    options.max_media_bytes = 1 << 16;
    return make_importer_client(options);
  }();
  gc::fuzz::clear_folder("imported/media");
  auto folder = create_media_folder(gc::fuzz::fuzz_data_root() / "imported");
  if (!folder) return 0;
  DownloadedMedia downloaded;
  ImportSummary summary;
  const std::string url = gc::fuzz::fuzz_answers_origin() + "/" + std::string(parts[0]);
  const auto stored = download_alert_media(client, url, *folder, downloaded, summary);
  if (summary.media + summary.failed != 1 || stored.has_value() != (summary.media == 1)) __builtin_trap();
  if (stored) {
    if (!stored->starts_with("media/") || !std::filesystem::is_regular_file(*folder / stored->substr(6)))
      __builtin_trap();
    if (is_page_or_script(std::filesystem::path(*stored).extension().string().substr(1))) __builtin_trap();
    // The same address again is answered from memory.
    if (download_alert_media(client, url, *folder, downloaded, summary) != stored || summary.media != 1)
      __builtin_trap();
  }
  return 0;
}
