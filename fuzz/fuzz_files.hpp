#pragma once
// A data root for the targets whose input is a file the program reads: an empty folder "root" in a folder of this
// process (the rest of which lies outside the data root), removed when the process ends. The folder is in memory
// (/dev/shm) where there is one, so the settings writes' syncs cost nothing. A target writes its input where the
// program keeps that file and calls the reader there.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include <unistd.h>

namespace gc::fuzz {

inline const std::filesystem::path& fuzz_scratch() {
  static const std::filesystem::path folder = [] {
    std::error_code ec;
    const std::filesystem::path base =
        std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm" : std::filesystem::temp_directory_path();
    static std::string made = (base / "gc-fuzz-files-XXXXXX").string();
    if (!mkdtemp(made.data())) {
      std::perror("fuzz files: mkdtemp");
      std::abort();
    }
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(made, ec);
    });
    return std::filesystem::path(made);
  }();
  return folder;
}

inline const std::filesystem::path& fuzz_data_root() {
  static const std::filesystem::path root = [] {
    std::filesystem::create_directory(fuzz_scratch() / "root");
    return fuzz_scratch() / "root";
  }();
  return root;
}

// Writes `bytes` as the file at `relative` under the data root (its folders made), replacing what was there.
inline std::filesystem::path put_file(const std::filesystem::path& relative, std::string_view bytes) {
  const std::filesystem::path path = fuzz_data_root() / relative;
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

// Empties a folder under the data root (what an earlier input left there, kept-aside copies included).
inline void clear_folder(const std::filesystem::path& relative) {
  std::error_code ec;
  std::filesystem::remove_all(fuzz_data_root() / relative, ec);
}

}  // namespace gc::fuzz
