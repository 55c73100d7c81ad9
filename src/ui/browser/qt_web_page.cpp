/*
 * A WebEngine page that passes three engine hooks to callbacks given at construction. Prompts
 * carrying the marker become host-object calls, main-frame navigations can be refused, and console
 * messages are forwarded.
 */
#include "ui/browser/qt_web_page.h"

namespace orv {

QtWebPage::QtWebPage(QWebEngineProfile* AProfile, QObject* AParent, QString AMarker, HostObjectCall AHostObjectCall,
                     NavigationStarting ANavigationStarting, ConsoleMessage AConsoleMessage)
    : QWebEnginePage(AProfile, AParent),
      FMarker(std::move(AMarker)),
      FHostObjectCall(std::move(AHostObjectCall)),
      FNavigationStarting(std::move(ANavigationStarting)),
      FConsoleMessage(std::move(AConsoleMessage)) {}

bool QtWebPage::javaScriptPrompt(const QUrl& securityOrigin, const QString& msg, const QString& defaultValue,
                                 QString* result) {
  // A prompt without the marker keeps the engine's default prompt. For a marked prompt, the text
  // after the marker is the notice and the default text is the request. The callback's answer
  // becomes the prompt's result, and returning true means no dialog appears.
  if (!msg.startsWith(FMarker)) return QWebEnginePage::javaScriptPrompt(securityOrigin, msg, defaultValue, result);
  *result = FHostObjectCall(securityOrigin, defaultValue, QStringView(msg).mid(FMarker.size()));
  return true;
}

bool QtWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
  // Only main-frame navigations reach the callback. A false answer cancels the navigation before
  // the base class sees it, while subframe navigations skip the callback entirely.
  if (isMainFrame && !FNavigationStarting(url)) return false;
  return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
}

void QtWebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                         const QString& sourceID) {
  FConsoleMessage(level, message, lineNumber, sourceID);
}

}  // namespace orv
