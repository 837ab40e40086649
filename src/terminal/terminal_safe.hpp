// Values made harmless for a terminal: nothing that came from outside the process may steer it.
#pragma once

#include <string>
#include <string_view>

namespace ifreport::terminal {

// Appends `value` to `out` with every byte that a terminal could take as a control written as an
// escape: the C0 controls and DEL as \xHH, the UTF-8 encodings of the C1 controls (0xc2 0x80 to
// 0xc2 0x9f) as \xc2\xHH, and the backslash itself as \\ so that an escape can be told apart
// from the same characters in a name. All other bytes, valid UTF-8 or not, pass unchanged.
void AppendTerminalSafe(std::string& out, std::string_view value);

}  // namespace ifreport::terminal
