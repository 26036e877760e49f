/*
 * Walks Qt's object tree and replaces captions with catalog texts. ApplyAll starts at the
 * top-level windows and handles each one in two passes: ApplyToOwned covers the components
 * belonging to the window itself and stops at nested screens, then ApplyToFrames finds the frames
 * inside and applies each under its own prefix. The prefix travels as a dynamic property on the
 * widget, so SetScreenPrefix has to run before ApplyAll can include a window.
 */
#include "gui/localization/vcl_localizer.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QVariant>
#include <QWidget>

#include "gui/localization/localization.h"
#include "gui/veq_frame.h"

namespace veq {
namespace {

constexpr const char* kScreenPrefixProperty = "veqScreenPrefix";

// A window of its own; menus and tool tips are windows too but belong to their form.
bool IsForm(const QWidget* widget) {
  return widget->windowType() == Qt::Window || widget->windowType() == Qt::Dialog;
}

// Another form or a frame owns its own components.
bool IsScreen(const QObject* object) {
  const auto* widget = qobject_cast<const QWidget*>(object);
  return widget != nullptr && (IsForm(widget) || dynamic_cast<const TVeqFrame*>(widget));
}

void SetCaption(QObject* component, const QString& text) {
  if (auto* label = qobject_cast<QLabel*>(component)) {
    label->setText(text);
  } else if (auto* button = qobject_cast<QAbstractButton*>(component)) {
    button->setText(text);
  } else if (auto* group = qobject_cast<QGroupBox*>(component)) {
    group->setTitle(text);
  } else if (auto* action = qobject_cast<QAction*>(component)) {
    action->setText(text);
  }
}

// Must accept the same classes as SetCaption; a class listed only here would be looked up and then
// left unchanged.
bool HasCaption(const QObject* component) {
  return qobject_cast<const QLabel*>(component) ||
         qobject_cast<const QAbstractButton*>(component) ||
         qobject_cast<const QGroupBox*>(component) || qobject_cast<const QAction*>(component);
}

// Recurses through unnamed and captionless children too, since a button may sit deep inside plain
// panels. The prefix stays the same at every depth: with "TForm3", a component named "About"
// always asks for "TForm3.About.Caption".
void ApplyToOwned(const QObject* parent, const TVEQLocalization& localization,
                  const std::string& screenPrefix) {
  for (QObject* child : parent->children()) {
    if (IsScreen(child)) continue;
    const std::string name = child->objectName().toStdString();
    if (!name.empty() && HasCaption(child)) {
      // The empty default marks a key that neither catalog has, in which case the current caption
      // stays.
      const std::string text = localization.Text(screenPrefix + "." + name + ".Caption", "");
      if (!text.empty()) SetCaption(child, QString::fromStdString(text));
    }
    ApplyToOwned(child, localization, screenPrefix);
  }
}

// Goes on below a frame to reach frames nested in it. Child forms are skipped because ApplyAll
// meets them as top-level widgets.
void ApplyToFrames(const QWidget* parent) {
  for (QObject* child : parent->children()) {
    auto* widget = qobject_cast<QWidget*>(child);
    if (widget == nullptr || IsForm(widget)) continue;
    if (dynamic_cast<TVeqFrame*>(widget) != nullptr) {
      TVEQVclLocalizer::ApplyCaptions(widget, TVEQVclLocalizer::ScreenPrefix(widget));
    }
    ApplyToFrames(widget);
  }
}

}  // namespace

void TVEQVclLocalizer::ApplyCaptions(QWidget* owner, const std::string& screenPrefix) {
  const TVEQLocalization* localization = Localization();
  if (localization == nullptr || owner == nullptr) return;
  ApplyToOwned(owner, *localization, screenPrefix);
}

void TVEQVclLocalizer::ApplyAll() {
  if (Localization() == nullptr) return;
  for (QWidget* form : QApplication::topLevelWidgets()) {
    const std::string prefix = ScreenPrefix(form);
    // A window without a prefix is passed over together with its frames.
    if (prefix.empty()) continue;
    ApplyCaptions(form, prefix);
    ApplyToFrames(form);
  }
}

void TVEQVclLocalizer::SetScreenPrefix(QWidget* screen, const std::string& screenPrefix) {
  screen->setProperty(kScreenPrefixProperty, QString::fromStdString(screenPrefix));
}

std::string TVEQVclLocalizer::ScreenPrefix(const QWidget* screen) {
  // An unset property converts to an empty string, which ApplyAll takes as "no prefix".
  return screen->property(kScreenPrefixProperty).toString().toStdString();
}

}  // namespace veq
