// The update feed's manifest, fetched by the updater's own client from a loopback stand-in that answers the input,
// and minisign's public keys and signatures: the input's NUL-separated pieces as the key, the signature and the
// signed data.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/minisign.hpp"
#include "app/self_update.hpp"
#include "fuzz_answers.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  gc::fuzz::set_fuzz_answer(200, input);
  gc::app::UpdaterConfig config;
  config.feed_url = gc::fuzz::fuzz_answers_origin() + "/glowcast/latest.json";
  config.current = *gc::platform::shell::SemVer::parse("1.0.0");
  (void)gc::app::check_update(config);  // fetches and reads the manifest

  const auto parts = gc::fuzz::input_parts(input, 3);
  (void)gc::app::parse_minisign_public_key_base64(parts[0]);
  (void)gc::app::decode_base64(parts[1]);
  if (auto key = gc::app::parse_minisign_public_key(parts[0])) (void)gc::app::verify_minisign(*key, parts[1], parts[2]);
  return 0;
}
