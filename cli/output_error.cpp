/*
 * Turns a file error into a one-line message, giving its own wording to the reasons a replaced
 * output refuses and leaving every other code to DescribeFileError.
 */
#include "cli/output_error.h"

#include "platform/replaced_output.h"
#include "platform/same_file.h"

namespace tessaro::cli {

std::string DescribeOutputError(FileError error) {
  switch (error) {
    case kReadOnlyFile:
      return "the file is read-only";
    case kOtherNames:
      return "the file has more than one name (hard links), which a replacement would split";
    case kIsTheInput:
      return "it is the input file";
    case kOwnerNotKept:
      return "the file belongs to another user or group, and a replacement would be yours";
    // Every code outside these four gets the shared file-error wording.
    default:
      return DescribeFileError(error);
  }
}

}  // namespace tessaro::cli
