#pragma once

// A test that needs a program or system file from a Debian package (rs274,
// the locale definitions) skips where it is missing, so that a machine
// without it still runs everything else. scripts/test installs every such
// package and sets TESSARO_REQUIRE_TOOLS: then the same test fails instead,
// naming what is missing, so that a lost tool never passes as a skip.

#include <gtest/gtest.h>

#include <cstdlib>

namespace tessaro::testing {

// True when the environment variable TESSARO_REQUIRE_TOOLS is set and not empty.
inline bool ToolsRequired() {
  const char* value = std::getenv("TESSARO_REQUIRE_TOOLS");
  return value != nullptr && *value != '\0';
}

}  // namespace tessaro::testing

// Ends the running test for want of a tool: `why` names the tool and its
// package. Skips, or fails when TESSARO_REQUIRE_TOOLS is set. Usable where
// GTEST_SKIP is: in a test body or in SetUp.
#define TESSARO_SKIP_WITHOUT_TOOL(why)                                          \
  do {                                                                          \
    if (::tessaro::testing::ToolsRequired()) {                                  \
      GTEST_FAIL() << (why) << " (and TESSARO_REQUIRE_TOOLS is set: a missing " \
                   << "tool fails the run)";                                    \
    }                                                                           \
    GTEST_SKIP() << (why);                                                      \
  } while (false)
