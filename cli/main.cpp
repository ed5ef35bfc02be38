/*
 * Entry point: passes argc and argv to Main and returns its status.
 */
#include "cli/cli_main.h"

int main(int argc, char** argv) {
  return tessaro::cli::Main(argc, argv);
}
