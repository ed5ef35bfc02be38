#pragma once

#include <optional>
#include <string_view>

namespace tessaro {

// Reads the single-precision number at the start of `text`, with '.' as the
// decimal point whatever the locale (never calls setlocale). Never fails: a
// text with no number gives 0.0f. Does not allocate.
//
// Accepted, in this order:
//  - the whole text, ignoring ASCII case, "+Infinity" -> +inf, "-Infinity" ->
//    -inf, "NaN" -> quiet NaN (nothing before or after them);
//  - otherwise the longest beginning of the form
//      [white space] [+|-] mantissa [(e|E) [+|-] digits]
//    white space being blank, \t, \n, \v, \f, \r; the mantissa a non-empty run
//    of digits with at most one '.' ("5", "5.", ".5", "5.25"; "." alone is no
//    number). Whatever follows is ignored; ',' ends the number.
//    The value is rounded once, directly to the nearest float (ties to even).
// Refused (0.0f, or the number before them): hexadecimal text ("0x1A" reads
// the "0"), "inf"/"nan"/"Infinity" in any other spelling, a sign followed by
// white space. Documented choices: an incomplete exponent ("1e", "2.5E+")
// reads the number before the 'e'; overflow gives +/-infinity and underflow
// the nearest float (a subnormal or +/-0), as strtof does.
float ParseSingle(std::string_view text);

// ParseSingle without the exponent: the number ends before an 'e' or 'E'
// ("1E1" reads 1). For the coordinates of a G-code word, where a letter after
// a number begins the next word (a printer's "X1E1" moves X to 1 and the
// extruder by 1). Does not allocate.
float ParseCoordinate(std::string_view text);

// ParseSingle of a text that is one number and nothing else: an optional
// sign, then digits with at most one point (at least one digit), then an
// optional exponent of 'e' or 'E', an optional sign and digits. Nothing for
// any other text: white space, a special word, a comma or a unit after the
// number ("1,5", "0.05mm"), an empty text. Does not allocate.
std::optional<float> ParseWholeSingle(std::string_view text);

}  // namespace tessaro
