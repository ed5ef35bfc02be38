#pragma once

// UTF-8 <-> UTF-16 for the Windows system calls, which take and give UTF-16
// while the rest of the program keeps UTF-8. Our own strict code rather than
// MultiByteToWideChar, so a path means the same on Windows and under wine.

#include <string>
#include <string_view>

namespace tessaro {

// Converts well-formed UTF-8 to UTF-16 in `out`. False (and `out` unspecified)
// for anything ill-formed: a stray or missing continuation byte, an overlong
// form, an encoded surrogate, a code point above U+10FFFF, or a NUL, which
// would silently name a shorter path. A path is never guessed at.
bool Utf8ToWide(std::string_view text, std::wstring& out);

// Converts UTF-16 to UTF-8; an unpaired surrogate (Windows allows them in
// file names) becomes U+FFFD, so the result is always well-formed UTF-8.
std::string WideToUtf8(std::wstring_view text);

}  // namespace tessaro
