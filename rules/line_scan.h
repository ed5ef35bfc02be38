#pragma once

// Classifies the bytes of a short line in one go, for the per-line fast path
// of the line rules: where its comment starts, and which bytes of its code
// are blanks, arc letters, parts of the move marker "1 X", 'G', 'X' and 'Y'. Several
// implementations exist (plain bytes, SSE2, AVX2, AVX-512); all give the same masks, and which one
// runs is chosen once from what the processor supports.

#include <cstddef>
#include <cstdint>

namespace tessaro {

// Lines shorter than this take the masked fast path; longer ones the plain
// word-by-word rule. 64 covers 99.9% of the lines of the shared corpus and of
// the generated benchmark file, and a mask of one bit per byte fits a uint64_t.
inline constexpr std::size_t kMaskedLineLimit = 64;

// Readable bytes that must follow the first byte of a line handed to ScanLine:
// the wide loads read a whole 64-byte window whatever the line's length.
inline constexpr std::size_t kScanWindow = 64;

// Bit i describes byte i of the line. Only bytes of the code (below
// code_size) set bits: a comment never looks like a command or a coordinate.
struct LineMasks {
  std::uint64_t blank = 0;   // ' ' or a tab: the gaps between words
  std::uint64_t arc = 0;     // 'I' or 'J'
  std::uint64_t marker = 0;  // the first byte of a "1 X"
  std::uint64_t g = 0;       // 'G' not followed by '1'
  std::uint64_t x = 0;       // 'X'
  std::uint64_t y = 0;       // 'Y'
  // The line is code up to here; from here to its end runs one comment, "(...)"
  // or ";...". The line's length when it holds no comment.
  std::size_t code_size = 0;
  // The line holds code after a comment, several comments, a printer
  // message (M117, M118) or a byte >= 0x80 in its code: the masks above are
  // not meaningful, and the line takes the word-by-word path.
  bool needs_words = false;
  bool has_tab = false;  // a tab among the blanks: the words are not joined as they stand
};

enum class LinePath {
  kReference,  // no masks: the word-by-word rule on the code read out of the line
  kScalar,     // masks byte by byte
  kSse2,       // masks 16 bytes a step (every x86-64 has SSE2)
  kAvx2,       // 32 bytes a step, when the processor has AVX2
  kAvx512,     // the whole 64-byte window in one step, with AVX-512BW
};

// The path in use: the widest the processor supports, unless forced.
LinePath ActiveLinePath();

// Whether this processor (and this build) can run `path`.
bool LinePathSupported(LinePath path);

// Makes `path` the one in use, for tests and benchmarks that compare paths.
// Returns false and changes nothing when the path is not supported. Not
// thread-safe: call it while no conversion runs.
bool ForceLinePath(LinePath path);

// The bytes equal to `c` among the first `size` (< 64) bytes at `window`, as
// bits; kScanWindow bytes from `window` on must be readable. For the rare
// questions a line's masks do not answer (a Z in a short move, a parenthesis
// in one), without a call into the C library per line.
std::uint64_t BytesEqual(const char* window, std::size_t size, char c);

// The masks of the `size` bytes at `line`; size < kMaskedLineLimit, and
// kScanWindow bytes from `line` on must be readable (their values past `size`
// do not matter). Uses the active path; must not be called with kReference
// active.
LineMasks ScanLine(const char* line, std::size_t size);

}  // namespace tessaro
