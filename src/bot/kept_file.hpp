#pragma once
// A bot file that one chat connection reads once and keeps: every use is served from memory, so a chat line costs
// the same with ten viewers or quotes as with ten thousand. A change is written whole (through the file's own
// atomic save) at once when the last write is a second old, else by the next due flush; whatever is still unwritten
// goes out when the connection ends. A file that someone else replaced is read again, once nothing of ours waits.

#include <filesystem>
#include <functional>
#include <optional>
#include <utility>

#include "bot/bot_clock.hpp"
#include "bot/bot_file_io.hpp"

namespace gc::bot {

template <class T>
class KeptFile {
 public:
  using Load = std::function<T(const std::filesystem::path&)>;
  // True when the file was written; a failed write is tried again at the next flush.
  using Save = std::function<bool(const T&, const std::filesystem::path&)>;

  KeptFile(std::filesystem::path path, Load load, Save save, const Clock& clock)
      : path_(std::move(path)), load_(std::move(load)), save_(std::move(save)), clock_(clock) {}
  ~KeptFile() { flush(); }
  KeptFile(const KeptFile&) = delete;
  KeptFile& operator=(const KeptFile&) = delete;

  // The kept value, read on first use; a changed file is looked for at most once a second.
  T& get() {
    const Instant now = clock_.steady_now();
    if (!value_) {
      reload(now);
    } else if (!dirty_ && now - last_check_ >= seconds(1)) {
      last_check_ = now;
      if (file_write_time(path_) != file_time_) reload(now);
    }
    return *value_;
  }

  // After a change made through get(): written now when a second has passed since the last write.
  void changed() {
    dirty_ = true;
    flush_when_due();
  }

  void flush_when_due() {
    if (dirty_ && (!last_write_ || clock_.steady_now() - *last_write_ >= seconds(1))) flush();
  }

  void flush() {
    if (!dirty_ || !value_) return;
    last_write_ = clock_.steady_now();
    if (!save_(*value_, path_)) return;
    dirty_ = false;
    file_time_ = file_write_time(path_);
  }

 private:
  void reload(Instant now) {
    last_check_ = now;
    file_time_ = file_write_time(path_);
    value_ = load_(path_);
  }

  std::filesystem::path path_;
  Load load_;
  Save save_;
  const Clock& clock_;
  std::optional<T> value_;
  bool dirty_ = false;
  Instant last_check_{};
  std::optional<Instant> last_write_;
  std::optional<long long> file_time_;
};

}  // namespace gc::bot
