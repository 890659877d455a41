#pragma once
// The alert-styles document of Botrix's widget API, read strictly: every key may be missing (and takes an empty
// value), keys the records do not know are skipped, but a key that is there must hold exactly its field's JSON kind,
// or the whole document is refused. Records may come as objects or as arrays in field order.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/record.hpp"
#include "base/result.hpp"

namespace gc::importer {

struct CustomBlock {
  std::string language;
  std::string value;
  bool operator==(const CustomBlock&) const = default;
};
GC_RECORD_WITH_DEFAULTS(CustomBlock, "CustomBlock", GC_FIELD(language), GC_FIELD(value))

struct DonationCurrency {
  std::string currency;
  std::string currencySymbol;
  double usdRate = 0.0;
  bool operator==(const DonationCurrency&) const = default;
};
GC_RECORD_WITH_DEFAULTS(DonationCurrency, "DonationCurrency", GC_FIELD(currency), GC_FIELD(currencySymbol),
                        GC_FIELD(usdRate))

// One alert style; the Spanish names are Botrix's own keys.
struct BotrixAlert {
  std::string platform;
  std::string header;  // the event label ("Bits", "Raid", "Suscriptores"...)
  std::int32_t activo = 0;
  std::string tts;
  std::string transition;
  std::string animation;
  std::string disposition;
  std::string theme;
  std::int64_t duracion = 0;
  json::Value extra;
  std::int64_t textPosition = 0;
  std::int64_t horizontalTextPosition = 0;
  std::optional<std::int64_t> textDelay;
  std::string containerBg;
  std::string extraColor;
  std::string texto;
  std::string color;
  std::string colorUp;
  std::string imagen;  // picture URL
  std::string sonido;  // sound URL
  std::int64_t volume = 0;
  std::int64_t ttsVolume = 0;
  std::int64_t size = 0;
  std::string fuente;
  std::int32_t customEnable = 0;
  std::optional<CustomBlock> customCode;
  std::optional<CustomBlock> customScript;
  std::optional<CustomBlock> customStyle;
  bool operator==(const BotrixAlert&) const = default;
};
GC_RECORD_WITH_DEFAULTS(BotrixAlert, "BotrixAlert",
                        GC_FIELD(platform), GC_FIELD(header), GC_FIELD(activo), GC_FIELD(tts), GC_FIELD(transition),
                        GC_FIELD(animation), GC_FIELD(disposition), GC_FIELD(theme), GC_FIELD(duracion),
                        GC_FIELD(extra), GC_FIELD(textPosition), GC_FIELD(horizontalTextPosition),
                        GC_FIELD(textDelay), GC_FIELD(containerBg), GC_FIELD(extraColor), GC_FIELD(texto),
                        GC_FIELD(color), GC_FIELD(colorUp), GC_FIELD(imagen), GC_FIELD(sonido), GC_FIELD(volume),
                        GC_FIELD(ttsVolume), GC_FIELD(size), GC_FIELD(fuente), GC_FIELD(customEnable),
                        GC_FIELD(customCode), GC_FIELD(customScript), GC_FIELD(customStyle))

struct BotrixConfig {
  std::vector<BotrixAlert> alerts;
  json::Value variants;
  std::optional<DonationCurrency> donationCurrency;
  bool operator==(const BotrixConfig&) const = default;
};
GC_RECORD_WITH_DEFAULTS(BotrixConfig, "BotrixConfig", GC_FIELD(alerts), GC_FIELD(variants),
                        GC_FIELD(donationCurrency))

// The whole response body as one document. Arrays and objects nest at most 127 deep (the document's top level
// counts as the first), inside skipped values of unknown keys too, as everywhere the program reads JSON. The
// error names the fault and its place; it never reaches the user.
[[nodiscard]] Result<BotrixConfig> parse_botrix_config(std::string_view text);

}  // namespace gc::importer
