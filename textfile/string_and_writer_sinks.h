#pragma once

// The two everyday LineSinks: one that appends to a string, one that hands
// everything to the file's writer.

#include <cstddef>
#include <string>
#include <string_view>

#include "textfile/line_sink.h"

namespace tessaro {

class LineWriter;

// Appends everything to a string.
class StringSink final : public LineSink {
 public:
  explicit StringSink(std::string& text) : text_(text) {}
  void Put(std::string_view text) override { text_.append(text); }
  void Line(std::string_view line) override { text_.append(line).append("\r\n"); }

 private:
  std::string& text_;
};

// Hands everything to a writer as it comes (LineWriter::Write, WriteLine,
// Reserve and Commit), so that a long line's text is never copied whole.
class WriterSink final : public LineSink {
 public:
  explicit WriterSink(LineWriter& writer) : writer_(writer) {}
  void Put(std::string_view text) override;
  void Line(std::string_view line) override;
  char* Reserve(std::size_t size) override;
  void Commit(std::size_t size) override;

 private:
  LineWriter& writer_;
};

}  // namespace tessaro
