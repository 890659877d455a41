#include "chat/child_run.hpp"

#include <thread>

#include "base/unicode.hpp"

namespace gc::chat {

Result<FinishedRun> run_to_end(std::vector<std::string> argv, std::vector<std::pair<std::string, std::string>> env) {
  process::SpawnOptions options;
  options.argv = std::move(argv);
  options.env_set = std::move(env);
  auto child = GC_TRY(process::Child::spawn(options));
  FinishedRun run;
  // Both pipes are drained side by side so a chatty program never blocks on a full one.
  std::thread err_reader([&] {
    while (auto line = child.read_stderr_line()) run.err.append(*line).push_back('\n');
  });
  while (auto line = child.read_stdout_line()) run.out.append(*line).push_back('\n');
  err_reader.join();
  run.status = child.wait();
  return run;
}

std::string to_valid_utf8(std::string_view bytes) { return unicode::to_valid_utf8(bytes); }

std::string clean_output(std::string_view bytes) { return unicode::trim_white_space(to_valid_utf8(bytes)); }

}  // namespace gc::chat
