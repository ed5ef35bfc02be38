#pragma once

#include <string>

namespace tessaro::cli {

// Whether both paths name one existing file, however each is spelled (links,
// "..", on Windows also case and "/" against "\"). False when either is missing.
bool SameFile(const std::string& a, const std::string& b);

}  // namespace tessaro::cli
