// Small helpers for writing byte strings in tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace ifreport::testing {

inline std::vector<std::byte> Bytes(std::initializer_list<unsigned> values) {
  std::vector<std::byte> out;
  out.reserve(values.size());
  for (unsigned value : values) {
    out.push_back(static_cast<std::byte>(value));
  }
  return out;
}

inline std::vector<std::byte> BytesOf(std::string_view text) {
  std::vector<std::byte> out;
  out.reserve(text.size());
  for (char c : text) {
    out.push_back(static_cast<std::byte>(c));
  }
  return out;
}

// Eight 16-bit groups, first byte high, as an IPv6 address is usually written.
inline std::vector<std::byte> IPv6(std::initializer_list<unsigned> groups) {
  std::vector<std::byte> out;
  for (unsigned group : groups) {
    out.push_back(static_cast<std::byte>(group >> 8));
    out.push_back(static_cast<std::byte>(group & 0xFFU));
  }
  return out;
}

}  // namespace ifreport::testing
