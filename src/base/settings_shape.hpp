#pragma once
// The shapes of the settings files that are free-form JSON objects (sync.json, audio.json, tts.json...): which
// members the program reads and of what type. A file whose members are of another type does not read as its
// record, so a save keeps it as <name>.corrupt-<unix ms> (keep_undecodable_file) instead of silently replacing a
// value it could not use.

#include <string_view>
#include <vector>

#include "base/files.hpp"
#include "base/json.hpp"

namespace gc {

enum class JsonKind {
  boolean,
  text,
  text_or_null,
  whole,           // an integer within the signed 64-bit range
  unsigned_whole,  // an integer from 0 up to the largest unsigned 64-bit one
  list,            // an array of anything
  text_list,       // an array of texts
  object_or_text_or_null,
  any,
};

struct MemberShape {
  std::string_view key;
  JsonKind kind;
  bool required = false;
};

// True when `value` is an object whose listed members are of their kinds where present (always, when required).
[[nodiscard]] bool matches_shape(const json::Value& value, const std::vector<MemberShape>& members);

// Decodes for a file holding such an object.
[[nodiscard]] Decodes object_shape(std::vector<MemberShape> members);

}  // namespace gc
