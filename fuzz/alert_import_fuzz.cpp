// The documents the alert importer reads: Botrix's styles document (fetched by the importer's client from a loopback
// stand-in that answers the input, the first byte picking the status, and read directly) with its events and
// currency, and StreamElements' overlay list and overlay documents with their widgets. No media is fetched.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/json.hpp"
#include "fuzz_answers.hpp"
#include "importer/botrix_format.hpp"
#include "importer/botrix_import.hpp"
#include "importer/importer_client.hpp"
#include "importer/se_widgets.hpp"
#include "importer/streamelements_import.hpp"
#include "platform/http/endpoints.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto answer = gc::fuzz::answer_from_input(
      data, size, 1, [](gc::http::Endpoints& e, const std::string& origin) { e.botrix_api = origin; });
  if (!answer) return 0;
  const std::string_view body = *answer;
  using namespace gc::importer;
  static const gc::http::Client client = make_importer_client({});
  (void)fetch_botrix_styles(client, "12345");
  (void)extract_botrix_bid(body);
  if (auto config = parse_botrix_config(body)) {
    for (const auto& alert : config->alerts) (void)map_botrix_event(alert.header);
    (void)botrix_currency(config->donationCurrency);
  }
  if (auto document = gc::json::json_from_text(body)) {
    (void)collect_overlay_ids(*document);
    const auto widgets = merge_se_widgets(collect_se_widgets(*document));
    std::uint64_t position = 0;
    for (const auto& widget : widgets) (void)streamelements_alert_def(widget, ++position, std::nullopt, std::nullopt);
  }
  return 0;
}
