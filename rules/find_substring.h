#pragma once

// The search the line rules' word-by-word path finds the move marker with.
//
// Text type: the rules work on UTF-8 bytes held in std::string_view, not on
// UTF-16 code units. Every pattern the rules search for ("1 X") is ASCII and
// LineReader delivers well-formed UTF-8, so an ASCII byte can never be part of
// a multi-byte character and every result is the same as on UTF-16; only
// positions count bytes instead of code units, and no caller looks at a
// position except to compare it with 0.

#include <cstdint>
#include <string_view>

namespace tessaro {

// 1-based position of the leftmost occurrence of `pattern` in `text`; 0 when
// there is none, or when `text` or `pattern` is empty. Pure, never throws.
// Plain scan: on the ~30-byte lines of G-code glibc memmem's set-up cost
// dominates.
std::int32_t FindSubstring(std::string_view text, std::string_view pattern);

}  // namespace tessaro
