/*
 * Draws random bytes from the kernel or from a seeded generator, and builds integers and hex text
 * on them. The integer helpers rest only on the virtual fill(), so both sources share them.
 */
#include "base/random.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sys/random.h>

namespace gc {

uint64_t RandomSource::next_u64() {
  uint8_t bytes[8];
  fill(bytes);
  uint64_t v;
  std::memcpy(&v, bytes, sizeof v);
  return v;
}

uint64_t RandomSource::below(uint64_t bound) {
  if (bound == 0) return 0;
  // Reject the top partial range so every residue is equally likely.
  const uint64_t limit = UINT64_MAX - (UINT64_MAX % bound + 1) % bound;
  // With bound 10, 2^64 leaves a remainder of 6, so the six highest draws are thrown away and
  // drawn again. A power of two leaves 0 and rejects nothing.
  for (;;) {
    uint64_t v = next_u64();
    if (v <= limit) return v % bound;
  }
}

void SystemRandom::fill(std::span<uint8_t> out) {
  size_t done = 0;
  while (done < out.size()) {
    // The kernel may hand over fewer bytes than asked, so each pass requests the rest.
    ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Only possible on kernels without getrandom (before 3.17), which this program does not support.
      std::abort();
    }
    done += static_cast<size_t>(n);
  }
}

void SeededRandom::fill(std::span<uint8_t> out) {
  size_t i = 0;
  while (i < out.size()) {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // Bytes left over from the last step are dropped: two fills of 4 bytes give a different
    // sequence from one of 8.
    for (int b = 0; b < 8 && i < out.size(); ++b, ++i) out[i] = static_cast<uint8_t>(z >> (8 * b));
  }
}

RandomSource& system_random() {
  static SystemRandom source;
  return source;
}

std::string random_hex(size_t bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string raw(bytes, '\0');
  system_random().fill(std::span(reinterpret_cast<uint8_t*>(raw.data()), raw.size()));
  std::string out;
  out.reserve(bytes * 2);
  for (unsigned char b : raw) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

}  // namespace gc
