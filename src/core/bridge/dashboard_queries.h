#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace orv {

class Shell;
class TORVDashboardAccountProducts;
class TORVDashboardKitwrightCoordinator;
class TORVDashboardOptionsDialogs;
class TORVDashboardOptionsSession;
class TORVDashboardProductCatalogue;
class TORVDashboardSettings;
class TORVDashboardStatuses;

// What the page's queries read and start. Every member outlives the table.
struct TORVDashboardQuerySources {
  const TORVDashboardSettings& Settings;
  const TORVDashboardStatuses& Status;
  TORVDashboardProductCatalogue& Catalogue;
  TORVDashboardAccountProducts& Account;
  TORVDashboardKitwrightCoordinator& Kitwright;
  TORVDashboardOptionsSession& Options;
  Shell& DesktopShell;
  QString Version;
  const QString& Theme;  // the page's IDE theme, as it changes
};

// The page's queries. A query message only remembers the query's name
// (the action); the page's read of the bridge then computes the answer.
// The list queries forget the action once answered, so a second read
// finds no query.
//
// One trip instead of two: right after a query message, AnswerAhead gives
// the page the answer its read would give, for the queries whose answer is
// all their work. The read's one effect beyond its answer, forgetting a
// list query, waits until AheadTaken says the page used that answer in
// place of its read. Any new message makes an answer given ahead stale.
// UI thread only.
class TORVDashboardQueries {
public:
  explicit TORVDashboardQueries(const TORVDashboardQuerySources& ASources) : FSources(ASources) {}

  // Every message of the page comes here first: it makes an answer given
  // ahead stale.
  void MessageArrived();
  // True when AEventName names a query, which becomes the action.
  bool Remember(QStringView AEventName);
  QString Action() const;

  QString Answer();
  std::optional<QString> AnswerAhead();
  void AheadTaken();

  struct TRoute;

private:
  TORVDashboardQuerySources FSources;
  // The action, null when there is none.
  const TRoute* FQuery = nullptr;
  // The last message was a query, which may be answered ahead.
  bool FQuerySent = false;
  // The query answered ahead, until the page says whether it used it.
  const TRoute* FAnsweredAhead = nullptr;
};

}  // namespace orv
