#include "ui/browser/qt_download_relay.h"

#include "ui/browser/qt_download.h"

#include <utility>

namespace orv {

namespace {

TORVZYNDashDownloadState RecordStateOf(DownloadState AState) {
  switch (AState) {
    case DownloadState::InProgress: break;
    case DownloadState::Interrupted: return TORVZYNDashDownloadState::Interrupted;
    case DownloadState::Completed: return TORVZYNDashDownloadState::Completed;
  }
  return TORVZYNDashDownloadState::InProgress;
}

}  // namespace

// One download, its record in the control and the handlers that keep the
// record up to date; the handlers go with it.
class QtDownloadRelay::Download {
public:
  explicit Download(std::shared_ptr<QtDownloadOperation> AOperation) : FOperation(std::move(AOperation)) {}
  ~Download() {
    if (!FRecord) return;
    FOperation->RemoveStateChanged(FStateToken);
    FOperation->RemoveBytesReceivedChanged(FBytesToken);
  }
  Download(const Download&) = delete;
  Download& operator=(const Download&) = delete;

  QtDownloadOperation& Operation() const { return *FOperation; }

  void Follow(TORVZYNDashWebBrowserDownloadItem& ARecord, IORVZYNDashCustomWebBrowserEvents& AEvents) {
    FRecord = &ARecord;
    FStateToken = FOperation->AddStateChanged([this, &AEvents] {
      FRecord->State = RecordStateOf(FOperation->State());
      FRecord->ResultFilePath = FOperation->ResultFilePath();
      AEvents.DoDownloadStateChanged(*FRecord);
    });
    FBytesToken = FOperation->AddBytesReceivedChanged([this, &AEvents] {
      FRecord->BytesReceived = FOperation->BytesReceived();
      FRecord->TotalBytes = FOperation->TotalBytesToReceive();
      AEvents.DoDownloadBytesReceivedChanged(*FRecord);
    });
  }

private:
  std::shared_ptr<QtDownloadOperation> FOperation;
  // Null while the record is not followed (its download was cancelled at
  // its start).
  TORVZYNDashWebBrowserDownloadItem* FRecord = nullptr;
  DownloadEventToken FStateToken = 0;
  DownloadEventToken FBytesToken = 0;
};

QtDownloadRelay::QtDownloadRelay(IORVZYNDashCustomWebBrowserEvents& AEvents) : FEvents(AEvents) {}

QtDownloadRelay::~QtDownloadRelay() = default;

void QtDownloadRelay::Requested(QWebEngineDownloadRequest* ARequest) {
  if (auto known = FDownloads.find(ARequest->id()); known != FDownloads.end()) {
    known->second->Operation().Resume(ARequest);
    return;
  }
  auto operation = QtDownloadOperation::Create(ARequest);
  auto starting = std::make_shared<QtDownloadStarting>(ARequest, operation);
  const quint32 id = ARequest->id();
  FDownloads.emplace(id, std::make_unique<Download>(operation));

  // The control's own record of the download comes first.
  TORVZYNDashWebBrowserDownloadItem& record = FEvents.AddDownload();
  record.URL = ARequest->url().toString();
  record.MimeType = ARequest->mimeType();
  record.ResultFilePath = starting->ResultFilePath();
  record.TotalBytes = ARequest->totalBytes();
  record.BytesReceived = ARequest->receivedBytes();
  const QString proposed = record.ResultFilePath;
  bool silent = false, pause = false, resume = false, cancel = false;
  FEvents.DoDownloadStarted(record, silent, pause, resume, cancel);
  if (record.ResultFilePath != proposed) starting->SetResultFilePath(record.ResultFilePath);
  starting->SetHandled(silent);
  if (cancel) {
    starting->Cancel();
    record.State = TORVZYNDashDownloadState::Cancelled;
    FEvents.DoDownloadStateChanged(record);
  } else if (auto download = FDownloads.find(id); download != FDownloads.end()) {
    // Unless the handlers released the engine, and the download with it.
    download->second->Follow(record, FEvents);
  }

  // Then whoever tracks downloads; what they leave takes effect.
  FEvents.DoDownloadStarting(starting);
  starting->Start();
  if (pause && !cancel && !resume) ARequest->pause();
}

void QtDownloadRelay::EngineReleased() {
  // The local map keeps each download while it reports, whatever its
  // listeners do meanwhile.
  const auto downloads = std::exchange(FDownloads, {});
  for (const auto& [id, download] : downloads) download->Operation().EngineReleased();
}

}  // namespace orv
