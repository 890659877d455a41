#pragma once
// SHA-256 of bytes as lower-case hex (download checks, names tied to a file's content).

#include <memory>
#include <string>
#include <string_view>

namespace gc::platform {

[[nodiscard]] std::string sha256_hex(std::string_view bytes);

// The same digest over bytes that arrive piece by piece (a download hashed while it is written).
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(Sha256Stream&&) noexcept;
  Sha256Stream& operator=(Sha256Stream&&) noexcept;

  void update(std::string_view bytes);
  // The digest of everything given so far, as 64 lower-case hex digits. Call once, after the last update.
  [[nodiscard]] std::string finish_hex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace gc::platform
