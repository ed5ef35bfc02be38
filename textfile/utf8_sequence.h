#pragma once

// How LineReader reads the bytes >= 0x80 of a line as UTF-8: one sequence at a
// time, for its repair of ill-formed text and for its check that a line needs
// none. Inline: both run inside the reader's scanning loops.

#include <cstddef>

namespace tessaro::utf8_sequence {

using Byte = unsigned char;

inline bool IsContinuation(Byte b) {
  return b >= 0x80 && b <= 0xBF;
}

// How a sequence of bytes from a byte >= 0x80 onwards reads as UTF-8.
enum class Kind {
  kWellFormed,  // a complete, valid character: its bytes pass unchanged
  kStray,       // 0x80..0xBF or 0xF8..0xFF outside any sequence: becomes "?"
  kIllFormed,   // a start byte and the continuation bytes it took: `replacements` U+FFFD
  kCutShort,    // the bytes ran out before the sequence was complete
};

struct Step {
  std::size_t length;        // bytes this step covers, >= 1
  std::size_t replacements;  // U+FFFD standing for them when ill-formed or cut short
  Kind kind;
};

// Whether `second` (a continuation byte) may follow `lead` in a well-formed
// sequence; this is where overlong forms, surrogates and values above
// U+10FFFF show. Later continuation bytes are never restricted.
inline bool SecondByteFits(Byte lead, Byte second) {
  switch (lead) {
    case 0xE0:
      return second >= 0xA0;  // below: overlong
    case 0xED:
      return second <= 0x9F;  // above: surrogates D800..DFFF
    case 0xF0:
      return second >= 0x90;  // below: overlong
    case 0xF4:
      return second <= 0x8F;  // above: beyond U+10FFFF
    default:
      return lead >= 0xC2 && lead <= 0xF4;  // C0, C1 overlong; F5..F7 beyond U+10FFFF
  }
}

// Classifies the bytes at p (*p >= 0x80, p < end). A start byte takes only
// continuation bytes, at most as many as it announces, so a terminator or any
// other byte always ends the sequence and is looked at on its own.
// An ill-formed sequence gives one U+FFFD per maximal subpart, as Unicode
// recommends: the longest prefix of a well-formed sequence is one (E2 82 then
// 'A': one), and every byte after the point where it went wrong is one of its
// own (C0 80: two; E0 80 80, ED A0 80: three; F4 90 80 80: four).
inline Step ClassifyAt(const Byte* p, const Byte* end) {
  const Byte lead = *p;
  if (lead < 0xC0 || lead > 0xF7) return {1, 0, Kind::kStray};
  const std::size_t announced = lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
  const std::size_t available = static_cast<std::size_t>(end - p) - 1;
  std::size_t taken = 0;
  while (taken < announced && taken < available && IsContinuation(p[1 + taken])) ++taken;
  const bool cut_short = taken < announced && taken == available;
  const Kind broken = cut_short ? Kind::kCutShort : Kind::kIllFormed;
  if (taken == 0 || !SecondByteFits(lead, p[1])) return {1 + taken, 1 + taken, broken};
  if (taken < announced) return {1 + taken, 1, broken};
  return {1 + taken, 0, Kind::kWellFormed};
}

// The end of the characters that begin at p (*p >= 0x80, p < end) and follow
// one another up to the next byte < 0x80 or `end`, when each is well-formed
// and complete before `end`: bytes the repair leaves exactly as they are.
// nullptr when one is not (stray, ill-formed or cut short by `end`): that
// line is the repair's. Each step is ClassifyAt's, so "passes" here is the
// same as "unchanged" there.
inline const Byte* EndOfWellFormed(const Byte* p, const Byte* end) {
  do {
    const Step step = ClassifyAt(p, end);
    if (step.kind != Kind::kWellFormed) return nullptr;
    p += step.length;
  } while (p < end && *p >= 0x80);
  return p;
}

}  // namespace tessaro::utf8_sequence
