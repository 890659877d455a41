#pragma once
// Random source seam. Production uses the kernel's generator (getrandom); anything viewers compete for, keys and
// nonces come from it. Tests may inject a SeededRandom for repeatable choices.

#include <cstdint>
#include <span>
#include <string>

namespace gc {

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  // Fills `out` with random bytes. Never fails: the kernel source blocks only until it is seeded at boot.
  virtual void fill(std::span<uint8_t> out) = 0;

  [[nodiscard]] uint64_t next_u64();
  // Uniform in [0, bound); 0 when bound is 0. No modulo bias.
  [[nodiscard]] uint64_t below(uint64_t bound);
};

// The kernel's cryptographic generator.
class SystemRandom final : public RandomSource {
 public:
  void fill(std::span<uint8_t> out) override;
};

// Repeatable sequence from a seed (splitmix64); for tests only, never for keys.
class SeededRandom final : public RandomSource {
 public:
  explicit SeededRandom(uint64_t seed) : state_(seed) {}
  void fill(std::span<uint8_t> out) override;

 private:
  uint64_t state_;
};

// The process's system random source; safe to use from any thread.
[[nodiscard]] RandomSource& system_random();

// `bytes` random bytes from the system source as lower-case hex (unique temporary names, per-run tokens).
[[nodiscard]] std::string random_hex(size_t bytes);

}  // namespace gc
