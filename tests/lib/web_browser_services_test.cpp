/*
 * Tests the registry of platform services. AddPlatformService keeps a service only if it is not
 * null, supports the interface its key names, and its key is not already taken. Lookups compare
 * keys exactly, and a typed lookup returns null when the stored entry does not implement the
 * requested interface. The process-wide Current registry must stay the same object, and it must
 * stay gone after ReleaseCurrent.
 */
#include "lib/browser/web_browser_services.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace orv {
namespace {

// Supports only its own IID, so it can be registered both under a wrong key and under its own key.
class OtherService : public IORVZYNDashInterface {
public:
  static QString IID() { return QStringLiteral("{11111111-2222-3333-4444-555555555555}"); }
  bool Supports(const QString& AIID) const override { return AIID == IID(); }
};

// A browser factory that creates no browser; only its identity is compared here.
class NullFactory : public TORVZYNDashWebBrowserFactoryService {
protected:
  std::shared_ptr<IORVZYNDashCustomWebBrowser> DoCreateWebBrowser(TORVZYNDashCustomWebBrowser&,
                                                                  IORVZYNDashCustomWebBrowserEvents&) override {
    return nullptr;
  }
};

// The key under which a browser factory is accepted.
const QString kBrowserKey = IORVZYNDashWebBrowserService::IID();

TEST(WebBrowserPlatformServices, AddsOnlyNewKeysThatTheServiceImplements) {
  TORVZYNDashWebBrowserPlatformServices registry;
  auto factory = std::make_shared<NullFactory>();
  auto other = std::make_shared<OtherService>();

  registry.AddPlatformService(kBrowserKey, other);  // wrong interface for the key
  EXPECT_EQ(registry.Count(), 0);
  registry.AddPlatformService(kBrowserKey, nullptr);
  EXPECT_EQ(registry.Count(), 0);

  registry.AddPlatformService(kBrowserKey, factory);
  // Refused because the key already holds the first factory, so the count stays at two.
  registry.AddPlatformService(kBrowserKey, std::make_shared<NullFactory>());  // key taken
  registry.AddPlatformService(OtherService::IID(), other);
  EXPECT_EQ(registry.Count(), 2);

  EXPECT_TRUE(registry.SupportsPlatformService(kBrowserKey));
  // The typed lookup returns the very object that was registered.
  EXPECT_EQ(registry.GetPlatformService<IORVZYNDashWebBrowserService>(kBrowserKey), factory);
  // Asked as an interface the entry does not implement: none.
  EXPECT_EQ(registry.GetPlatformService<IORVZYNDashWebBrowserService>(OtherService::IID()), nullptr);
  std::shared_ptr<IORVZYNDashWebBrowserService> out;
  // The out form reports false for an entry of another interface, and fills out with the factory
  // for the browser key.
  EXPECT_FALSE(registry.SupportsPlatformService(OtherService::IID(), out));
  EXPECT_TRUE(registry.SupportsPlatformService(kBrowserKey, out));
  EXPECT_EQ(out, factory);

  // Keys compare exactly.
  EXPECT_FALSE(registry.SupportsPlatformService(kBrowserKey.toLower()));

  registry.RemovePlatformService(kBrowserKey);
  registry.RemovePlatformService(kBrowserKey);  // already gone: nothing
  EXPECT_EQ(registry.Count(), 1);
  EXPECT_FALSE(registry.SupportsPlatformService(kBrowserKey));
  EXPECT_EQ(registry.GetPlatformService(kBrowserKey), nullptr);
}

TEST(WebBrowserPlatformServices, CurrentIsNotRecreatedAfterRelease) {
  // Current must create the registry on first use and return the same object on every call.
  ASSERT_NE(TORVZYNDashWebBrowserPlatformServices::Current(), nullptr);
  EXPECT_EQ(TORVZYNDashWebBrowserPlatformServices::Current(), TORVZYNDashWebBrowserPlatformServices::Current());
  // In a child process, so the rest of this suite keeps its registry.
  EXPECT_EXIT(
      {
        TORVZYNDashWebBrowserPlatformServices::ReleaseCurrent();
        std::exit(TORVZYNDashWebBrowserPlatformServices::Current() == nullptr ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace orv
