#pragma once

namespace tessaro::cli {

// Exit statuses of gcode-tessaro-cli.
inline constexpr int kExitConverted = 0;
inline constexpr int kExitFailed = 1;  // input not opened, output not created or not written
inline constexpr int kExitUsage = 2;

// The whole command: parses argv, converts, prints nothing on success and one
// line on standard error otherwise. Returns the exit status.
int Main(int argc, char** argv);

}  // namespace tessaro::cli
