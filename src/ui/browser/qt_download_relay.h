#pragma once

#include "lib/browser/web_browser_events.h"

#include <map>
#include <memory>

class QWebEngineDownloadRequest;

namespace orv {

// Relays the downloads of one engine to its control: each gets a record in
// the control's list, kept up to date while the download runs, and the
// control's handlers, then whoever tracks downloads, decide how it starts.
// The control's records outlive the relay, which goes with the backend.
class QtDownloadRelay {
public:
  explicit QtDownloadRelay(IORVZYNDashCustomWebBrowserEvents& AEvents);
  ~QtDownloadRelay();
  QtDownloadRelay(const QtDownloadRelay&) = delete;
  QtDownloadRelay& operator=(const QtDownloadRelay&) = delete;

  // The engine asks where to save a download, or asks again for one it
  // resumes on its own.
  void Requested(QWebEngineDownloadRequest* ARequest);
  // Downloads end with their engine: one still running ends as interrupted,
  // and whoever follows it is told.
  void EngineReleased();

private:
  class Download;

  IORVZYNDashCustomWebBrowserEvents& FEvents;
  // By the engine's identifier of the download.
  std::map<quint32, std::unique_ptr<Download>> FDownloads;
};

}  // namespace orv
