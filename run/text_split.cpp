#include "run/text_split.h"

#include <algorithm>
#include <chrono>

namespace tessaro {
namespace {

// This thread waits for the rest's preparation a few microseconds at most
// when the share is right: it looks before it sleeps. The second thread's
// next piece comes only after the join and the next read: it sleeps at once,
// leaving the core to the reading and writing threads.
constexpr std::chrono::microseconds kPoll{300};

bool IsLineEnd(char c) {
  return c == '\n' || c == '\r' || c == '\0';
}

// Where the share starts: on the benchmark's files the walk here, with the
// join of the rest, balances the second thread's preparation near 3/8.
constexpr std::size_t kFirstShare = 24;

TextSplitLimits Checked(TextSplitLimits limits) {
  limits.lines = std::max<std::size_t>(limits.lines, 1);
  limits.bodies = std::max(limits.bodies, PreparedBodyRoom());
  return limits;
}

}  // namespace

TextSplit::TextSplit(const TextSplitLimits& limits)
    : limits_(Checked(limits)),
      lines_(new PreparedLine[limits_.lines]),
      bodies_(new char[limits_.bodies]),
      share_(limits.share != 0 ? std::min(limits.share, TextSplitLimits::kShareSteps - 1)
                               : kFirstShare),
      second_(kPoll, std::chrono::microseconds{0}) {}

std::size_t TextSplit::SplitPoint(std::string_view text) const {
  if (text.size() < limits_.min_text) return text.size();
  std::size_t at =
      std::max<std::size_t>(text.size() * share_ / TextSplitLimits::kShareSteps, 1) - 1;
  while (at < text.size() && !IsLineEnd(text[at])) ++at;
  if (at == text.size()) return at;
  // The text never ends between a CR and its LF.
  return at + (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1);
}

void TextSplit::Start(std::string_view rest, const RuleOptions& options) {
  second_.Start([this, rest, &options] {
    prepared_ =
        PrepareLines(rest, options, lines_.get(), limits_.lines, bodies_.get(), limits_.bodies);
  });
}

PreparedRun TextSplit::Wait() {
  // This thread finished its part first: it takes more of the next text.
  if (limits_.share == 0) {
    share_ = second_.Done() ? std::max<std::size_t>(share_, 5) - 1
                            : std::min(share_ + 1, TextSplitLimits::kShareSteps - 4);
  }
  second_.Wait();
  return prepared_;
}

}  // namespace tessaro
