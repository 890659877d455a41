#pragma once
// Settings records as command arguments: read by the record's own JSON reader, so a bad field is refused with the
// reader's text ("missing field `id`", "invalid type: map, expected a sequence").

#include <vector>

#include "commands/arg_readers.hpp"
#include "model/capture.hpp"
#include "model/obs_config.hpp"
#include "model/sound.hpp"

namespace gc::commands {

template <>
struct ArgType<std::vector<model::Sound>> {
  static constexpr std::string_view word = "Sound[]";
  static Result<std::vector<model::Sound>> read(const json::Value& v) { return model::sounds_from_json_ref(v); }
};

template <>
struct ArgType<model::ObsConfig> {
  static constexpr std::string_view word = "ObsConfig";
  static Result<model::ObsConfig> read(const json::Value& v) { return model::obs_config_from_json_ref(v); }
};

template <>
struct ArgType<model::Region> {
  static constexpr std::string_view word = "Region";
  static Result<model::Region> read(const json::Value& v) { return model::region_from_json_ref(v); }
};

}  // namespace gc::commands
