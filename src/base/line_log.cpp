#include "base/line_log.hpp"

#include <cerrno>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/files.hpp"
#include "base/settings_root.hpp"

namespace gc {

namespace fs = std::filesystem;

namespace {

void cut_to_last_lines(const fs::path& path, std::size_t keep) {
  auto bytes = read_file(path);
  if (!bytes) return;
  const std::vector<std::string_view> lines = split_lines(*bytes);
  const std::size_t first = lines.size() > keep ? lines.size() - keep : 0;
  std::string out;
  for (std::size_t i = first; i < lines.size(); ++i) {
    out.append(lines[i]);
    out += '\n';
  }
  (void)write_file_atomic(path, out);
}

}  // namespace

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

void append_line_capped(const fs::path& path, std::string_view line, const LineCap& cap) {
  // An append through a link would write into a file outside the data root.
  if (!check_stays_in_settings_root(path)) return;
  std::string bytes(line);
  bytes += '\n';
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) {
    // A file whose last line was cut short (a write that never finished) would swallow this line into that one.
    struct stat about {};
    char last = '\n';
    if (::fstat(fd, &about) == 0 && about.st_size > 0 && ::pread(fd, &last, 1, about.st_size - 1) == 1 && last != '\n')
      bytes.insert(bytes.begin(), '\n');
    // One write of the whole line: another process appending to the same file never splits it.
    ssize_t n;
    do {
      n = ::write(fd, bytes.data(), bytes.size());
    } while (n < 0 && errno == EINTR);
    ::close(fd);
  }
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec || size <= cap.cut_above) return;
  cut_to_last_lines(path, cap.keep_lines);
}

}  // namespace gc
