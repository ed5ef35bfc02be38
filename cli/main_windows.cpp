// gcode-tessaro-cli.exe: Windows hands the arguments over in UTF-16; the
// converter works in UTF-8 like everywhere else.

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <string>
#include <vector>

#include "cli/cli_main.h"
#include "platform/wide_text.h"

int wmain(int argc, wchar_t** argv) {
  // G-code passes through standard input and output byte for byte: no CR
  // added before LF, no Ctrl+Z taken as the end.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  // Messages hold UTF-8 paths; a console shows them right only in code page 65001.
  if (GetFileType(GetStdHandle(STD_ERROR_HANDLE)) == FILE_TYPE_CHAR) SetConsoleOutputCP(CP_UTF8);

  std::vector<std::string> arguments;
  arguments.reserve(static_cast<std::size_t>(argc));
  for (int i = 0; i < argc; ++i) arguments.push_back(tessaro::WideToUtf8(argv[i]));
  std::vector<char*> pointers;
  for (std::string& a : arguments) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  return tessaro::cli::Main(argc, pointers.data());
}
