#pragma once

namespace tessaro {

// What the line rules are asked to do, read once when a run starts.
struct RuleOptions {
  bool RemoveArcs = false;
  bool RemoveShortMoves = false;
  float MinDistance = 0.1f;  // whatever ParseSingle made of the user's text
};

}  // namespace tessaro
