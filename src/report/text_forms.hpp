// Text forms of the values the report prints. Pure functions; none of them fails.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "records.hpp"

namespace ifreport::report {

// Lowercase hex pairs joined by ":"; the empty string for no bytes. No length is special.
std::string FormatHardwareAddress(std::span<const std::byte> bytes);

// Flag names in bit order joined by "|"; "0" for the empty set.
std::string FormatFlagSet(FlagSet flags);

// Dotted decimal for 4 bytes and for IPv4-mapped IPv6; compressed hexadecimal (RFC 5952) for
// other 16-byte addresses. Any other length yields the empty string.
std::string FormatAddress(std::span<const std::byte> address);

}  // namespace ifreport::report
