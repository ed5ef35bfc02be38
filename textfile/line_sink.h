#pragma once

// Where converted text goes: the one interface the rules, the arc lines and
// the runs write through. A producer pushes text; the sink decides where it
// lands (a string, the file's writer, a batch's buffer, a test's list).
// The sinks for a string and for a writer are in string_and_writer_sinks.h,
// apart: code that only writes through a LineSink does not see them, so the
// compiler does not guess at one of them at every call.

#include <cstddef>
#include <string_view>

namespace tessaro {

// Takes text in pieces: the pieces, in order, are the text. Lines come either
// as pieces that carry their own terminators (Put) or one at a time without
// one (Line, which ends each with CR LF). A sink may also lend room for many
// lines at once, so that a producer builds them in place (Reserve, Commit).
class LineSink {
 public:
  // Text as it is: part of a line, or whole lines with their terminators.
  virtual void Put(std::string_view text) = 0;
  // One line without its terminator; the sink ends it with CR LF.
  virtual void Line(std::string_view line) = 0;
  // Room for `size` bytes, or null (the default) when the sink takes text
  // only through Put and Line. After a non-null answer nothing else may be
  // called until Commit.
  virtual char* Reserve(std::size_t /*size*/) { return nullptr; }
  // Takes the first `size` bytes at the pointer of the last Reserve.
  virtual void Commit(std::size_t /*size*/) {}

 protected:
  ~LineSink() = default;
};

}  // namespace tessaro
