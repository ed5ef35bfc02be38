#include "window/qt/run_conversion.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>

#include "window/qt/control_ops.h"
#include "window/qt/dialogs.h"
#include "window/qt/main_window.h"
#include "window/run_options.h"
#include "window/window_layout.h"

namespace tessaro {

namespace {

constexpr qint64 kShowEveryMs = layout::kShowCountEveryMs;

// Reading the clock costs about 28 ns (QElapsedTimer on TSC): 0.1 s per 100 MB
// (3.56 million lines), against 0.37 s for the whole conversion through the
// button. Looked at every 1024th line only, it no longer shows, and 1024 lines
// take well under a millisecond.
constexpr std::int64_t kLinesPerClockCheck = 1024;  // a power of two

}  // namespace

LineCountDisplay::LineCountDisplay(QWidget* field) : field_(field) {
  since_shown_.start();
}

LineCountSink LineCountDisplay::Sink() {
  return {[](void* context, std::int64_t lines) {
            static_cast<LineCountDisplay*>(context)->Notify(lines);
          },
          this};
}

void LineCountDisplay::Notify(std::int64_t lines) {
  if ((lines & (kLinesPerClockCheck - 1)) != 0) return;
  if (since_shown_.elapsed() >= kShowEveryMs) Show(lines);
}

void LineCountDisplay::Finish(std::int64_t lines) {
  if (lines > 0) Show(lines);
}

void LineCountDisplay::Show(std::int64_t lines) {
  SetControlText(field_, QString::number(lines));
  field_->repaint();
  since_shown_.restart();
}

QString RunMessage(RunStatus status) {
  const std::string_view text = layout::RunMessage(status);
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

WindowFields MainWindow::Fields() const {
  const auto& c = controls_;
  WindowFields fields;
  fields.input_path = QFile::encodeName(GetControlText(c.InputPathField)).toStdString();
  fields.output_folder = QFile::encodeName(GetControlText(c.OutputFolderField)).toStdString();
  fields.min_distance = GetControlText(c.MinDistanceField).toStdString();
  fields.same_folder = IsChecked(c.SameFolderCheckBox);
  fields.remove_arcs = IsChecked(c.RemoveArcsCheckBox);
  fields.remove_short_moves = IsChecked(c.RemoveShortMovesCheckBox);
  return fields;
}

void MainWindow::RunConversion() {
  const auto& c = controls_;
  SetControlEnabled(c.ConvertButton, false);
  const ConversionOptions options = RunOptionsFromFields(Fields());

  LineCountDisplay count(c.LineCountField);
  const RunOutcome outcome = ConvertFile(options, state_, count.Sink());
  count.Finish(outcome.line_count);
  const QString message = RunMessage(outcome.status);
  if (!message.isEmpty()) {
    ShowInformation(QString::fromUtf8(layout::kInformationTitle.data(),
                                      static_cast<qsizetype>(layout::kInformationTitle.size())),
                    message);
  }
  SetControlEnabled(c.ConvertButton, true);
}

}  // namespace tessaro
