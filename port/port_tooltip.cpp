#include "port/port_tooltip.h"

#include "port/device_names.h"

#include <QEvent>
#include <QHelpEvent>
#include <QLineEdit>
#include <QStringList>
#include <QToolTip>

QString PortNumberToolTipText() {
  QStringList lines;
  const std::atomic<bool> noStop{false};
  for (const PresentPort& port : PresentPorts(PortLinkFolder(), noStop)) {
    QString line = QStringLiteral("COM%1  %2").arg(port.number).arg(port.path);
    if (!port.description.isEmpty()) line += QStringLiteral("  ") + port.description;
    lines << line;
  }
  if (lines.isEmpty()) {
    lines << QStringLiteral("No serial port found. A link named COM<n> in %1 gives number n to any device.")
                 .arg(PortLinkFolder());
  }
  return lines.join(QLatin1Char('\n'));
}

namespace {

class PortNumberToolTip : public QObject {
 public:
  explicit PortNumberToolTip(QLineEdit* edit) : QObject(edit), m_edit(edit) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != m_edit || event->type() != QEvent::ToolTip) return false;
    const auto* help = static_cast<QHelpEvent*>(event);
    QToolTip::showText(help->globalPos(), PortNumberToolTipText(), m_edit);
    return true;
  }

 private:
  QLineEdit* m_edit;
};

}  // namespace

void InstallPortNumberToolTip(QLineEdit* edit) { edit->installEventFilter(new PortNumberToolTip(edit)); }
