#include "terminal/terminal_safe.hpp"

#include <cstdint>

namespace ifreport::terminal {
namespace {

constexpr std::string_view kHexDigits = "0123456789abcdef";
constexpr std::uint8_t kUtf8C1Lead = 0xc2;

bool IsC0OrDelete(std::uint8_t byte) { return byte < 0x20 || byte == 0x7f; }

bool IsC1Continuation(std::uint8_t byte) { return byte >= 0x80 && byte <= 0x9f; }

void AppendHexEscape(std::string& out, std::uint8_t byte) {
  out.append("\\x");
  out.push_back(kHexDigits[byte >> 4U]);
  out.push_back(kHexDigits[byte & 0x0fU]);
}

}  // namespace

void AppendTerminalSafe(std::string& out, std::string_view value) {
  for (std::size_t i = 0; i < value.size(); ++i) {
    const auto byte = static_cast<std::uint8_t>(value[i]);
    if (IsC0OrDelete(byte)) {
      AppendHexEscape(out, byte);
    } else if (byte == '\\') {
      out.append("\\\\");
    } else if (byte == kUtf8C1Lead && i + 1 < value.size() &&
               IsC1Continuation(static_cast<std::uint8_t>(value[i + 1]))) {
      AppendHexEscape(out, byte);
      AppendHexEscape(out, static_cast<std::uint8_t>(value[i + 1]));
      ++i;
    } else {
      out.push_back(value[i]);
    }
  }
}

}  // namespace ifreport::terminal
