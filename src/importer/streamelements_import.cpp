/*
 * Fetches the alert widgets of a StreamElements account and writes them as an alerts file. The
 * requests form a chain: the channel answer gives the id that addresses the overlay list, and that
 * list gives the ids of the overlay documents. A failure in the first two steps ends the import,
 * while an overlay without a readable answer is passed over. Widgets from the documents are
 * gathered and reduced to one per event before their media is downloaded, and the alerts file is
 * written last.
 */
#include "importer/streamelements_import.hpp"

#include "base/percent_encoding.hpp"
#include "importer/alerts_output.hpp"
#include "importer/botrix_import.hpp"
#include "importer/media_download.hpp"
#include "platform/http/endpoints.hpp"
#include "platform/http/form_encoding.hpp"
#include "platform/http/retry_after.hpp"

namespace gc::importer {

namespace fs = std::filesystem;
using json::Value;

namespace {

// The answer of one API request: the response, whatever its status, or nothing when none came.
std::optional<http::Response> api_get(const http::Client& client, const std::string& url,
                                      const std::string& authorization) {
  // A refusal by status comes back as an error that carries the response. It is unwrapped here so
  // callers can tell a refused request from one that got no answer and word their errors
  // accordingly.
  auto answer = http::send_with_retry(client, http::Request::get(url).with_header("Authorization", authorization));
  if (answer) return std::move(*answer);
  if (answer.error().is_status()) return std::move(*answer.error().response);
  return std::nullopt;
}

bool refused(const http::Response& r) { return r.status >= 400 && r.status <= 599; }

std::optional<Value> json_body(const http::Response& r) {
  auto value = json::json_from_text(r.body);
  if (!value) return std::nullopt;
  return std::move(*value);
}

}  // namespace

// Entries that are not objects or lack a string id are passed over. A document of another shape
// gives an empty list, which the import treats as an account without overlays, not as an error.
std::vector<std::string> collect_overlay_ids(const Value& list) {
  const Value* entries = nullptr;
  if (list.is_array()) {
    entries = &list;
  } else if (list.is_object()) {
    if (auto docs = list.find("docs"); docs != list.end() && docs->is_array()) entries = &*docs;
  }
  std::vector<std::string> ids;
  if (!entries) return ids;
  for (const Value& entry : *entries) {
    if (!entry.is_object()) continue;
    if (auto id = entry.find("_id"); id != entry.end() && id->is_string()) ids.push_back(id->get<std::string>());
  }
  return ids;
}

// The position makes the id distinct within one import: a "tip" widget in third place becomes
// "tip_3". The event is the normalized word, while the source event keeps the key as found, so a
// widget under "follower" has event "follow" and source event "se:follower".
alerts::AlertDef streamelements_alert_def(const SeWidget& w, std::uint64_t position,
                                          std::optional<alerts::AlertMedia> media,
                                          std::optional<alerts::AlertSound> sound) {
  alerts::AlertDef def;
  def.id = w.event + "_" + std::to_string(position);
  def.platform = "twitch";
  def.event = w.event;
  def.source_event = "se:" + w.source_key;
  def.enabled = w.enabled;
  def.message = w.message;
  def.media = std::move(media);
  def.sound = std::move(sound);
  def.tts = alerts::AlertTts{false, "", 60};
  def.layout = alerts::AlertLayout{"fade", "fadeIn", "", "", 5000, 0, 0, std::nullopt};
  def.style = alerts::AlertStyle{"sans-serif", 32, "#ffffff", "#22d3a0", "", ""};
  return def;
}

Result<ImportSummary> import_streamelements_alerts(std::string_view token, const fs::path& import_folder,
                                                   const ImportOptions& options) {
  const http::Client client = make_importer_client(options);
  const std::string authorization = "Bearer " + std::string(token);
  const std::string base = http::endpoints().streamelements_api + "/kappa/v2";

  auto channel = api_get(client, base + "/channels/me", authorization);
  if (!channel) return fail("requesting StreamElements channel");
  if (refused(*channel)) return fail("StreamElements rejected the JWT (is it current?)");
  auto channel_doc = json_body(*channel);
  if (!channel_doc) return fail("parsing channel response");
  // find is called only on an object. Any other document takes the end iterator, and the check
  // below tests the type again before it looks at the iterator.
  const auto id = channel_doc->is_object() ? channel_doc->find("_id") : channel_doc->end();
  if (!channel_doc->is_object() || id == channel_doc->end() || !id->is_string())
    return fail("StreamElements channel response had no id");
  // Percent-encoding keeps an id from the answer within a single path segment. The list request
  // and the overlay requests share this path.
  const std::string channel_path = "/overlays/" + percent_encode(id->get<std::string>());

  auto list = api_get(client, base + channel_path, authorization);
  if (!list) return fail("listing StreamElements overlays");
  if (refused(*list)) return fail("could not list overlays");
  auto list_doc = json_body(*list);
  if (!list_doc) return fail("parsing overlays list");

  std::vector<SeWidget> combined;
  for (const std::string& overlay : collect_overlay_ids(*list_doc)) {
    auto answer = api_get(client, base + channel_path + "/" + percent_encode(overlay), authorization);
    if (!answer) continue;
    auto document = json_body(*answer);
    if (!document) continue;
    for (SeWidget& w : collect_se_widgets(*document)) combined.push_back(std::move(w));
  }
  // Each document has already been reduced to one widget per event, but two overlays can both hold
  // a "tip" widget. Merging before the loop means media is fetched just for the widgets that are
  // kept.
  const std::vector<SeWidget> widgets = merge_se_widgets(combined);
  // The folder is created after the channel and list requests have succeeded, so a rejected token
  // leaves no new folder behind.
  const fs::path media_folder = GC_TRY(create_media_folder(import_folder));

  ImportSummary summary;
  DownloadedMedia downloaded;
  alerts::AlertsFile file = imported_alerts_file("streamelements", default_alert_currency());
  for (const SeWidget& w : widgets) {
    // Counted before use, so the first widget gets position 1. Disabled widgets are imported and
    // counted too.
    ++summary.alerts;
    if (w.enabled) ++summary.enabled;
    // Media requests go out without the token: they are plain addresses of pictures and sounds.
    std::optional<alerts::AlertMedia> media;
    // A video wins over a picture when the widget has both, as an alert holds one medium. If the
    // download yields no path, the record keeps an empty path beside the source address and the
    // import goes on.
    if (!w.video_url.empty()) {
      auto path = download_alert_media(client, w.video_url, media_folder, downloaded, summary);
      media = alerts::AlertMedia{"video", path.value_or(""), w.video_url};
    } else if (!w.image_url.empty()) {
      auto path = download_alert_media(client, w.image_url, media_folder, downloaded, summary);
      media = alerts::AlertMedia{media_kind_for_url(w.image_url), path.value_or(""), w.image_url};
    }
    std::optional<alerts::AlertSound> sound;
    if (!w.sound_url.empty()) {
      auto path = download_alert_media(client, w.sound_url, media_folder, downloaded, summary);
      sound = alerts::AlertSound{path.value_or(""), w.sound_url, w.volume};
    }
    file.alerts.push_back(streamelements_alert_def(w, summary.alerts, std::move(media), std::move(sound)));
  }
  if (!write_imported_alerts(import_alerts_path(import_folder), file, *options.frames)) return fail("writing alerts.json");
  return summary;
}

}  // namespace gc::importer
