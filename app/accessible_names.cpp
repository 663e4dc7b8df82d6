// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "app/accessible_names.h"

#include "app/main_window.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPushButton>
#include <QVariant>

namespace {

// The context is kept with the button itself, so a caption change needs
// nothing but the button.
constexpr const char* kNameContext = "quillonNameContext";

// A push button of the main window as assistive technology sees it: a button
// that can be pressed, named by its caption and its context. The toolkit's
// own button interface names it by the caption alone, or by a fixed name
// that a caption change would leave behind.
class CaptionedButton : public QAccessibleWidget {
 public:
  explicit CaptionedButton(QPushButton* button) : QAccessibleWidget(button, QAccessible::Button) {
    addControllingSignal(QStringLiteral("clicked(bool)"));
  }

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
      return NameWithContext(Button()->text(), Button()->property(kNameContext).toString());
    return QAccessibleWidget::text(t);
  }

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.pressed = Button()->isDown();
    return state;
  }

  QStringList actionNames() const override {
    return QStringList{pressAction()} + QAccessibleWidget::actionNames();
  }

  void doAction(const QString& action) override {
    // Pressed as the mouse presses it, after the call returns: a handler
    // that opens an error box must not hold up the caller.
    if (action == pressAction()) {
      if (Button()->isEnabled()) Button()->animateClick();
      return;
    }
    QAccessibleWidget::doAction(action);
  }

  QStringList keyBindingsForAction(const QString& action) const override {
    return action == pressAction() ? QStringList{} : QAccessibleWidget::keyBindingsForAction(action);
  }

 private:
  QPushButton* Button() const { return static_cast<QPushButton*>(widget()); }
};

QAccessibleInterface* Accessible(const QString& className, QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  if (widget == nullptr || dynamic_cast<TfrmMain*>(widget->window()) == nullptr) return nullptr;
  // The main window is a plain widget at the top, which would otherwise read
  // as an unnamed filler; as a frame, a screen reader announces it by its
  // title when it becomes active.
  if (className == QLatin1String("QWidget") && widget->isWindow())
    return new QAccessibleWidget(widget, QAccessible::Window);
  if (className == QLatin1String("QPushButton"))
    return new CaptionedButton(static_cast<QPushButton*>(widget));
  return nullptr;
}

}  // namespace

void InstallAccessibleNames() {
  // Once for the program, however many windows it creates.
  static const bool installed = [] {
    QAccessible::installFactory(Accessible);
    return true;
  }();
  Q_UNUSED(installed);
}

void SetNameContext(QAbstractButton* button, const QString& context) {
  button->setProperty(kNameContext, context);
  // Whoever already reads the button hears its name change.
  QAccessibleEvent event(button, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&event);
}

QString NameWithContext(const QString& caption, const QString& context) {
  const QString shown = caption.trimmed();
  const QString added = context.trimmed();
  return added.isEmpty() ? shown : shown + QLatin1Char(' ') + added;
}

QString NameWithUnit(const QString& groupTitle, const QString& unit) {
  return groupTitle.trimmed() + QStringLiteral(" (") + unit + QLatin1Char(')');
}
