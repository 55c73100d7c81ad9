/*
 * Wraps a web engine download request as a download operation and as a one-time start step. The
 * operation keeps cached copies of the state and byte counts, refreshed from the request's
 * signals. Create must put the operation in a shared_ptr before Attach, because the signal
 * handlers hold only a weak pointer to it. Detach cuts the operation off from the request, after
 * which the cached values stay as last read. Resume moves the operation to a new request for the
 * same download and keeps its file path. QtDownloadStarting records a Cancel that comes before
 * Start and applies it at Start.
 */
#include "ui/browser/qt_download.h"

#include <QDir>
#include <QFileInfo>

namespace orv {

namespace {

// Cancelled and interrupted both map to Interrupted; requested and in-progress fall through to
// InProgress.
DownloadState StateOf(QWebEngineDownloadRequest::DownloadState state) {
  switch (state) {
    case QWebEngineDownloadRequest::DownloadCompleted: return DownloadState::Completed;
    case QWebEngineDownloadRequest::DownloadCancelled:
    case QWebEngineDownloadRequest::DownloadInterrupted: return DownloadState::Interrupted;
    case QWebEngineDownloadRequest::DownloadRequested:
    case QWebEngineDownloadRequest::DownloadInProgress: break;
  }
  return DownloadState::InProgress;
}

QString PathOf(const QWebEngineDownloadRequest& request) {
  return QDir(request.downloadDirectory()).filePath(request.downloadFileName());
}

}  // namespace

// Attach uses weak_from_this, which works only once a shared_ptr owns the object, so it cannot run
// in the constructor.
std::shared_ptr<QtDownloadOperation> QtDownloadOperation::Create(QWebEngineDownloadRequest* ARequest) {
  std::shared_ptr<QtDownloadOperation> operation(new QtDownloadOperation(ARequest));
  operation->Attach();
  return operation;
}

QtDownloadOperation::QtDownloadOperation(QWebEngineDownloadRequest* ARequest)
    : FRequest(ARequest), FId(ARequest->id()), FUri(ARequest->url().toString()) {
  Refresh();
}

void QtDownloadOperation::Attach() {
  std::weak_ptr<QtDownloadOperation> weak = weak_from_this();
  // The request is the context object, so the connection ends with it; the lambda's weak pointer
  // never keeps the operation alive.
  FStateConnection =
      QObject::connect(FRequest.data(), &QWebEngineDownloadRequest::stateChanged, FRequest.data(), [weak] {
        if (auto self = weak.lock()) {
          self->Refresh();
          self->FStateChanged.Raise();
        }
      });
  const auto bytesChanged = [weak] {
    // The engine resets the count once a download has ended; the last real
    // count stays.
    auto self = weak.lock();
    if (!self || self->FState != DownloadState::InProgress) return;
    self->Refresh();
    // The refresh may show the download has just ended; that case is left to the state signal, so
    // no byte change is raised.
    if (self->FState == DownloadState::InProgress) self->FBytesReceivedChanged.Raise();
  };
  FBytesConnection = QObject::connect(FRequest.data(), &QWebEngineDownloadRequest::receivedBytesChanged,
                                      FRequest.data(), bytesChanged);
  // The engine updates the count before the size, and learns the size only
  // with the first bytes: a new size is reported as another count.
  FTotalConnection =
      QObject::connect(FRequest.data(), &QWebEngineDownloadRequest::totalBytesChanged, FRequest.data(), bytesChanged);
}

void QtDownloadOperation::Detach() {
  QObject::disconnect(FStateConnection);
  QObject::disconnect(FBytesConnection);
  QObject::disconnect(FTotalConnection);
  FRequest.clear();
}

void QtDownloadOperation::EngineReleased() {
  // Not heard any more: the engine reports a cancel at once.
  const QPointer<QWebEngineDownloadRequest> request = FRequest;
  Detach();
  if (FState != DownloadState::InProgress) return;
  if (request) request->cancel();
  FState = DownloadState::Interrupted;
  FStateChanged.Raise();
}

void QtDownloadOperation::Resume(QWebEngineDownloadRequest* ARequest) {
  // Read before Detach clears FRequest: the old request's path is carried over to the new one.
  const QString path = ResultFilePath();
  if (ARequest != FRequest) {
    Detach();
    FRequest = ARequest;
    Attach();
  }
  if (!path.isEmpty()) {
    const QFileInfo target(path);
    ARequest->setDownloadDirectory(target.absolutePath());
    ARequest->setDownloadFileName(target.fileName());
  }
  ARequest->accept();
}

void QtDownloadOperation::Refresh() {
  // Once detached, the cached state and counts are left as last read.
  if (!FRequest) return;
  FState = StateOf(FRequest->state());
  FBytesReceived = FRequest->receivedBytes();
  FTotalBytes = FRequest->totalBytes();
}

QString QtDownloadOperation::ResultFilePath() const { return FRequest ? PathOf(*FRequest) : QString(); }

void QtDownloadOperation::Cancel() {
  if (FRequest) FRequest->cancel();
}

QtDownloadStarting::QtDownloadStarting(QWebEngineDownloadRequest* ARequest,
                                       std::shared_ptr<QtDownloadOperation> AOperation)
    : FRequest(ARequest), FOperation(std::move(AOperation)), FResultFilePath(PathOf(*ARequest)) {}

void QtDownloadStarting::Cancel() {
  // Before Start, a cancel is only recorded; Start then cancels instead of accepting.
  FCancelled = true;
  if (FStarted && FRequest) FRequest->cancel();
}

void QtDownloadStarting::Start() {
  // Runs at most once; a null request or a second call does nothing.
  if (!FRequest || FStarted) return;
  FStarted = true;
  if (FCancelled) {
    FRequest->cancel();
    return;
  }
  if (!FResultFilePath.isEmpty()) {
    const QFileInfo target(FResultFilePath);
    // The engine does not create missing folders; the download would fail.
    QDir().mkpath(target.absolutePath());
    FRequest->setDownloadDirectory(target.absolutePath());
    FRequest->setDownloadFileName(target.fileName());
  }
  FRequest->accept();
}

}  // namespace orv
