#include "window/run_options.h"

#include "numbers/parse_single.h"
#include "run/conversion_run.h"

namespace tessaro {
namespace {

// ParseSingle's white space.
constexpr bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

constexpr bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Where the one ',' of a decimal number written with a comma for its point
// is: [white space] [+|-] digits ',' digits [white space], at least one digit.
// npos for any other text.
std::size_t DecimalComma(std::string_view text) {
  std::size_t at = 0;
  // Moves `at` past the characters `is` takes; returns how many.
  const auto skip = [&](bool (*is)(char)) {
    const std::size_t from = at;
    while (at < text.size() && is(text[at])) ++at;
    return at - from;
  };
  skip(IsBlank);
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  std::size_t digits = skip(IsDigit);
  if (at == text.size() || text[at] != ',') return std::string_view::npos;
  const std::size_t comma = at++;
  digits += skip(IsDigit);
  skip(IsBlank);
  return at == text.size() && digits != 0 ? comma : std::string_view::npos;
}

#ifdef _WIN32
// "C:" at the start of a path: a drive, with no folder named after it.
bool StartsWithDrive(std::string_view path) {
  const auto letter = static_cast<unsigned char>(path.size() >= 2 ? path[0] : 0);
  return ((letter | 0x20u) >= 'a' && (letter | 0x20u) <= 'z') && path[1] == ':';
}
#endif

}  // namespace

WindowFields ReadWindowFields(const WindowControls& controls) {
  WindowFields fields;
  fields.input_path = controls.PathText(layout::kInputPathField);
  fields.output_folder = controls.PathText(layout::kOutputFolderField);
  fields.min_distance = controls.Text(layout::kMinDistanceField);
  fields.same_folder = controls.IsChecked(layout::kSameFolderCheckBox);
  fields.remove_arcs = controls.IsChecked(layout::kRemoveArcsCheckBox);
  fields.remove_short_moves = controls.IsChecked(layout::kRemoveShortMovesCheckBox);
  return fields;
}

ConversionOptions RunOptionsFromFields(const WindowFields& fields) {
  ConversionOptions options;
  options.InputPath = fields.input_path;
  options.OutputFolder = fields.same_folder ? InputFolder(fields.input_path) : fields.output_folder;
  options.RemoveArcs = fields.remove_arcs;
  options.RemoveShortMoves = fields.remove_short_moves;
  options.MinDistance = ReadMinDistance(fields.min_distance);
  return options;
}

float ReadMinDistance(std::string_view text) {
  const std::size_t comma = DecimalComma(text);
  if (comma == std::string_view::npos) return ParseSingle(text);
  // The same text with a point, so "0,3" rounds exactly as "0.3" does.
  std::string with_point(text);
  with_point[comma] = '.';
  return ParseSingle(with_point);
}

std::string InputFolder(std::string_view input_path) {
  for (std::size_t end = input_path.size(); end > 0; --end) {
    if (IsFolderSeparator(input_path[end - 1])) return std::string(input_path.substr(0, end));
  }
#ifdef _WIN32
  if (StartsWithDrive(input_path)) return std::string(input_path.substr(0, 2)) + ".";
#endif
  return {};
}

}  // namespace tessaro
