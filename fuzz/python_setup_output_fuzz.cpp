// What the steps of the voice engine's Python set-up (uv, venv, pip) print: standard error read line by line into
// progress, standard output drained, and the last lines of a failed step in its error. A shell stands in for the
// step and prints the input: its first NUL-separated piece on standard error, the second on standard output; the
// first byte is its exit code.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/unicode.hpp"
#include "fuzz_files.hpp"
#include "fuzz_input.hpp"
#include "media/python_env.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto parts = gc::fuzz::input_parts(input, 2);
  const auto err = gc::fuzz::put_file("step/err", parts[0]);
  const auto out = gc::fuzz::put_file("step/out", parts[1]);
  const int code = data[0] % 3;
  gc::process::SpawnOptions step;
  step.argv = {"/bin/sh", "-c", "cat -- \"$0\" >&2; cat -- \"$1\"; exit \"$2\"", err.string(), out.string(),
               std::to_string(code)};
  std::size_t lines = 0;
  const gc::media::SetupProgress progress = [&](const std::string& stage, const std::string& detail, std::uint32_t pct) {
    if (stage != "Installing Chatterbox" || pct != 88 || detail.empty() || !gc::unicode::is_valid_utf8(detail))
      __builtin_trap();
    ++lines;
  };
  auto ran = gc::media::run_with_progress(step, "Installing Chatterbox", 88, progress);
  if (ran.has_value() != (code == 0)) __builtin_trap();
  if (!ran) {
    const std::string& message = ran.error().message;
    if (!message.starts_with("Installing Chatterbox failed: ") || !gc::unicode::is_valid_utf8(message)) __builtin_trap();
    if (lines == 0 && message != "Installing Chatterbox failed: ") __builtin_trap();
  }
  return 0;
}
