/*
 * Maps the page's single property onto the dashboard browser: a write becomes a message, a read
 * becomes the answer to the last query, and the read-ahead pair lets the query tracker hand an
 * answer over early and learn when it was taken. Any name other than ObjectMessage throws on get
 * and set, gets no answer ahead, and is ignored when taken.
 */
#include "core/bridge/dashboard_bridge.h"

#include "core/bridge/dashboard_queries.h"
#include "core/dashboard_browser.h"
#include "platform/exception.h"

namespace orv {

const QString TORVDashboardBridge::PropertyName = QStringLiteral("ObjectMessage");

QStringList TORVDashboardBridge::propertyNames() const { return {PropertyName}; }

QString TORVDashboardBridge::getProperty(const QString& name) {
  if (name != PropertyName) throw Exception(QStringLiteral("Unknown property '%1'").arg(name));
  return GetObjectMessage();
}

void TORVDashboardBridge::setProperty(const QString& name, const QString& value) {
  if (name != PropertyName) throw Exception(QStringLiteral("Unknown property '%1'").arg(name));
  SetObjectMessage(value);
}

std::optional<QString> TORVDashboardBridge::readAhead(const QString& name) {
  // With no browser attached there is nothing to answer ahead, so the page falls back to a plain
  // read.
  if (name != PropertyName || !FDashboardBrowser) return std::nullopt;
  return FDashboardBrowser->Queries().AnswerAhead();
}

void TORVDashboardBridge::aheadReadTaken(const QString& name) {
  if (name == PropertyName && FDashboardBrowser) FDashboardBrowser->Queries().AheadTaken();
}

QString TORVDashboardBridge::GetObjectMessage() {
  return FDashboardBrowser ? FDashboardBrowser->GetQueryAnswer() : QString();
}

void TORVDashboardBridge::SetObjectMessage(const QString& AValue) {
  if (FDashboardBrowser) FDashboardBrowser->HandleMessage(AValue);
}

}  // namespace orv
