#pragma once

// Text primitives for building a rule out of plain steps, so that a test can
// compose an independent model of what the line rules do (split a line at its
// blanks, replace a command once, trim, join) and hold the fast paths to it.
//
// They work on bytes held in std::string_view. An absent text is the empty
// string_view. Every function here is pure: it never changes its arguments
// (ReplaceOnceInPlace excepted), never throws, and the functions returning a
// string_view return a view into their `text` argument (no allocation).

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace tessaro::testing {

// Field `index` (1-based) of `text` split at every occurrence of `separator`.
// Empty for index < 1 and for an index past the last field. An empty separator
// never occurs (the whole text is field 1). Occurrences of a multi-byte
// separator are taken leftmost first and never overlap; a partial separator at
// the end is no occurrence. Returns a view into `text`.
std::string_view ExtractField(std::string_view text, std::int32_t index,
                              std::string_view separator);

// `text` without the leading run of the first byte of `character`. An empty
// `character` removes nothing. The one-argument overload stands for an absent
// character text, which means the blank.
std::string_view TrimLeading(std::string_view text, std::string_view character);
std::string_view TrimLeading(std::string_view text);

// `text` without the leading and trailing runs of the first byte of
// `character`; as TrimLeading otherwise.
std::string_view TrimBoth(std::string_view text, std::string_view character);
std::string_view TrimBoth(std::string_view text);

// `text` with the leftmost occurrence of `pattern` replaced by `replacement`;
// `text` unchanged when `text` or `pattern` is empty or there is no occurrence.
std::string ReplaceOnce(std::string_view text, std::string_view pattern,
                        std::string_view replacement);

// Same rule, in place on `text`; returns whether it replaced.
bool ReplaceOnceInPlace(std::string& text, std::string_view pattern, std::string_view replacement);

// Whether `a` and `b` hold the same bytes.
bool TextEquals(std::string_view a, std::string_view b);

// Decimal digits of `value`, '-' in front when negative; no locale, no
// grouping. Every int64 value, the most negative included.
std::string IntegerToText(std::int64_t value);

// The pieces joined in order; empty pieces contribute nothing.
std::string ConcatText(std::initializer_list<std::string_view> pieces);

}  // namespace tessaro::testing
