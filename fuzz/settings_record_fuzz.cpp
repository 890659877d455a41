// The readers of the settings files: every record of the model, the alert file, the Twitch sign-in record, the
// points ledger, the shapes of the free-form files, and the counts kept in overlay configurations. Whatever a
// reader accepts, its writer's text must read back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "alerts/alert_file.hpp"
#include "base/json.hpp"
#include "base/record.hpp"
#include "base/settings_shape.hpp"
#include "bot/points_ledger.hpp"
#include "games/counters.hpp"
#include "listener/twitch_auth.hpp"
#include "model/model.hpp"
#include "model/settings_shapes.hpp"

namespace {

// A T that reads from the text must read again from both its indented and its compact writing.
// Acceptance is what counts: the records are not compared, and a text T refuses is no failure.
template <class T>
void read_and_write_back(std::string_view text, const gc::json::Value* value) {
  if (auto record = gc::record::from_text<T>(text)) {
    if (!gc::record::from_text<T>(gc::record::write_pretty(*record))) __builtin_trap();
    if (!gc::record::from_text<T>(gc::record::write_compact(*record))) __builtin_trap();
  }
  // The same document again as an already parsed value, past the text reader. The result is
  // dropped because a refusal is a fine outcome here.
  if (value) (void)gc::record::from_json<T>(*value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = gc::json::json_from_text(text);
  // Points into parsed, which must stay alive and unchanged until the return; null means the text
  // is not JSON. The text readers below run either way, so their refusals are exercised too.
  const gc::json::Value* value = parsed ? &*parsed : nullptr;
  using namespace gc::model;
  read_and_write_back<CommandSet>(text, value);
  read_and_write_back<Moderation>(text, value);
  read_and_write_back<PowerTts>(text, value);
  read_and_write_back<ObsConfig>(text, value);
  read_and_write_back<Announce>(text, value);
  read_and_write_back<Profiles>(text, value);
  read_and_write_back<std::vector<Sound>>(text, value);
  read_and_write_back<std::vector<Rule>>(text, value);
  read_and_write_back<SpotifyTokens>(text, value);
  read_and_write_back<YoutubeTokens>(text, value);
  read_and_write_back<CaptureSession>(text, value);
  if (auto alerts = gc::alerts::alerts_file_from_text(text))
    if (!gc::alerts::alerts_file_from_text(gc::alerts::serialize_alerts_file(*alerts))) __builtin_trap();
  (void)gc::listener::tokens_from_text(text);
  gc::bot::PointsLedger ledger;
  // The reader fills the ledger it is handed and tells success by its return value, so the second
  // read gets a fresh ledger and cannot lean on the first one's entries.
  if (gc::bot::read_points_text(text, ledger)) {
    gc::bot::PointsLedger again;
    if (!gc::bot::read_points_text(gc::bot::write_points_text(ledger), again)) __builtin_trap();
  }
  (void)gc::model::decodes_as_alert_file(text);
  for (const char* name : {"counter", "chest-counter", "uptime", "goals"}) (void)gc::model::overlay_config_decodes(name)(text);
  if (value) {
    (void)gc::model::rules_from_document(*value);
    (void)gc::matches_shape(*value, {{"enabled", gc::JsonKind::boolean},
                                     {"voice_id", gc::JsonKind::text_or_null},
                                     {"words", gc::JsonKind::text_list},
                                     {"alltime", gc::JsonKind::whole}});
    // Whatever the document held as counts, a negative number or a text included, both must read
    // as zero or more after a bump of 1.
    const auto bumped = gc::games::bump_counts(*value, 1);
    if (gc::games::read_count(bumped, "stream") < 0 || gc::games::read_count(bumped, "alltime") < 0) __builtin_trap();
    (void)gc::games::reset_counts(*value, "all");
  }
  return 0;
}
