#include "report/text_forms.hpp"

#include <array>
#include <cstdint>
#include <string_view>

namespace ifreport::report {
namespace {

constexpr std::string_view kHexDigits = "0123456789abcdef";

constexpr std::size_t kIPv6Groups = 8;

void AppendDecimal(std::string& out, unsigned value) {
  std::array<char, 3> digits{};
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0 && count < digits.size());
  while (count > 0) {
    out.push_back(digits[--count]);
  }
}

void AppendDottedQuad(std::string& out, std::span<const std::byte> four_bytes) {
  for (std::size_t i = 0; i < four_bytes.size(); ++i) {
    if (i != 0) {
      out.push_back('.');
    }
    AppendDecimal(out, std::to_integer<unsigned>(four_bytes[i]));
  }
}

void AppendHexGroup(std::string& out, std::uint16_t group) {
  bool started = false;
  for (int shift = 12; shift >= 0; shift -= 4) {
    const unsigned nibble = (group >> shift) & 0xFU;
    if (nibble != 0 || started || shift == 0) {
      out.push_back(kHexDigits[nibble]);
      started = true;
    }
  }
}

std::string FormatIPv6(std::span<const std::byte> address) {
  std::array<std::uint16_t, kIPv6Groups> groups{};
  for (std::size_t i = 0; i < kIPv6Groups; ++i) {
    groups[i] = static_cast<std::uint16_t>((std::to_integer<unsigned>(address[2 * i]) << 8) |
                                           std::to_integer<unsigned>(address[2 * i + 1]));
  }

  // Only a strictly longer run replaces the best so far, so the leftmost of equal runs wins.
  std::size_t best_start = 0;
  std::size_t best_length = 0;
  for (std::size_t i = 0; i < kIPv6Groups;) {
    if (groups[i] != 0) {
      ++i;
      continue;
    }
    std::size_t run_end = i;
    while (run_end < kIPv6Groups && groups[run_end] == 0) {
      ++run_end;
    }
    if (run_end - i > best_length) {
      best_start = i;
      best_length = run_end - i;
    }
    i = run_end;
  }
  if (best_length < 2) {
    best_length = 0;
  }

  std::string out;
  out.reserve(39);
  for (std::size_t i = 0; i < kIPv6Groups; ++i) {
    if (best_length != 0 && i == best_start) {
      out += "::";
      i += best_length - 1;
      continue;
    }
    if (!out.empty() && out.back() != ':') {
      out.push_back(':');
    }
    AppendHexGroup(out, groups[i]);
  }
  return out;
}

}  // namespace

std::string FormatHardwareAddress(std::span<const std::byte> bytes) {
  std::string out;
  if (bytes.empty()) {
    return out;
  }
  out.reserve(bytes.size() * 3 - 1);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) {
      out.push_back(':');
    }
    const unsigned value = std::to_integer<unsigned>(bytes[i]);
    out.push_back(kHexDigits[value >> 4]);
    out.push_back(kHexDigits[value & 0xFU]);
  }
  return out;
}

std::string FormatFlagSet(FlagSet flags) {
  static constexpr std::array<std::pair<FlagSet::Flag, std::string_view>, 5> kNames{{
      {FlagSet::kUp, "up"},
      {FlagSet::kBroadcast, "broadcast"},
      {FlagSet::kLoopback, "loopback"},
      {FlagSet::kPointToPoint, "pointtopoint"},
      {FlagSet::kMulticast, "multicast"},
  }};
  std::string out;
  for (const auto& [flag, name] : kNames) {
    if (flags.Has(flag)) {
      if (!out.empty()) {
        out.push_back('|');
      }
      out += name;
    }
  }
  if (out.empty()) {
    return std::string(1, '0');
  }
  return out;
}

std::string FormatAddress(std::span<const std::byte> address) {
  std::string out;
  if (address.size() == kIPv4AddressLength) {
    AppendDottedQuad(out, address);
  } else if (address.size() == kIPv6AddressLength) {
    if (IsIPv4MappedIPv6(address)) {
      AppendDottedQuad(out, address.subspan(12));
    } else {
      out = FormatIPv6(address);
    }
  }
  return out;
}

}  // namespace ifreport::report
