#pragma once

// How the command line shows a file name or an argument in a message: a name
// may hold any byte but NUL, and bytes that a terminal takes as commands (ESC
// starts an escape sequence, BEL rings, CR overwrites the line) must not
// reach it raw from a name someone else chose.

#include <string>
#include <string_view>

namespace tessaro::cli {

// `text` with every byte that is not printable text escaped, as coreutils
// shows names:
// - the C0 controls and DEL: \a \b \t \n \v \f \r for 7 to 13, the others as
//   three octal digits (ESC is \033, DEL \177);
// - the C1 controls U+0080 to U+009F, which some terminals obey as well: each
//   of their two bytes in octal (U+009B is \302\233);
// - bytes that are not part of well-formed UTF-8 (a stray or missing
//   continuation byte, an overlong form, an encoded surrogate, a code point
//   above U+10FFFF): each in octal.
// Everything else passes unchanged: ASCII text and UTF-8 letters such as
// "Größe" or "部品" stay readable. The backslash passes too, so Windows paths
// read as typed; a name that spells "\033" with four characters therefore
// looks like one holding ESC, a price paid for readable paths.
std::string EscapeForTerminal(std::string_view text);

// EscapeForTerminal(name) in single quotes: how messages name a file.
std::string QuotedName(std::string_view name);

}  // namespace tessaro::cli
