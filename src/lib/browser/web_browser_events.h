#pragma once

#include "lib/browser/download.h"

#include <QString>

#include <memory>

namespace orv {

struct TORVZYNDashWebBrowserNewWindowRequestedParams {
  QString URL;
  bool Handled = false;
  bool IsUserInitiated = false;
};

// A message the page wrote to its console.
struct TORVZYNDashWebBrowserConsoleMessage {
  enum TLevel { Info, Warning, Error };
  TLevel Level = Info;
  QString Message;
  QString Source;  // the script's address
  int Line = 0;
};

// How the page's engine process ended.
enum class TORVZYNDashWebBrowserProcessFailedKind { Exited, Failed, Crashed, Killed };

struct TORVZYNDashCustomWebBrowserBeforeNavigateParams {
  QString URL;
  bool Cancel = false;
};

struct TORVZYNDashCustomWebBrowserNavigateCompleteParams {
  QString URL;
  bool Success = false;
  int ErrorCode = 0;
};

// What went wrong in the engine. Subclasses bring their own default texts.
class TORVZYNDashWebBrowserError {
public:
  TORVZYNDashWebBrowserError(QString AMessage, QString AType)
      : FMessage(std::move(AMessage)), FType(std::move(AType)) {}
  explicit TORVZYNDashWebBrowserError(QString AMessage)
      : TORVZYNDashWebBrowserError(std::move(AMessage), DefaultType()) {}
  static TORVZYNDashWebBrowserError CreateDefault() {
    return TORVZYNDashWebBrowserError(DefaultMessage(), DefaultType());
  }
  virtual ~TORVZYNDashWebBrowserError() = default;

  const QString& Message() const { return FMessage; }
  const QString& Type() const { return FType; }

  static QString DefaultMessage() { return QStringLiteral("Error Message"); }
  static QString DefaultType() { return QStringLiteral("ERROR_TYPE"); }

private:
  QString FMessage;
  QString FType;
};

enum class TORVZYNDashDownloadState { InProgress, Interrupted, Completed, Cancelled };

// One download as the backend last reported it.
struct TORVZYNDashWebBrowserDownloadItem {
  QString URL;
  QString MimeType;
  QString ResultFilePath;
  TORVZYNDashDownloadState State = TORVZYNDashDownloadState::InProgress;
  qint64 TotalBytes = -1;
  qint64 BytesReceived = 0;
};

// What a backend tells its control. The control implements it out of public
// sight, as its protected hooks: only the backend it created holds it.
class IORVZYNDashCustomWebBrowserEvents {
public:
  virtual void DoEngineInitialized() = 0;
  virtual void DoError(const TORVZYNDashWebBrowserError& AError) = 0;
  virtual void DoBeforeNavigate(TORVZYNDashCustomWebBrowserBeforeNavigateParams& Params) = 0;
  virtual void DoNavigateComplete(TORVZYNDashCustomWebBrowserNavigateCompleteParams& Params) = 0;
  virtual void DoNewWindowRequested(TORVZYNDashWebBrowserNewWindowRequestedParams& Params) = 0;
  // A new record in the control's list of downloads, for a download the
  // engine is about to start; it lives as long as the control.
  virtual TORVZYNDashWebBrowserDownloadItem& AddDownload() = 0;
  virtual void DoDownloadStarted(TORVZYNDashWebBrowserDownloadItem& ADownload, bool& ASilent, bool& APause,
                                 bool& AResume, bool& ACancel) = 0;
  virtual void DoDownloadStateChanged(TORVZYNDashWebBrowserDownloadItem& ADownload) = 0;
  virtual void DoDownloadBytesReceivedChanged(TORVZYNDashWebBrowserDownloadItem& ADownload) = 0;
  // After DoDownloadStarted: whoever tracks downloads through the control's
  // DownloadEvents() decides; what the handlers leave in AArgs takes effect.
  virtual void DoDownloadStarting(const std::shared_ptr<IDownloadStarting>& AArgs) = 0;
  virtual void DoRenderProcessTerminated(TORVZYNDashWebBrowserProcessFailedKind AKind) = 0;
  // The user chose Options on the error page shown for AURL.
  virtual void DoErrorPageOptions(const QString& AURL) = 0;
  virtual void DoConsoleMessage(const TORVZYNDashWebBrowserConsoleMessage& AMessage) = 0;
  // Another document took the page's place (a cross-site navigation moves
  // it to another renderer): the scripts the old one was running are lost.
  virtual void DoDocumentReplaced() = 0;
  // Whether a new engine shows its ready page until the first navigation.
  virtual bool ShowsReadyPage() const = 0;

protected:
  ~IORVZYNDashCustomWebBrowserEvents() = default;
};

}  // namespace orv
