#pragma once

// Sinks that keep the lines an arc's segments are written as, for the tests
// and the fuzz checks: one takes them one by one (the loop for every arc),
// the other gives room as the file writer does (the lines after the first
// are then built in it, by the common arc's own loop when the arc is one).

#include <string>
#include <string_view>
#include <vector>

#include "arcs/arc_lines.h"

namespace tessaro::testing {

class Lines final : public SegmentSink {
 public:
  void Line(std::string_view line) override { lines.emplace_back(line); }
  std::vector<std::string> lines;
};

class RoomLines final : public SegmentSink {
 public:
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
