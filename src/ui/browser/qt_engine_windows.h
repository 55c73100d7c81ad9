#pragma once

#include <QList>
#include <QPointer>
#include <QSize>
#include <QWidget>

#include <functional>
#include <vector>

class QObject;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;

namespace orv {

// The engine's own windows beside its view: pop-ups the owner does not
// handle, and the developer tools. They go with their engine.
class QtEngineWindows {
public:
  // Opens a window of ASize over AHost with a page of AProfile; AFill puts
  // the content into the page before the window shows.
  void Open(QWidget* AHost, QWebEngineProfile* AProfile, QSize ASize,
            const std::function<void(QWebEnginePage&)>& AFill);
  void CloseAll();

private:
  std::vector<QPointer<QWidget>> FWindows;
};

// The browser shortcuts of the engine, on its view.
struct QtEngineShortcuts {
  std::function<void()> Reload;
  std::function<void()> GoBack;
  std::function<void()> GoForward;
  std::function<void()> ShowDebugConsole;
};

// Adds the shortcuts to AView; they run in AContext's thread and go with it.
void AddEngineShortcuts(QWebEngineView& AView, QObject* AContext, const QtEngineShortcuts& AShortcuts);
// The shortcuts work while accelerator keys are enabled; the developer
// tools' only while the debug console may show as well.
void EnableEngineShortcuts(QWebEngineView& AView, bool AAcceleratorKeys, bool ADebugConsole);

}  // namespace orv
