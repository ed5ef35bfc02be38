// CurrentFolder on POSIX systems: getcwd.

#include "platform/current_folder.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace tessaro {

std::string CurrentFolder() {
  // getcwd with a growing buffer: a working directory has no length limit here.
  std::string folder(256, '\0');
  while (::getcwd(folder.data(), folder.size()) == nullptr) {
    if (errno != ERANGE) return {};
    folder.resize(folder.size() * 2);
  }
  folder.resize(folder.find('\0'));
  if (!folder.empty() && folder.back() != '/') folder.push_back('/');
  return folder;
}

}  // namespace tessaro
