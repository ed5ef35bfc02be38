#pragma once

// The arc rule word by word: the reference the masked path is held to, and
// the way out for the lines the masks do not describe.

#include <string>
#include <string_view>

namespace tessaro {

// The words of the line (line_code.h: code words, whole comments and a
// message's text; empty words skipped), changed as follows and joined by
// single blanks:
//  - a code word packed of letter-number pairs ("G3X1Y2I3J4", IsPackedWord)
//    loses its I and J pairs, and its G2, G3, G02, G03 pairs become G1, G01;
//  - any other code word that holds an upper-case I or J goes;
//  - of the other code words, the first that ends with "G02", "G03", "G2",
//    "G3" (ArcCommandAtEnd) becomes "G01", "G01", "G1", "G1", once for each;
//  - when either replaced an arc command, the code words that begin with K,
//    R or P (the arc's other centre offset, radius and turn count) go too,
//    and so do those pairs of packed words.
// A line whose code begins with an O word (LinuxCNC's program flow: "O100 IF
// [...]", "O<sub> CALL") holds no arc and stays as read. Writes into `out`
// (cleared first). `line` must not point into `out`.
void StripArcs(std::string_view line, std::string& out);

}  // namespace tessaro
