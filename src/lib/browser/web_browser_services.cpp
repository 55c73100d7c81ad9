/*
 * Keeps one registry of platform services for the whole process, created on the first call to
 * Current, and the list of backends that a factory created but has not yet had handed back.
 */
#include "lib/browser/web_browser_services.h"

#include <algorithm>

namespace orv {

namespace {

std::unique_ptr<TORVZYNDashWebBrowserPlatformServices> gCurrent;
// After ReleaseCurrent, this stops Current from building a new registry, so later calls get null.
bool gReleased = false;

}  // namespace

std::shared_ptr<IORVZYNDashCustomWebBrowser> TORVZYNDashWebBrowserFactoryService::CreateWebBrowser(
    TORVZYNDashCustomWebBrowser& AControl, IORVZYNDashCustomWebBrowserEvents& AEvents) {
  auto browser = DoCreateWebBrowser(AControl, AEvents);
  // A failed creation is returned to the caller but not kept.
  if (browser) FWebBrowsers.push_back(browser);
  return browser;
}

void TORVZYNDashWebBrowserFactoryService::DestroyWebBrowser(
    const std::shared_ptr<IORVZYNDashCustomWebBrowser>& AValue) {
  auto it = std::find(FWebBrowsers.begin(), FWebBrowsers.end(), AValue);
  // Only the first matching entry is removed, and a backend that is not in the list is ignored.
  if (it != FWebBrowsers.end()) FWebBrowsers.erase(it);
}

TORVZYNDashWebBrowserPlatformServices* TORVZYNDashWebBrowserPlatformServices::Current() {
  if (!gCurrent && !gReleased) gCurrent = std::make_unique<TORVZYNDashWebBrowserPlatformServices>();
  return gCurrent.get();
}

void TORVZYNDashWebBrowserPlatformServices::ReleaseCurrent() {
  gReleased = true;
  gCurrent.reset();
}

void TORVZYNDashWebBrowserPlatformServices::AddPlatformService(const QString& AServiceGUID,
                                                               std::shared_ptr<IORVZYNDashInterface> AService) {
  // Refuses a null service, a key that is already present, and a service whose Supports rejects
  // the key, so each key appears at most once.
  if (!AService || SupportsPlatformService(AServiceGUID) || !AService->Supports(AServiceGUID)) return;
  FServices.push_back({AServiceGUID, std::move(AService)});
}

void TORVZYNDashWebBrowserPlatformServices::RemovePlatformService(const QString& AServiceGUID) {
  auto it =
      std::find_if(FServices.rbegin(), FServices.rend(), [&](const auto& entry) { return entry.Key == AServiceGUID; });
  // std::next(it).base() is the forward iterator to the element the reverse iterator found.
  if (it != FServices.rend()) FServices.erase(std::next(it).base());
}

std::shared_ptr<IORVZYNDashInterface> TORVZYNDashWebBrowserPlatformServices::GetPlatformService(
    const QString& AServiceGUID) const {
  auto it =
      std::find_if(FServices.begin(), FServices.end(), [&](const auto& entry) { return entry.Key == AServiceGUID; });
  return it == FServices.end() ? nullptr : it->FInterface;
}

bool TORVZYNDashWebBrowserPlatformServices::SupportsPlatformService(const QString& AServiceGUID) const {
  return GetPlatformService(AServiceGUID) != nullptr;
}

}  // namespace orv
