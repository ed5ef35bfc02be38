#pragma once

// The code of a G-code line and its comments, as the line rules see them.
//
// Scanning from the left, outside a comment, "(" opens a comment that ends at
// the next ")" (or at the end of the line when none follows), and ";" opens
// one that runs to the end of the line. Everything else is code. The rules
// read and change only the code: a comment is never searched for commands,
// coordinates or arc words, and is written back as it was. The same holds for
// the text of a printer message (M117, M118), which runs to the line's end.

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace tessaro {

// One word of a line: a run of code bytes between blanks, tabs and comments,
// or a whole comment (its delimiters and blanks included), or the text of a
// printer message (see ForEachWord).
struct LineWord {
  std::string_view text;  // a view into the line
  bool comment = false;   // a comment or a message's text: never read, written back as it stands
};

// Where the comment that starts at `at` (a "(" or ";") ends: one past its
// closing ")", or the end of the line.
inline std::size_t CommentEnd(std::string_view line, std::size_t at) {
  if (line[at] == ';') return line.size();
  const std::size_t close = line.find(')', at + 1);
  return close == std::string_view::npos ? line.size() : close + 1;
}

// Blanks and tabs separate the words of the code.
inline bool IsWordGap(char c) {
  return c == ' ' || c == '\t';
}

// The bytes of a message command's code word: "M117" (a printer's display
// line) or "M118" (a line to the host).
inline constexpr std::size_t kMessageCommandSize = 4;

// Whether the code word `word` opens a printer message: it begins with "M117"
// or "M118" and no digit or point follows ("M1170" and "M117.5" do not).
// Firmware takes everything after the command, to the line's end, as the
// message, so none of it is a word of G-code.
inline bool OpensMessage(std::string_view word) {
  if (word.size() < kMessageCommandSize || word[0] != 'M' || word[1] != '1' || word[2] != '1' ||
      (word[3] != '7' && word[3] != '8')) {
    return false;
  }
  if (word.size() == kMessageCommandSize) return true;
  const char next = word[kMessageCommandSize];
  return !(next >= '0' && next <= '9') && next != '.';
}

// Calls visit(LineWord) for every word of `line`, left to right. The line is
// cut at the blanks and tabs of its code and before and after every comment;
// empty words are skipped. A code word that opens a message is cut after its
// command: the rest of the line, from its first byte that is no blank or tab,
// is one last word, marked as a comment. Does not allocate.
template <typename Visit>
void ForEachWord(std::string_view line, Visit visit) {
  std::size_t at = 0;  // first byte not yet visited
  while (at < line.size()) {
    const char c = line[at];
    if (IsWordGap(c)) {
      ++at;
    } else if (c == '(' || c == ';') {
      const std::size_t end = CommentEnd(line, at);
      visit(LineWord{line.substr(at, end - at), true});
      at = end;
    } else {
      std::size_t end = at + 1;
      while (end < line.size() && !IsWordGap(line[end]) && line[end] != '(' && line[end] != ';') {
        ++end;
      }
      const std::string_view word = line.substr(at, end - at);
      if (OpensMessage(word)) {
        visit(LineWord{word.substr(0, kMessageCommandSize), false});
        at += kMessageCommandSize;
        while (at < line.size() && IsWordGap(line[at])) ++at;
        if (at < line.size()) visit(LineWord{line.substr(at), true});
        return;
      }
      visit(LineWord{word, false});
      at = end;
    }
  }
}

// Where the code of `line` ends if `word`, a word ForEachWord gave of it,
// opens a message: the end of its command (the message's text is no code);
// npos for any other word.
inline std::size_t CodeEndAtMessage(std::string_view line, const LineWord& word) {
  if (word.comment || !OpensMessage(word.text)) return std::string_view::npos;
  return static_cast<std::size_t>(word.text.data() - line.data()) + word.text.size();
}

// Where the code of `line` ends: at the command of a message
// (CodeEndAtMessage), else at the line's end.
inline std::size_t CodeLimit(std::string_view line) {
  std::size_t limit = line.size();
  ForEachWord(line, [&line, &limit](const LineWord& word) {
    limit = std::min(limit, CodeEndAtMessage(line, word));
  });
  return limit;
}

// Appends the code of `line` to `code`: the line without its comments and
// without a message's text (CodeLimit), the pieces around a comment joined as
// they stand ("G1(a) X5" has the code "G1 X5"), as an interpreter that strips
// comments first reads it.
inline void AppendCode(std::string_view line, std::string& code) {
  line = line.substr(0, CodeLimit(line));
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
