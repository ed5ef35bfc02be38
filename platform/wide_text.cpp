/*
 * Converts between UTF-8 text and UTF-16 wide strings. Utf8ToWide decodes each sequence by what
 * its lead byte allows and fails on the first malformed one. WideToUtf8 joins surrogate pairs and
 * turns any unpaired surrogate into U+FFFD, so its output is always valid UTF-8.
 */
#include "platform/wide_text.h"

#include <cstdint>

namespace tessaro {
namespace {

// The length of the sequence a lead byte starts and the smallest code point
// it may encode (to refuse overlong forms); 0 for a byte that cannot lead.
struct Lead {
  int length;
  char32_t minimum;
};

Lead LeadOf(unsigned char byte) {
  if (byte < 0x80) return {1, 0};
  // 0xC0 and 0xC1 could only encode values below 0x80, which would be overlong, so they cannot
  // lead; 0xF4 is the highest lead that stays within U+10FFFF.
  if (byte >= 0xC2 && byte <= 0xDF) return {2, 0x80};
  if (byte >= 0xE0 && byte <= 0xEF) return {3, 0x800};
  if (byte >= 0xF0 && byte <= 0xF4) return {4, 0x10000};
  return {0, 0};
}

void PutUtf16(char32_t c, std::wstring& out) {
  if (c < 0x10000) {
    out.push_back(static_cast<wchar_t>(c));
    return;
  }
  c -= 0x10000;
  // Above U+FFFF a surrogate pair is written: U+1F600 less 0x10000 is 0xF600, giving 0xD800+0x3D =
  // 0xD83D and 0xDC00+0x200 = 0xDE00.
  out.push_back(static_cast<wchar_t>(0xD800 + (c >> 10)));
  out.push_back(static_cast<wchar_t>(0xDC00 + (c & 0x3FF)));
}

void PutUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

bool Utf8ToWide(std::string_view text, std::wstring& out) {
  out.clear();
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const Lead form = LeadOf(lead);
    // A NUL byte is refused like an invalid lead, so the wide result never holds one.
    if (form.length == 0 || lead == 0) return false;
    if (text.size() - i < static_cast<std::size_t>(form.length)) return false;
    // The lead keeps its low 7-length bits: for the euro sign E2 82 AC, 0xE2 & 0x0F is 0x2, then
    // 0x82, then 0x20AC.
    char32_t c = form.length == 1 ? lead : lead & (0x7F >> form.length);
    for (int k = 1; k < form.length; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      if ((next & 0xC0) != 0x80) return false;
      c = (c << 6) | (next & 0x3F);
    }
    // E0 80 80 decodes to 0, below its minimum 0x800, and is refused as overlong.
    if (c < form.minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    PutUtf16(c, out);
    i += static_cast<std::size_t>(form.length);
  }
  return true;
}

std::string WideToUtf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The char16_t cast keeps 16 bits, whatever the width of wchar_t.
    const char32_t unit = static_cast<char16_t>(text[i]);
    char32_t c = unit;
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size()) {
      const char32_t low = static_cast<char16_t>(text[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        c = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;  // unpaired
    PutUtf8(c, out);
  }
  return out;
}

}  // namespace tessaro
