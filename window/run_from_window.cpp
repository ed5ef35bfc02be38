/*
 * Runs one conversion end to end against any RunWindow, so both toolkits share one order of steps.
 */
#include "window/run_from_window.h"

#include "window/run_options.h"

namespace tessaro {

RunOutcome RunFromWindow(RunWindow& window, PositionState& state) {
  // Disabled before the fields are read; it stays disabled until the very end, including while the
  // box is open.
  window.SetEnabled(layout::kConvertButton, false);
  const ConversionOptions options = RunOptionsFromFields(ReadWindowFields(window));

  LineCountThrottle count(window);
  const RunOutcome outcome = ConvertFile(options, state, count.Sink());
  count.Finish(outcome.line_count);
  const std::string_view message = layout::RunMessage(outcome.status);
  // The box is modal, so Convert is enabled again only after the user closes it.
  if (!message.empty()) window.ShowInformation(layout::kInformationTitle, message);
  window.SetEnabled(layout::kConvertButton, true);
  return outcome;
}

}  // namespace tessaro
