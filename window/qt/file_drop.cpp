#include "window/qt/file_drop.h"

#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QObject>
#include <QUrl>
#include <QWidget>

#include "window/qt/control_ops.h"

namespace tessaro {
namespace {

// Sits in front of the window and of each of its text fields: a text field
// takes every drop that carries text, a file's URL included, and would insert
// "file:///..." at the pointer; the filter sees the drop first.
class FileDropFilter : public QObject {
 public:
  FileDropFilter(QObject* parent, QLineEdit* target) : QObject(parent), target_(target) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove:
        return TakeAsCopy(static_cast<QDropEvent*>(event));
      case QEvent::Drop:
        if (!TakeAsCopy(static_cast<QDropEvent*>(event))) return false;
        SetControlText(target_, DroppedLocalPath(static_cast<QDropEvent*>(event)->mimeData()));
        return true;
      default:
        return QObject::eventFilter(watched, event);
    }
  }

 private:
  // Accepts a drag of one local file as a copy (a move would let the file
  // manager delete the file); leaves every other drag to the widget.
  static bool TakeAsCopy(QDropEvent* event) {
    if (DroppedLocalPath(event->mimeData()).isEmpty()) return false;
    if (!event->possibleActions().testFlag(Qt::CopyAction)) return false;
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return true;
  }

  QLineEdit* target_;
};

}  // namespace

QString DroppedLocalPath(const QMimeData* mime) {
  if (mime == nullptr || !mime->hasUrls()) return {};
  const QList<QUrl> urls = mime->urls();
  if (urls.size() != 1 || !urls.front().isLocalFile()) return {};
  return urls.front().toLocalFile();
}

void AcceptFileDrops(QWidget* window, QLineEdit* target) {
  auto* filter = new FileDropFilter(window, target);
  window->setAcceptDrops(true);
  window->installEventFilter(filter);
  for (QLineEdit* field : window->findChildren<QLineEdit*>()) field->installEventFilter(filter);
}

}  // namespace tessaro
