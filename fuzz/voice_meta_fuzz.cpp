// A voice's meta.json in the voice engine's voices folder, as the start-up's clean-up of retired presets reads it:
// a voice the packaged presets no longer ship goes only when its meta.json says "source":"preset", and a voice the
// presets still ship always stays.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "base/json.hpp"
#include "fuzz_files.hpp"
#include "media/voice_settings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace fs = std::filesystem;
  const std::string_view meta(reinterpret_cast<const char*>(data), size);
  const fs::path root = gc::fuzz::fuzz_data_root();
  gc::fuzz::clear_folder("voices");
  gc::fuzz::put_file("presets/narrator/ref.wav", "x");
  gc::fuzz::put_file("voices/narrator/meta.json", meta);
  gc::fuzz::put_file("voices/retired/meta.json", meta);
  gc::fuzz::put_file("voices/own/ref.wav", "x");
  gc::media::prune_preset_voices(root / "presets", root / "voices");
  auto doc = gc::json::json_from_text(meta);
  const bool preset = doc && doc->is_object() && doc->contains("source") && (*doc)["source"] == "preset";
  if (!fs::exists(root / "voices" / "narrator") || !fs::exists(root / "voices" / "own")) __builtin_trap();
  if (fs::exists(root / "voices" / "retired") == preset) __builtin_trap();
  return 0;
}
