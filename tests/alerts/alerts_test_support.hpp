#pragma once
// What the alert tests share: a data root of their own, a sink for the frames this folder publishes, scripted file
// dialogs, an installation with a live setup for the profile tests.

#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "alerts/file_dialogs.hpp"
#include "base/clock.hpp"
#include "common/temp_dir.hpp"
#include "server/frame_sink.hpp"

namespace gc::alerts::testing {

// Collects every frame of the code it is handed to, in order.
using FrameCapture = server::CollectingFrameSink;

// Answers every dialog with the next scripted path (nothing = dismissed) and records what was asked.
class ScriptedDialogs : public FileDialogs {
 public:
  struct Asked {
    std::string title;
    FileFilter filter;
    std::string proposed;
  };
  std::vector<std::optional<std::filesystem::path>> answers;
  std::vector<Asked> asked;

  Result<std::optional<std::filesystem::path>> open(const std::string& title, const FileFilter& filter) override {
    asked.push_back({title, filter, {}});
    return next();
  }
  Result<std::optional<std::filesystem::path>> save(const std::string& title, const FileFilter& filter,
                                                    const std::string& proposed) override {
    asked.push_back({title, filter, proposed});
    return next();
  }

 private:
  std::optional<std::filesystem::path> next() {
    if (answers.empty()) return std::nullopt;
    auto a = answers.front();
    answers.erase(answers.begin());
    return a;
  }
};

inline std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void write_text(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// A data root whose live setup says whose it is in every file a profile keeps, and the clock that names profiles.
struct ProfileInstall {
  test::TempDir root{"gc-profiles"};
  ManualClock clock{1700000000000};
  void live(const std::string& who) {
    write_text(root / "imported" / "alerts.json", "alerts of " + who);
    write_text(root / "imported" / "media" / "clip.webm", "clip of " + who);
    write_text(root / "gc-auth.json", "token of " + who);
    write_text(root / "voices" / "v.json", "voice of " + who);
  }
  std::string snapshot() const {
    std::string out;
    for (const char* f : {"imported/alerts.json", "imported/media/clip.webm", "gc-auth.json", "voices/v.json"})
      out += std::string(f) + "=" + (std::filesystem::exists(root / f) ? read_text(root / f) : "(none)") + ";";
    return out;
  }
};

}  // namespace gc::alerts::testing
