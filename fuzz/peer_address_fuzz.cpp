// The public-address check of downloads named by outside data: the address texts a name resolves to or an import
// names, and the loopback origins of the stand-in setting.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_input.hpp"
#include "platform/http/peer_address.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace gc::http;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto parts = gc::fuzz::input_parts(input, 2);
  if (auto address = parse_ip_address(parts[0])) {
    // What an address prints reads back as the same address, judged the same.
    auto again = parse_ip_address(address_text(*address));
    if (!again || !(*again == *address)) __builtin_trap();
    if (is_public_address(*again) != is_public_address(*address)) __builtin_trap();
    // A loopback address is never public, whatever form carries it.
    const std::string host = address->ipv6 ? "[" + address_text(*address) + "]" : address_text(*address);
    if (loopback_origin_address("http://" + host) && is_public_address(*address)) __builtin_trap();
  }
  const auto origin = loopback_origin_address(parts[1]);
  if (origin && is_public_address(*origin)) __builtin_trap();
  // The stand-in is the one exception, and only on its own address and port.
  const PeerCheck check = public_peers_only(parts[1]);
  if (origin && check(*origin)) __builtin_trap();
  if (auto address = parse_ip_address(parts[0])) {
    const bool refused = check(*address).has_value();
    if (refused == (is_public_address(*address) || (origin && *origin == *address))) __builtin_trap();
  }
  return 0;
}
