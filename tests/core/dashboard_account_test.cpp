// The account's products: the registered-products query through the vendor
// API client, against the vendor-site stand-in's REST API served in this
// process (or a scripted server where the stand-in cannot misbehave enough).
#include "dashboard_fixture.h"
#include "lib/http/cloud_base_curl.h"
#include "site_routes.h"
#include "support/raw_http_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

namespace orv {
namespace {

using test::RawHttpServer;

// Requests are logged as method and path only, so these strings are exactly what Requests() holds
// for the token and products calls.
const QString kTokenRequest = QStringLiteral("POST /orv/auth/oauth/token");
const QString kProductsRequest = QStringLiteral("GET /orv/api/setup/user/products");
// The answer for any account whose products could not be fetched; several failure rows expect
// exactly this text.
const QString kEmpty = QStringLiteral("{\"Products\": []}");

// Runs an httplib server in this process with the site routes over a data folder written by Scene,
// and points the dashboard's API address at it before the base fixture's SetUp runs.
class DashboardAccountTest : public test::DashboardFixture {
protected:
  void SetUp() override {
    // Registered first and unregistered last, around the dashboard that the base SetUp makes and
    // the base TearDown removes.
    RegisterCurlCloudBaseService();
    ASSERT_TRUE(siteData_.isValid());
    site_.dataDir = siteData_.path().toStdString();
    // Scene writes site.json before the routes are mounted; the tests that call Scene again later
    // rewrite the same file, and the routes pick up the change.
    Scene();
    MountRoutes(server_, site_);
    // The hook records every request and returns Unhandled so routing goes on; the mutex is needed
    // because the server thread writes the list while the test thread reads it.
    server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
      std::lock_guard lock(mutex_);
      requests_ << QString::fromStdString(req.method + " " + req.path);
      return httplib::Server::HandlerResponse::Unhandled;
    });
    // Binding on loopback before listening gives the port, and so the URL, before the server
    // thread starts.
    const int port = server_.bind_to_any_port("127.0.0.1");
    serving_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() ends only a server that has begun to listen.
    while (!server_.is_running()) std::this_thread::yield();
    // Set before the base SetUp runs; the tests that swap in another host set apiURL_ and then
    // call StartDashboard again.
    apiURL_ = QStringLiteral("http://127.0.0.1:%1").arg(port);
    DashboardFixture::SetUp();
  }
  void TearDown() override {
    // The dashboard goes down before the server stops, then the listening thread is joined.
    DashboardFixture::TearDown();
    server_.stop();
    serving_.join();
    UnregisterCurlCloudBaseService();
  }

  // The stand-in's scene: the demo catalogue and account, with additions.
  void Scene(const nlohmann::json& additions = nlohmann::json::object()) {
    // The demo account lists Legacy, which has no catalogue entry, so it comes back with empty
    // version and IDs. The second account's e-mail and code hold +, &, =, a space and non-ASCII
    // characters for the form-characters test.
    nlohmann::json scene = {
        {"catalogue",
         {{{"name", "ORV ZYN Core"}, {"orvId", 1101}, {"version", "3.2.0"}, {"kitwrightId", "orv.zyn.core"}},
          {{"name", "ORV Ledger"}, {"orvId", 1202}, {"version", "5.0.4"}, {"kitwrightId", "orv.ledger"}}}},
        {"accounts",
         {{{"email", "demo@example.com"},
           {"code", "DEMO-1234"},
           {"products", {"ORV Ledger", "Legacy", "ORV ZYN Core"}}},
          {{"email", "a+b@example.com"}, {"code", "x&y=z \u00a3\u20ac"}, {"products", {"ORV ZYN Core"}}}}},
    };
    // update replaces whole top-level keys, so additions such as knobs or tokenLifetimeMs join the
    // scene without touching the catalogue or accounts.
    scene.update(additions);
    std::ofstream(site_.dataDir / "site.json") << scene.dump();
  }
  // Credentials live in the dashboard settings; nothing is fetched until a GETREGISTEREDPRODUCTS
  // query is asked.
  void SignIn(const QString& email, const QString& code) {
    SetSetting(QStringLiteral("USERNAME"), email);
    SetSetting(QStringLiteral("PASSWORD"), code);
  }
  // The requests the API host saw since the last call.
  QStringList Requests() {
    // std::exchange hands back the list and leaves it empty, so each call sees only the requests
    // made since the previous one.
    std::lock_guard lock(mutex_);
    return std::exchange(requests_, {});
  }

  // The products keep the account's order, not the catalogue's, and Legacy keeps its place with
  // empty fields.
  static inline const QString kDemoProducts = QStringLiteral(
      "{\"Products\": [{\"Name\": \"ORV Ledger\", \"Version\": \"5.0.4\", \"ID\": \"orv.ledger\", \"ORVID\": \"1202\"},"
      "{\"Name\": \"Legacy\", \"Version\": \"\", \"ID\": \"\", \"ORVID\": \"\"},"
      "{\"Name\": \"ORV ZYN Core\", \"Version\": \"3.2.0\", \"ID\": \"orv.zyn.core\", \"ORVID\": \"1101\"}]}");

  QTemporaryDir siteData_;
  site::SiteContext site_;
  httplib::Server server_;
  std::thread serving_;
  std::mutex mutex_;
  QStringList requests_;
};

TEST_F(DashboardAccountTest, ListsTheAccountsProductsFetchedOncePerRunAndCredentials) {
  SignIn(QStringLiteral("demo@example.com"), QStringLiteral("DEMO-1234"));
  EXPECT_EQ(Ask(QStringLiteral("GETREGISTEREDPRODUCTS")), kDemoProducts);
  // The first query makes one token request and then one products request.
  EXPECT_EQ(Requests(), QStringList({kTokenRequest, kProductsRequest}));
  EXPECT_EQ(Read(), QStringLiteral("{\"action not found\"}")) << "answered once";
  EXPECT_EQ(Ask(QStringLiteral("GETREGISTEREDPRODUCTS")), kDemoProducts);
  EXPECT_EQ(Requests(), QStringList()) << "later queries answer from what was fetched";

  // Another e-mail or code in the settings: the old account's products go
  // with its token.
  const std::pair<QString, QString> others[] = {{"other@example.com", "DEMO-1234"}, {"demo@example.com", "OTHER"}};
  for (const auto& [email, code] : others) {
    SCOPED_TRACE(email.toStdString() + " " + code.toStdString());
    SignIn(email, code);
    EXPECT_EQ(Ask(QStringLiteral("GETREGISTEREDPRODUCTS")), kEmpty);
    EXPECT_EQ(Requests(), QStringList({kTokenRequest}));
    SignIn(QStringLiteral("demo@example.com"), QStringLiteral("DEMO-1234"));
    EXPECT_EQ(Ask(QStringLiteral("GETREGISTEREDPRODUCTS")), kDemoProducts);
    EXPECT_EQ(Requests(), QStringList({kTokenRequest, kProductsRequest}));
  }
}

TEST_F(DashboardAccountTest, WrongOrMissingCredentialsGiveTheEmptyListUntilTheyAreRight) {
  struct Case {
    QString email, code;
    QStringList requests;
  };
  // An empty e-mail or an empty code makes no request at all; a wrong code or an unknown e-mail
  // stops after the refused token request.
  const Case cases[] = {
      {"", "", {}},
      {"demo@example.com", "", {}},
      {"demo@example.com", "DEMO-9999", {kTokenRequest}},
      {"nobody@example.com", "DEMO-1234", {kTokenRequest}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.email.toStdString() + " " + c.code.toStdString());
    SignIn(c.email, c.code);
    EXPECT_EQ(Ask(QStringLiteral("GETREGISTEREDPRODUCTS")), kEmpty);
    EXPECT_EQ(Requests(), c.requests);
  }
  // After the failures the right credentials still fetch, so no failure is remembered against
  // them.
  SignIn(QStringLiteral("demo@example.com"), QStringLiteral("DEMO-1234"));
  EXPECT_EQ(Ask(QStringLiteral("GETREGISTEREDPRODUCTS")), kDemoProducts);
  EXPECT_EQ(Requests(), QStringList({kTokenRequest, kProductsRequest}));
}

TEST_F(DashboardAccountTest, CredentialsWithFormCharactersReachTheVendorUnchanged) {
  // The scene's second account; the full answer shows the vendor matched this e-mail and code
  // exactly.
  SignIn(QStringLiteral("a+b@example.com"), QStringLiteral("x&y=z \u00a3\u20ac"));
  EXPECT_EQ(Ask(QStringLiteral("GETREGISTEREDPRODUCTS")),
            "{\"Products\": [{\"Name\": \"ORV ZYN Core\", \"Version\": \"3.2.0\", \"ID\": \"orv.zyn.core\", "
            "\"ORVID\": \"1101\"}]}");
}

TEST_F(DashboardAccountTest, ARefusedProductsAnswerIsTriedOnceMoreWithAFreshToken) {
  // The knob makes the products route refuse with 401 once; the client takes a new token and asks
  // again, giving four requests and the full list.
  Scene({{"knobs", {{"/orv/api/setup/user/products", {{"status", 401}, {"times", 1}}}}}});
  SignIn(QStringLiteral("demo@example.com"), QStringLiteral("DEMO-1234"));
  EXPECT_EQ(Ask(QStringLiteral("GETREGISTEREDPRODUCTS")), kDemoProducts);
  EXPECT_EQ(Requests(), QStringList({kTokenRequest, kProductsRequest, kTokenRequest, kProductsRequest}));
}

// Tokens that are expired on arrival: every products answer is refused.
TEST_F(DashboardAccountTest, GivesUpAfterOneFurtherAttemptAndAsksAgainNextTime) {
  // A lifetime of 0 ms makes each token expire as soon as it is issued.
  Scene({{"tokenLifetimeMs", 0}});
  SignIn(QStringLiteral("demo@example.com"), QStringLiteral("DEMO-1234"));
  const QStringList twice{kTokenRequest, kProductsRequest, kTokenRequest, kProductsRequest};
  EXPECT_EQ(Ask(QStringLiteral("GETREGISTEREDPRODUCTS")), kEmpty);
  EXPECT_EQ(Requests(), twice);
  // The next query runs the same two rounds again, so the failure is not kept as an answer.
  EXPECT_EQ(Ask(QStringLiteral("GETREGISTEREDPRODUCTS")), kEmpty);
  EXPECT_EQ(Requests(), twice);

  // Rewriting the scene without the lifetime setting lets the same dashboard fetch the list.
  Scene();
  EXPECT_EQ(Ask(QStringLiteral("GETREGISTEREDPRODUCTS")), kDemoProducts);
}

TEST_F(DashboardAccountTest, AnUnreachableApiHostGivesTheEmptyListAndNoError) {
  // With the server stopped nothing listens on the port, so the client's connection fails.
  server_.stop();
  SignIn(QStringLiteral("demo@example.com"), QStringLiteral("DEMO-1234"));
  EXPECT_EQ(Ask(QStringLiteral("GETREGISTEREDPRODUCTS")), kEmpty);
  EXPECT_EQ(Read(), QStringLiteral("{\"action not found\"}")) << "the query was answered";
}

// The products address hangs up without an answer, which the client raises
// as an address it cannot open.
TEST_F(DashboardAccountTest, AProductsAddressThatCannotBeOpenedGivesTheEmptyListAndNoError) {
  // A scripted host: tokens are granted, and every other request is hung up on.
  RawHttpServer api([](const std::string& request) {
    if (request.rfind("POST /orv/auth/oauth/token ", 0) == 0)
      return RawHttpServer::Reply(RawHttpServer::Response(200, "OK", R"({"access_token": "t"})"));
    return RawHttpServer::HangUp();
  });
  apiURL_ = QString::fromStdString(api.URL());
  // Started again so the dashboard uses the scripted host's address.
  StartDashboard();
  SignIn(QStringLiteral("demo@example.com"), QStringLiteral("DEMO-1234"));
  // A request that dies on a kept-alive connection is sent once more on a
  // fresh one by the engine, so only the token requests count attempts.
  const auto tokenRequests = [&] {
    const auto requests = api.Requests();
    return std::count_if(requests.begin(), requests.end(),
                         [](const std::string& r) { return r.rfind("POST /orv/auth/oauth/token ", 0) == 0; });
  };
  EXPECT_EQ(Ask(QStringLiteral("GETREGISTEREDPRODUCTS")), kEmpty);
  EXPECT_EQ(Read(), QStringLiteral("{\"action not found\"}"));
  EXPECT_EQ(tokenRequests(), 2) << "one further attempt";
  EXPECT_EQ(Ask(QStringLiteral("GETREGISTEREDPRODUCTS")), kEmpty);
  EXPECT_EQ(tokenRequests(), 4) << "the next query starts over";
}

// A products answer cut off after a whole JSON text: status 200, but the
// connection drops before the announced length. It is not taken for the
// account's products, and the next query asks again.
TEST_F(DashboardAccountTest, ACutOffProductsAnswerIsNotRemembered) {
  // Atomic because the scripted host's handler runs on its own thread while the test flips it.
  std::atomic<bool> recovered{false};
  RawHttpServer api([&](const std::string& request) {
    if (request.rfind("POST /orv/auth/oauth/token ", 0) == 0)
      return RawHttpServer::Reply(RawHttpServer::Response(200, "OK", R"({"access_token": "t"})"));
    // Announces 400 bytes but sends only a short, complete JSON text before hanging up, so the
    // body parses yet falls short of its length.
    if (!recovered) return RawHttpServer::HangUp("HTTP/1.1 200 OK\r\nContent-Length: 400\r\n\r\n{\"value\": []}");
    // Once recovered, the same route answers in full with the vendor's field names, which reach
    // the page as Name, Version, ID and ORVID.
    return RawHttpServer::Reply(
        RawHttpServer::Response(200, "OK",
                                R"({"value": [{"name": "ORV Ledger", "id": "orv.ledger", "orv_id": "1202",)"
                                R"( "latest_version": {"version": "5.0.4"}}]})"));
  });
  apiURL_ = QString::fromStdString(api.URL());
  StartDashboard();
  SignIn(QStringLiteral("demo@example.com"), QStringLiteral("DEMO-1234"));
  EXPECT_EQ(Ask(QStringLiteral("GETREGISTEREDPRODUCTS")), kEmpty);
  recovered = true;
  // This query reaches the host again and gets the full answer, showing the cut-off body was not
  // kept.
  EXPECT_EQ(Ask(QStringLiteral("GETREGISTEREDPRODUCTS")),
            "{\"Products\": [{\"Name\": \"ORV Ledger\", \"Version\": \"5.0.4\", \"ID\": \"orv.ledger\", "
            "\"ORVID\": \"1202\"}]}");
}

}  // namespace
}  // namespace orv
