/*
 * Doubles of the engine's download objects: a test builds a FakeDownloadOperation, wraps it with a
 * proposed path in a FakeDownloadStarting and hands that to the code under test. Receive and Enter
 * play the engine's reports by raising whatever listeners that code registered. The fields then
 * show what the handlers chose (path, Handled) and how often Cancel was called.
 * FakeDownloadStarting::Cancel reads the shared operation's listeners and can end it as
 * Interrupted before it returns.
 */
#pragma once

// One download of a test-played engine: the test decides its proposed path,
// sizes and states, and reads back what the handlers chose.
#include "lib/browser/download.h"

#include <memory>

namespace orv {

class FakeDownloadOperation : public IDownloadOperation {
public:
  QString uri;
  DownloadState state = DownloadState::InProgress;
  qint64 bytesReceived = 0;
  // Starts at -1, what the real engine reports while it knows no size yet.
  qint64 totalBytes = -1;
  QString resultFilePath;
  int cancelled = 0;
  DownloadEventList<> stateChanged;
  DownloadEventList<> bytesReceivedChanged;

  QString Uri() const override { return uri; }
  DownloadState State() const override { return state; }
  qint64 BytesReceived() const override { return bytesReceived; }
  qint64 TotalBytesToReceive() const override { return totalBytes; }
  QString ResultFilePath() const override { return resultFilePath; }
  // Only counts the calls: the state stays as it is and no listener is raised.
  void Cancel() override { ++cancelled; }
  DownloadEventToken AddStateChanged(std::function<void()> handler) override {
    return stateChanged.Add(std::move(handler));
  }
  void RemoveStateChanged(DownloadEventToken token) override { stateChanged.Remove(token); }
  DownloadEventToken AddBytesReceivedChanged(std::function<void()> handler) override {
    return bytesReceivedChanged.Add(std::move(handler));
  }
  void RemoveBytesReceivedChanged(DownloadEventToken token) override { bytesReceivedChanged.Remove(token); }

  // The engine's reports.
  void Receive(qint64 bytes, qint64 total = -2) {
    // A total of -2 means the total stays as it is, so -1 can still be passed for an unknown size:
    // Receive(100) keeps the total, Receive(100, 500) sets it to 500. Both fields are set before
    // the raise, so handlers read them together.
    bytesReceived = bytes;
    if (total != -2) totalBytes = total;
    bytesReceivedChanged.Raise();
  }
  void Enter(DownloadState next) {
    // The state changes before the raise, so a handler that reads State() sees the new one.
    state = next;
    stateChanged.Raise();
  }
  bool Listened() const { return !stateChanged.Empty() || !bytesReceivedChanged.Empty(); }
};

class FakeDownloadStarting : public IDownloadStarting {
public:
  FakeDownloadStarting(std::shared_ptr<FakeDownloadOperation> operation, QString proposedPath)
      : operation(std::move(operation)), resultFilePath(std::move(proposedPath)) {}

  std::shared_ptr<FakeDownloadOperation> operation;
  QString resultFilePath;
  bool handled = false;
  int cancelled = 0;
  // Whether the operation still had listeners when it was cancelled.
  bool listenedWhenCancelled = false;
  // The engine reports the end of a cancelled download before Cancel returns.
  bool interruptWhenCancelled = false;

  std::shared_ptr<IDownloadOperation> DownloadOperation() const override { return operation; }
  QString ResultFilePath() const override { return resultFilePath; }
  void SetResultFilePath(const QString& path) override { resultFilePath = path; }
  bool Handled() const override { return handled; }
  void SetHandled(bool value) override { handled = value; }
  void Cancel() override {
    ++cancelled;
    // Read before any interruption, so it tells whether handlers were still attached when Cancel
    // came, not after Interrupted reached them.
    listenedWhenCancelled = operation->Listened();
    // Enter raises stateChanged at once, so the caller's state handlers run inside Cancel.
    if (interruptWhenCancelled) operation->Enter(DownloadState::Interrupted);
  }
};

}  // namespace orv
