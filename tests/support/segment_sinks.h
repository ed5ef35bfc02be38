#pragma once

// Sinks that keep the lines an arc's segments are written as, for the tests
// and the fuzz checks: one takes them one by one (the loop for every arc),
// the other gives room as the file writer does (the lines after the first
// are then built in it, by the common arc's own loop when the arc is one).

#include <string>
#include <string_view>
#include <vector>

#include "textfile/line_sink.h"

namespace tessaro::testing {

class Lines final : public LineSink {
 public:
  void Line(std::string_view line) override { lines.emplace_back(line); }
  // Text with its own terminators: each CR LF ends a line (never sent by
  // the arc lines, which give whole lines; here so the sink is whole).
  void Put(std::string_view text) override {
    for (const char c : text) {
      partial_ += c;
      if (partial_.size() >= 2 && partial_.ends_with("\r\n")) {
        lines.emplace_back(partial_, 0, partial_.size() - 2);
        partial_.clear();
      }
    }
  }
  std::vector<std::string> lines;

 private:
  std::string partial_;
};

class RoomLines final : public LineSink {
 public:
  void Put(std::string_view text) override {  // whole lines, as Commit takes them
    room.assign(text);
    Commit(text.size());
  }
  void Line(std::string_view line) override { lines.emplace_back(line); }
  char* Reserve(std::size_t size) override {
    room.assign(size, '#');
    return room.data();
  }
  void Commit(std::size_t size) override {
    for (std::string_view text(room.data(), size); !text.empty();) {
      const std::size_t end = text.find("\r\n");
      lines.emplace_back(text.substr(0, end));
      text.remove_prefix(end == std::string_view::npos ? text.size() : end + 2);
    }
  }
  std::vector<std::string> lines;
  std::string room;
};

}  // namespace tessaro::testing
