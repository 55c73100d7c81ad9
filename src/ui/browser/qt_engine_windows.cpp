/*
 * Opens the engine's extra views as top-level windows over a host and keeps guarded pointers to
 * them, so CloseAll deletes only those still alive. It also puts the browser shortcuts on a view
 * as actions, each tagged with a property that EnableEngineShortcuts reads back to switch them on
 * or off as a group.
 */
#include "ui/browser/qt_engine_windows.h"

#include <QAction>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace orv {

namespace {

// Marks the shortcuts that open the developer tools.
constexpr char kDebugShortcut[] = "orvDebugAccelerator";

}  // namespace

void QtEngineWindows::Open(QWidget* AHost, QWebEngineProfile* AProfile, QSize ASize,
                           const std::function<void(QWebEnginePage&)>& AFill) {
  auto* window = new QWebEngineView(AHost);
  window->setWindowFlag(Qt::Window);
  // A window the user closes deletes itself, and its QPointer in FWindows turns null.
  window->setAttribute(Qt::WA_DeleteOnClose);
  // The page is a child of the window, so it goes with the window.
  window->setPage(new QWebEnginePage(AProfile, window));
  AFill(*window->page());
  window->resize(ASize);
  window->show();
  FWindows.emplace_back(window);
}

void QtEngineWindows::CloseAll() {
  // Deleting a null pointer does nothing, so windows the user already closed are skipped.
  for (const QPointer<QWidget>& window : FWindows) delete window.data();
  FWindows.clear();
}

void AddEngineShortcuts(QWebEngineView& AView, QObject* AContext, const QtEngineShortcuts& AShortcuts) {
  struct Shortcut {
    QList<QKeySequence> keys;
    std::function<void()> run;
    bool debug;
  };
  const Shortcut shortcuts[] = {
      {{QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_R)}, AShortcuts.Reload, false},
      {{QKeySequence(Qt::ALT | Qt::Key_Left)}, AShortcuts.GoBack, false},
      {{QKeySequence(Qt::ALT | Qt::Key_Right)}, AShortcuts.GoForward, false},
      {{QKeySequence(Qt::Key_F12), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_I)}, AShortcuts.ShowDebugConsole, true},
  };
  for (const Shortcut& shortcut : shortcuts) {
    auto* action = new QAction(&AView);
    action->setShortcuts(shortcut.keys);
    // The keys work only while focus is in the view or one of its children.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    action->setProperty(kDebugShortcut, shortcut.debug);
    QObject::connect(action, &QAction::triggered, AContext, shortcut.run);
    AView.addAction(action);
  }
}

void EnableEngineShortcuts(QWebEngineView& AView, bool AAcceleratorKeys, bool ADebugConsole) {
  // This covers every action on the view; one without the tag reads false and counts as an
  // ordinary shortcut.
  for (QAction* action : AView.actions()) {
    const bool debug = action->property(kDebugShortcut).toBool();
    // For example, with accelerator keys on and the debug console off, F5 reloads but F12 is
    // disabled; with accelerator keys off, every shortcut is disabled.
    action->setEnabled(AAcceleratorKeys && (!debug || ADebugConsole));
  }
}

}  // namespace orv
