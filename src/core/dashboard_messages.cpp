// The page's messages: framing, decoding and the dispatch on the event name.
#include "core/bridge/bridge_message.h"
#include "core/bridge/dashboard_queries.h"
#include "core/dashboard_browser.h"
#include "core/rooms/download_tracker.h"
#include "core/rooms/product_actions.h"
#include "lib/text/persistence.h"
#include "lib/utils.h"

#include <QLocale>

namespace orv {

namespace {

const QString kEventPrefix = QStringLiteral("jsevent://");
const QString kCustomDataPrefix = QStringLiteral("customdata://");

}  // namespace

void TORVDashboardBrowser::HandleMessage(const QString& AMessage) {
  // Every message counts as arrived for the queries, including one without the event prefix that
  // is dropped on the next line.
  FQueries->MessageArrived();
  if (!AMessage.startsWith(kEventPrefix)) return;

  const qsizetype customDataAt = AMessage.indexOf(kCustomDataPrefix);
  QString eventText;
  QString customData;
  if (customDataAt >= 0) {
    customData = AMessage.mid(customDataAt + kCustomDataPrefix.size());
    eventText = AMessage.mid(kEventPrefix.size(), customDataAt - kEventPrefix.size());
  } else {
    eventText = AMessage.mid(kEventPrefix.size());
  }
  if (!customData.isEmpty()) customData = TORVZYNDashUtils::URLDecode(customData, true);
  eventText = TORVZYNDashUtils::URLDecode(eventText, true);

  TORVDashboardBridgeMessage message;
  TORVZYNDashPersistence::FromJSON(message, eventText);
  message.SetCustomData(customData);
  Log(message.CustomData());

  // Upper-casing here means the page may send event names in any letter case, and the route names
  // below are written in upper case to match.
  const QString eventName = QLocale().toUpper(message.EventName());
  // A query event is taken by the queries and never reaches the action routes.
  if (FQueries->Remember(eventName)) return;

  // The actions, checked after the queries in this order; the first equal
  // name decides. Every name is distinct, so queries first and then these
  // is the protocol's own order.
  using THandler = void (*)(TORVDashboardBrowser & AController, const QString& ACustomData);
  static const struct {
    const char16_t* EventName;
    THandler Handler;
  } actionRoutes[] = {
      {u"DOWNLOAD", [](TORVDashboardBrowser& C, const QString& D) { C.FDownloads->AnnounceDownload(D); }},
      {u"DOWNLOAD-UPDATE", [](TORVDashboardBrowser& C, const QString& D) { C.FDownloads->AnnounceDownload(D); }},
      {u"MULTIACTION", [](TORVDashboardBrowser& C, const QString& D) { C.FProductActions->MultiAction(D); }},
      {u"INSTALL", [](TORVDashboardBrowser& C, const QString& D) { C.FProductActions->InstallOrUpdate(D); }},
      {u"UPDATE", [](TORVDashboardBrowser& C, const QString& D) { C.FProductActions->InstallOrUpdate(D); }},
      {u"UNINSTALL", [](TORVDashboardBrowser& C, const QString& D) { C.FProductActions->Uninstall(D); }},
  };
  // An event name that matches neither a query nor a route is ignored without a log entry.
  for (const auto& route : actionRoutes) {
    if (eventName == QStringView(route.EventName)) {
      route.Handler(*this, message.CustomData());
      return;
    }
  }
}

QString TORVDashboardBrowser::GetQueryAnswer() { return FQueries->Answer(); }

QString TORVDashboardBrowser::Action() const { return FQueries->Action(); }

}  // namespace orv
