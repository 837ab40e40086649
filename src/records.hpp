// The records that the enumeration, the link lookup and the report pass between them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ifreport {

// Raw bytes as the kernel gives them; never decoded or escaped.
using ByteString = std::vector<std::byte>;

// The five interface flags the report knows, one bit each; all other kernel flags are dropped.
struct FlagSet {
  enum Flag : std::uint8_t {
    kUp = 1U << 0,
    kBroadcast = 1U << 1,
    kLoopback = 1U << 2,
    kPointToPoint = 1U << 3,
    kMulticast = 1U << 4,
  };
  static constexpr std::uint8_t kAllFlags =
      kUp | kBroadcast | kLoopback | kPointToPoint | kMulticast;

  std::uint8_t bits = 0;

  [[nodiscard]] constexpr bool Has(Flag flag) const { return (bits & flag) != 0; }
  friend constexpr bool operator==(FlagSet, FlagSet) = default;
};

struct InterfaceEntry {
  int index = 0;
  std::string name;  // the kernel's bytes, without the terminating NUL
  FlagSet flags;

  friend bool operator==(const InterfaceEntry&, const InterfaceEntry&) = default;
};

struct LinkInfo {
  std::string type_name;
  ByteString hardware_address;  // any length, possibly empty

  friend bool operator==(const LinkInfo&, const LinkInfo&) = default;
};

enum class AddressFamily : std::uint8_t { kIPv4, kIPv6 };

constexpr std::size_t kIPv4AddressLength = 4;
constexpr std::size_t kIPv6AddressLength = 16;

// An IPv6 address that carries an IPv4 one: ten zero bytes, then 0xff 0xff, then the IPv4 bytes.
inline bool IsIPv4MappedIPv6(std::span<const std::byte> address) {
  return address.size() == kIPv6AddressLength &&
         std::all_of(address.begin(), address.begin() + 10,
                     [](std::byte b) { return b == std::byte{0}; }) &&
         address[10] == std::byte{0xff} && address[11] == std::byte{0xff};
}

struct InterfaceAddress {
  AddressFamily family = AddressFamily::kIPv4;
  ByteString address;  // 4 bytes for IPv4, 16 for IPv6, network byte order
  std::uint8_t prefix_length = 0;

  friend bool operator==(const InterfaceAddress&, const InterfaceAddress&) = default;
};

}  // namespace ifreport
