#pragma once

#include "lib/browser/web_browser_events.h"
#include "lib/log_rate_limit.h"

namespace orv {

// Writes the page's console messages to the program's log, one line each.
// A page that prints in a loop has most of its lines left out and counted.
class TORVZYNDashWebBrowserConsoleLog {
public:
  void Write(const TORVZYNDashWebBrowserConsoleMessage& AMessage);

private:
  LogRateLimit FLimit{50, std::chrono::seconds(10)};
};

}  // namespace orv
