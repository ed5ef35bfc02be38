#pragma once

// The code of a G-code line and its comments, as the line rules see them.
//
// Scanning from the left, outside a comment, "(" opens a comment that ends at
// the next ")" (or at the end of the line when none follows), and ";" opens
// one that runs to the end of the line. Everything else is code. The rules
// read and change only the code: a comment is never searched for commands,
// coordinates or arc words, and is written back as it was.

#include <cstddef>
#include <string>
#include <string_view>

namespace tessaro {

// One word of a line: a run of code bytes between blanks and comments, or a
// whole comment (its delimiters and blanks included).
struct LineWord {
  std::string_view text;  // a view into the line
  bool comment = false;
};

// Where the comment that starts at `at` (a "(" or ";") ends: one past its
// closing ")", or the end of the line.
inline std::size_t CommentEnd(std::string_view line, std::size_t at) {
  if (line[at] == ';') return line.size();
  const std::size_t close = line.find(')', at + 1);
  return close == std::string_view::npos ? line.size() : close + 1;
}

// Calls visit(LineWord) for every word of `line`, left to right. The line is
// cut at the blanks of its code and before and after every comment; empty
// words are skipped. Does not allocate.
template <typename Visit>
void ForEachWord(std::string_view line, Visit visit) {
  std::size_t at = 0;  // first byte not yet visited
  while (at < line.size()) {
    const char c = line[at];
    if (c == ' ') {
      ++at;
    } else if (c == '(' || c == ';') {
      const std::size_t end = CommentEnd(line, at);
      visit(LineWord{line.substr(at, end - at), true});
      at = end;
    } else {
      std::size_t end = at + 1;
      while (end < line.size() && line[end] != ' ' && line[end] != '(' && line[end] != ';') ++end;
      visit(LineWord{line.substr(at, end - at), false});
      at = end;
    }
  }
}

// Appends the code of `line` to `code`: the line without its comments, the
// pieces around a comment joined as they stand ("G1(a) X5" has the code
// "G1 X5"), as an interpreter that strips comments first reads it.
inline void AppendCode(std::string_view line, std::string& code) {
  std::size_t at = 0;  // first byte not yet looked at
  while (at < line.size()) {
    const std::size_t open = line.find_first_of("(;", at);
    const std::size_t stop = open == std::string_view::npos ? line.size() : open;
    code.append(line.substr(at, stop - at));
    if (stop == line.size()) return;
    at = CommentEnd(line, stop);
  }
}

}  // namespace tessaro
