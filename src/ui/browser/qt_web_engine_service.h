#pragma once

#include "lib/browser/web_browser_events.h"

#include <QString>

namespace orv {

class Dialogs;

// Facts about the installed engine, fixed at program start (shown by the
// options dialog and on the ready page).
bool QtWebEngineLoaded();
QString QtWebEngineBrowserVersion();

// Registers the Qt WebEngine browser factory service, unless a browser
// service is registered already. Message boxes about engine failures go to
// ADialogs; none are shown when it is null. Call once at program start,
// after the QApplication exists; Unregister at program end.
void RegisterQtWebBrowserService(Dialogs* ADialogs);
void UnregisterQtWebBrowserService();

class TORVZYNDashQtWebBrowserInitializationError : public TORVZYNDashWebBrowserError {
public:
  TORVZYNDashQtWebBrowserInitializationError();
};

class TORVZYNDashQtWebBrowserEngineMissingError : public TORVZYNDashWebBrowserError {
public:
  TORVZYNDashQtWebBrowserEngineMissingError();
};

}  // namespace orv
