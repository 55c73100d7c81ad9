/*
 * Writes each page console message as one log line, through a rate limiter. Messages the limiter
 * refuses are dropped, and the count of left-out messages it reports is logged before the next
 * message it admits.
 */
#include "lib/browser/web_browser_console_log.h"

#include "lib/utils.h"

namespace orv {

void TORVZYNDashWebBrowserConsoleLog::Write(const TORVZYNDashWebBrowserConsoleMessage& AMessage) {
  int leftOut = 0;
  if (!FLimit.Admit(LogRateLimit::Clock::now(), leftOut)) return;
  if (leftOut > 0) TORVZYNDashUtils::Log(QStringLiteral("Page console: %1 messages left out").arg(leftOut));
  // The table is indexed by the Level enum, in its order: Info, Warning, Error.
  static const char* const levels[] = {"info", "warning", "error"};
  // Long messages are cut: one line of the log per message.
  constexpr qsizetype kLongest = 1000;
  // The text is cut to 1000 characters, then CR and LF become spaces, so "a\r\nb" becomes "a  b".
  const auto oneLine = [](const QString& AText) {
    QString line = AText.left(kLongest);
    line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return line;
  };
  // The first arg fills %1 to %3 and the second fills %4. For example, Warning, "x is undefined",
  // "app.js" and 12 give "Page console warning: x is undefined (app.js:12)".
  TORVZYNDashUtils::Log(
      QStringLiteral("Page console %1: %2 (%3:%4)")
          .arg(QLatin1String(levels[AMessage.Level]), oneLine(AMessage.Message), oneLine(AMessage.Source))
          .arg(AMessage.Line));
}

}  // namespace orv
