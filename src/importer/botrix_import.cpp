/*
 * Imports a streamer's Botrix alerts: it finds the bid in the pasted text, fetches the styles,
 * converts each alert in order and replaces the alert file once at the end. The media folder is
 * created only after the styles have been fetched and parsed, so a wrong bid stops the import
 * before that. One download record and one summary are passed through all the alerts. A picture or
 * sound without a local path does not stop the import; its alert keeps the remote URL and an empty
 * path.
 */
#include "importer/botrix_import.hpp"

#include <array>

#include "base/percent_encoding.hpp"
#include "base/unicode.hpp"
#include "base/utf8_sequence.hpp"
#include "importer/alerts_output.hpp"
#include "importer/media_download.hpp"
#include "platform/http/endpoints.hpp"
#include "platform/http/form_encoding.hpp"
#include "platform/http/retry_after.hpp"

namespace gc::importer {

namespace fs = std::filesystem;

namespace {

bool is_blank(std::string_view text) { return unicode::trim_white_space(text).empty(); }

alerts::AlertDef botrix_alert_def(const BotrixAlert& a, std::uint64_t position, const http::Client& client,
                                  const fs::path& media_folder, DownloadedMedia& downloaded, ImportSummary& summary) {
  alerts::AlertDef def;
  def.event = map_botrix_event(a.header);
  // The position counts across the whole import, so two alerts of the same event get different
  // ids, such as "raid_2" and "raid_5".
  def.id = def.event + "_" + std::to_string(position);
  def.platform = text_or_default(a.platform, "twitch");
  def.source_event = a.header;
  def.enabled = a.activo == 1;
  def.message = a.texto;
  if (!is_blank(a.imagen)) {
    auto path = download_alert_media(client, a.imagen, media_folder, downloaded, summary);
    def.media = alerts::AlertMedia{media_kind_for_url(a.imagen), path.value_or(""), a.imagen};
  }
  if (!is_blank(a.sonido)) {
    auto path = download_alert_media(client, a.sonido, media_folder, downloaded, summary);
    def.sound = alerts::AlertSound{path.value_or(""), a.sonido, a.volume};
  }
  // Botrix's "none" means no speech, in any letter case; the voice is then stored as an empty
  // string.
  const bool speaks = !a.tts.empty() && unicode::to_lower_full(a.tts) != "none";
  def.tts = alerts::AlertTts{speaks, speaks ? a.tts : std::string(), a.ttsVolume};
  // The values are matched by position, so their order must follow the fields of AlertLayout; the
  // same holds for the style below.
  def.layout = alerts::AlertLayout{a.transition,   a.animation,    a.disposition,           a.theme,
                                   a.duracion,     a.textPosition, a.horizontalTextPosition, a.textDelay};
  def.style = alerts::AlertStyle{text_or_default(a.fuente, "sans-serif"), a.size, a.color, a.colorUp, a.containerBg,
                                 a.extraColor};
  if (a.customEnable == 1) {
    // A missing block becomes an empty string. Style goes before script in the result, the reverse
    // of their order in BotrixAlert.
    auto code = [](const std::optional<CustomBlock>& block) { return block ? block->value : std::string(); };
    // Code from outside is kept switched off until the streamer switches it on.
    def.custom = alerts::AlertCustom{false, code(a.customCode), code(a.customStyle), code(a.customScript)};
  }
  return def;
}

}  // namespace

// Blankness is judged on the trimmed text, but a text that is kept comes back with its own spaces.
std::string text_or_default(std::string_view text, std::string_view fallback) {
  return std::string(is_blank(text) ? fallback : text);
}

alerts::AlertCurrency default_alert_currency() { return {"USD", "$", 1.0}; }

// Each part falls back separately. A rate missing from the document arrives as 0 and becomes 1.0,
// as does a negative one.
alerts::AlertCurrency botrix_currency(const std::optional<DonationCurrency>& currency) {
  if (!currency) return default_alert_currency();
  return {text_or_default(currency->currency, "USD"), text_or_default(currency->currencySymbol, "$"),
          currency->usdRate > 0 ? currency->usdRate : 1.0};
}

// Accepts a whole widget address or the bare bid: "...?bid=abc&t=5" and " abc " both give "abc".
// Without a following "&", the rest of the text is taken.
std::string extract_botrix_bid(std::string_view input) {
  const std::string trimmed = unicode::trim_white_space(input);
  const std::string_view text = trimmed;
  const auto at = text.find("bid=");
  if (at == std::string_view::npos) return trimmed;
  const std::string_view rest = text.substr(at + 4);
  return std::string(rest.substr(0, rest.find('&')));
}

// Known labels are matched exactly after trimming, case included. Others become an identifier:
// "¡Nuevo Sub!" turns into "_nuevo_sub_" and then "nuevo_sub". Inner runs of "_" are kept, and a
// label with no ASCII letter or digit gives an empty string.
std::string map_botrix_event(std::string_view label) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kLabels = {{
      {"Bits", "bits"},
      {"Raid", "raid"},
      {"Subs", "subscription"},
      {"Suscriptores", "subscription"},
      {"Sub Regalada", "gift_sub"},
      {"Miembro Regalado", "gift_member"},
      {"Seguidores", "follow"},
      {"Propina", "tip"},
      {"SuperChat", "superchat"},
      {"Kicks", "kick_gift"},
      {"Mana", "spell"},
      {"Elixir", "spell"},
  }};
  const std::string trimmed = unicode::trim_white_space(label);
  for (const auto& [name, event] : kLabels)
    if (trimmed == name) return std::string(event);
  const std::string lower = unicode::to_lower_full(trimmed);
  std::string out;
  const auto* p = reinterpret_cast<const unsigned char*>(lower.data());
  const auto* end = p + lower.size();
  while (p < end) {
    const unsigned char c = *p;
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out.push_back(static_cast<char>(c));
      ++p;
      continue;
    }
    // One "_" per character, whatever its length in bytes.
    out.push_back('_');
    const utf8::Sequence s = utf8::sequence_at(p, end);
    // An invalid byte advances by one, so the loop still reaches the end on broken UTF-8.
    p += s.valid ? s.length : 1;
  }
  const auto first = out.find_first_not_of('_');
  if (first == std::string::npos) return "";
  return out.substr(first, out.find_last_not_of('_') - first + 1);
}

Result<BotrixConfig> fetch_botrix_styles(const http::Client& client, std::string_view bid, const Clock& clock) {
  const std::int64_t now = clock.unix_ms();
  const std::string url = http::endpoints().botrix_api + "/api/widget/v2/alerts/styles?bid=" +
                          percent_encode(bid) + "&t=" + std::to_string(now > 0 ? now : 0);
  auto answer = http::send_with_retry(client, http::Request::get(url));
  http::Response response;
  if (answer) {
    response = std::move(*answer);
  } else if (answer.error().is_status()) {
    // A status failure carries its response, which is taken out so that the check below can report
    // the code and part of the body. Failures without a status have no body to show.
    response = std::move(*answer.error().response);
  } else {
    return fail("requesting Botrix styles for bid " + std::string(bid));
  }
  if (response.status < 200 || response.status > 299)
    return fail("Botrix returned HTTP " + status_with_reason(response.status) +
                ". Is the bid correct? Body: " + body_excerpt(response.body));
  auto config = parse_botrix_config(response.body);
  if (!config) return fail("parsing Botrix JSON (schema may have changed)");
  return std::move(*config);
}

Result<ImportSummary> import_botrix_alerts(std::string_view input, const fs::path& import_folder,
                                           const ImportOptions& options) {
  const std::string bid = extract_botrix_bid(input);
  const http::Client client = make_importer_client(options);
  const BotrixConfig config = GC_TRY(fetch_botrix_styles(client, bid, *options.clock));
  const fs::path media_folder = GC_TRY(create_media_folder(import_folder));

  ImportSummary summary;
  DownloadedMedia downloaded;
  alerts::AlertsFile file = imported_alerts_file("botrix", botrix_currency(config.donationCurrency));
  for (const BotrixAlert& alert : config.alerts) {
    // Counted before the conversion, so positions in the ids start at 1.
    ++summary.alerts;
    if (alert.activo == 1) ++summary.enabled;
    file.alerts.push_back(botrix_alert_def(alert, summary.alerts, client, media_folder, downloaded, summary));
  }
  const fs::path alerts_json = import_alerts_path(import_folder);
  // The system's reason is replaced by the path of the file that could not be written.
  if (!write_imported_alerts(alerts_json, file, *options.frames)) return fail("writing " + alerts_json.string());
  return summary;
}

}  // namespace gc::importer
