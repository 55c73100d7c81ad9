// The vendor API client against a scripted API host on loopback.
#include "lib/http/cloud_kitwright.h"
#include "lib/http/cloud_base_curl.h"
#include "support/fake_ports.h"
#include "support/qt_printers.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace orv {
namespace {

using TResult = TORVZYNDashCloudBaseRequestResult;

// What the API host was asked.
struct Received {
  std::string method, path, body, contentType, authorization;
  std::string clientId, clientSecret, grantType;  // the form, as the server decodes it
};

struct TokenEvent {
  QString token;
  int status;  // -1: no request was made
};

struct ProductRow {
  QString name, version, id, orvId;
  bool operator==(const ProductRow&) const = default;
};

class KitwrightClientTest : public ::testing::Test {
protected:
  void SetUp() override {
    RegisterCurlCloudBaseService();
    server_ = MakeServer();
    ASSERT_TRUE(server_->is_valid());
    server_->Post("/orv/auth/oauth/token", [this](const httplib::Request& req, httplib::Response& res) {
      Record(req, res, tokenStatus_, tokenBody_);
    });
    server_->Get("/orv/api/setup/user/products", [this](const httplib::Request& req, httplib::Response& res) {
      Record(req, res, productsStatus_, productsBody_);
    });
    port_ = server_->bind_to_any_port("127.0.0.1");
    serving_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() ends only a server that has begun to listen.
    while (!server_->is_running()) std::this_thread::yield();
    client_ = MakeClient(QStringLiteral("%1://127.0.0.1:%2").arg(Scheme()).arg(port_));
  }
  void TearDown() override {
    client_.reset();
    if (serving_.joinable()) {
      server_->stop();
      serving_.join();
    }
    UnregisterCurlCloudBaseService();
  }

  virtual std::unique_ptr<httplib::Server> MakeServer() const { return std::make_unique<httplib::Server>(); }
  virtual QString Scheme() const { return QStringLiteral("http"); }

  std::unique_ptr<TORVZYNCloudKitwright> MakeClient(const QString& baseURL) {
    auto client = std::make_unique<TORVZYNCloudKitwright>(ui_, baseURL);
    client->OnGetToken = [this](TORVZYNCloudKitwright& sender, const QString& token, TResult* result) {
      tokens_.push_back({token, result ? result->FResponseCode : -1});
      if (fetchProducts_ && !token.isEmpty()) sender.GetProducts();
    };
    client->OnGetProducts = [this](TORVZYNCloudKitwright&, const TORVKitwrightProductList& products, TResult* result) {
      productEvents_.push_back(result ? result->FResponseCode : -1);
      rows_.clear();
      for (const auto& p : products)
        rows_.push_back({p->ProductName(), p->ProductVersion(), p->ProductID(), p->ProductORVID()});
    };
    client->OnRequestLog = [this](auto&, TResult&, const QString& message) { logLines_ << message; };
    return client;
  }

  void Record(const httplib::Request& req, httplib::Response& res, int status, const std::string& body) {
    std::lock_guard lock(mutex_);
    received_.push_back({req.method, req.path, req.body, req.get_header_value("Content-Type"),
                         req.get_header_value("Authorization"), req.get_param_value("client_id"),
                         req.get_param_value("client_secret"), req.get_param_value("grant_type")});
    res.status = status;
    res.set_content(body, "application/json");
  }
  std::vector<Received> ReceivedRequests() {
    std::lock_guard lock(mutex_);
    return received_;
  }

  std::unique_ptr<httplib::Server> server_;
  int port_ = 0;
  std::thread serving_;
  std::mutex mutex_;
  std::vector<Received> received_;
  int tokenStatus_ = 200;
  std::string tokenBody_ = R"({"token_type": "bearer", "access_token": "T0K", "expires_in": 3600})";
  int productsStatus_ = 200;
  std::string productsBody_ = R"({"value": []})";

  test::ManualUiThread ui_;
  std::unique_ptr<TORVZYNCloudKitwright> client_;
  bool fetchProducts_ = false;
  std::vector<TokenEvent> tokens_;
  std::vector<int> productEvents_;
  std::vector<ProductRow> rows_;
  QStringList logLines_;

  // The credentials go as a form, and the token they bring fetches the
  // products.
  void CheckCredentialsAndToken() {
    const QString email = QStringLiteral("a+b&c=d \u00a3\u20ac");
    const QString code = QStringLiteral("x&y=z+1 %");
    fetchProducts_ = true;
    client_->GetToken(email, code);

    EXPECT_EQ(client_->Token(), "T0K");
    ASSERT_EQ(tokens_.size(), 1u);
    EXPECT_EQ(tokens_[0].token, "T0K");
    EXPECT_EQ(tokens_[0].status, 200);
    const auto requests = ReceivedRequests();
    ASSERT_EQ(requests.size(), 2u) << "one token request, then exactly one products request";
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/orv/auth/oauth/token");
    EXPECT_EQ(requests[0].contentType, "application/x-www-form-urlencoded");
    EXPECT_EQ(
        requests[0].body,
        "client_id=a%2Bb%26c%3Dd%20%C2%A3%E2%82%AC&client_secret=x%26y%3Dz%2B1%20%25&grant_type=client_credentials");
    EXPECT_EQ(requests[0].clientId, email.toStdString());
    EXPECT_EQ(requests[0].clientSecret, code.toStdString());
    EXPECT_EQ(requests[0].grantType, "client_credentials");
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[1].path, "/orv/api/setup/user/products");
    EXPECT_EQ(requests[1].authorization, "Bearer T0K");
    EXPECT_EQ(productEvents_, std::vector<int>{200});
  }
};

TEST_F(KitwrightClientTest, SendsTheCredentialsAsAFormAndFetchesTheProductsWithTheToken) { CheckCredentialsAndToken(); }

// The vendor's API is reached over TLS; the test's host has a certificate
// of its own, which the test trusts as a company would its inspecting
// proxy's.
class KitwrightClientOverTlsTest : public KitwrightClientTest {
protected:
  void SetUp() override {
    qputenv("CURL_CA_BUNDLE", ORV_TEST_TLS_DIR "/self_signed.crt");
    KitwrightClientTest::SetUp();
  }
  void TearDown() override {
    KitwrightClientTest::TearDown();
    qunsetenv("CURL_CA_BUNDLE");
  }
  std::unique_ptr<httplib::Server> MakeServer() const override {
    return std::make_unique<httplib::SSLServer>(ORV_TEST_TLS_DIR "/self_signed.crt",
                                                ORV_TEST_TLS_DIR "/self_signed.key");
  }
  QString Scheme() const override { return QStringLiteral("https"); }
};

TEST_F(KitwrightClientOverTlsTest, SendsTheCredentialsAsAFormAndFetchesTheProductsWithTheToken) {
  CheckCredentialsAndToken();
}

TEST_F(KitwrightClientTest, ReadsTheProductsOfTheAnswerInOrder) {
  struct Case {
    std::string body;
    std::vector<ProductRow> rows;
  };
  const Case cases[] = {
      {R"({"value": [{"name": "Old", "id": "orv.old", "orv_id": 7},
                     {"name": "New", "id": "orv.new", "orv_id": "n-1", "latest_version": {"version": "2.0.1"}}]})",
       {{"Old", "", "orv.old", "7"}, {"New", "2.0.1", "orv.new", "n-1"}}},
      {R"({"value": [{"name": "Null", "id": null, "latest_version": null}], "count": 1})", {{"Null", "", "", ""}}},
      {R"({"value": []})", {}},
      {R"({"value": {"name": "not a list"}})", {}},
      {R"({"value": [{"name": "cut)", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    productsBody_ = c.body;
    rows_ = {{"stale", "", "", ""}};
    productEvents_.clear();
    client_->GetProducts();
    EXPECT_EQ(productEvents_, std::vector<int>{200}) << "the event comes whatever the answer";
    EXPECT_EQ(rows_, c.rows);
    EXPECT_EQ(client_->Products().Count(), c.rows.size());
  }
}

TEST_F(KitwrightClientTest, AsksForATokenOnlyWhenItHoldsNoneForTheseCredentials) {
  client_->GetToken("a@example.com", "1");
  client_->GetToken("a@example.com", "1");
  ASSERT_EQ(ReceivedRequests().size(), 1u);
  ASSERT_EQ(tokens_.size(), 2u);
  EXPECT_EQ(tokens_[1].token, "T0K");
  EXPECT_EQ(tokens_[1].status, -1) << "the held token comes without a request";

  client_->GetToken("a@example.com", "2");
  client_->GetToken("A@example.com", "2");
  EXPECT_EQ(ReceivedRequests().size(), 3u) << "other credentials ask anew";

  client_->ClearToken();
  client_->GetToken("A@example.com", "2");
  EXPECT_EQ(ReceivedRequests().size(), 4u) << "a dropped token is asked for again";
}

QStringList capturedApiLog;

// The held token is what the last answer brought: a failed answer, one
// without a token, or a token that would break the header it goes into
// leaves none (an earlier one belongs to other credentials). Only a good
// token fetches the products.
TEST_F(KitwrightClientTest, HoldsATokenOnlyFromAGoodAnswerAndRefusesControlCharacters) {
  struct Case {
    int status;
    std::string body;
    QString token;
  };
  const Case cases[] = {
      {200, R"({"access_token": "T0K"})", "T0K"},
      {503, "<html>busy</html>", ""},
      {401, R"({"error": "invalid_client"})", ""},
      {200, R"({"token_type": "bearer"})", ""},
      {200, R"({"access_token": "abc\r\nX-Injected: 1"})", ""},
      {200, R"({"access_token": "abc\r\n\r\nGET /x HTTP/1.1"})", ""},
      {200, R"({"access_token": "abc\nX-Injected: 1"})", ""},
      {200, R"({"access_token": "abc\tdef"})", ""},
      {200, R"({"access_token": "abc\u0000def"})", ""},
      {200, R"({"access_token": "abc\u0085def"})", ""},
  };
  capturedApiLog.clear();
  const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& text) {
        if (QLatin1String(context.category) == QLatin1String("orv.api")) capturedApiLog << text;
      });
  fetchProducts_ = true;
  int code = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    tokenStatus_ = c.status;
    tokenBody_ = c.body;
    client_->GetToken("a@example.com", QString::number(++code));
    EXPECT_EQ(client_->Token(), c.token);
    EXPECT_EQ(tokens_.back().token, c.token);
  }
  qInstallMessageHandler(previous);
  std::vector<std::string> authorizations;
  for (const Received& r : ReceivedRequests())
    if (r.method == "GET") authorizations.push_back(r.authorization);
  EXPECT_EQ(authorizations, std::vector<std::string>{"Bearer T0K"});
  EXPECT_EQ(capturedApiLog.filter("Refused the token of request [GET KITWRIGHT TOKEN]").size(), 6);
  for (const QString& line : capturedApiLog) EXPECT_FALSE(line.contains("abc")) << line.toStdString();
}

TEST_F(KitwrightClientTest, DoesNothingWithoutAnEmailOrACode) {
  client_->GetToken("", "1");
  client_->GetToken("a@example.com", "");
  EXPECT_TRUE(ReceivedRequests().empty());
  EXPECT_TRUE(tokens_.empty());
}

// Any request made would raise the client's event, answered or not.
TEST_F(KitwrightClientTest, SendsCredentialsOnlyOverTLSOrToThisMachine) {
  struct Case {
    QString baseURL;
    bool sent;
  };
  const Case cases[] = {
      {"http://orv-api.invalid", false},
      {"http://127.0.0.1.orv-api.invalid", false},
      {"http://127.0.0.256", false},
      {"http://user:pass@10.0.0.1", false},
      {"ftp://127.0.0.1", false},
      {QStringLiteral("http://127.0.0.1:%1").arg(port_), true},
      {QStringLiteral("http://localhost:%1/").arg(port_), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.baseURL.toStdString());
    const std::size_t before = ReceivedRequests().size();
    tokens_.clear();
    productEvents_.clear();
    auto client = MakeClient(c.baseURL);
    client->GetToken("a@example.com", "secret");
    client->GetProducts();
    EXPECT_EQ(tokens_.size() + productEvents_.size(), c.sent ? 2u : 0u);
    EXPECT_EQ(ReceivedRequests().size() - before, c.sent ? 2u : 0u);
  }
}

TEST_F(KitwrightClientTest, KeepsTheCodeAndTheTokenOutOfLogLines) {
  fetchProducts_ = true;
  client_->GetToken("a@example.com", "C0DE-9");
  ASSERT_EQ(ReceivedRequests().size(), 2u);
  EXPECT_TRUE(logLines_.contains(
      QStringLiteral("Result from request [GET KITWRIGHT TOKEN] is withheld (%1 characters)").arg(tokenBody_.size())));
  EXPECT_TRUE(logLines_.contains("Result from request [GET KITWRIGHT PRODUCTS] is {\"value\": []}"));
  for (const QString& line : logLines_) {
    EXPECT_FALSE(line.contains("C0DE-9")) << line.toStdString();
    EXPECT_FALSE(line.contains("T0K")) << line.toStdString();
  }
}

TEST_F(KitwrightClientTest, AProductsRequestThatCannotBeOpenedFailsAfterItsEvent) {
  server_->stop();
  serving_.join();
  try {
    client_->GetProducts();
    FAIL() << "no error";
  } catch (const EORVZYNDashCloudBaseException& e) {
    EXPECT_EQ(e.message(),
              QStringLiteral("Cannot open URL http://127.0.0.1:%1/orv/api/setup/user/products").arg(port_));
  }
  EXPECT_EQ(productEvents_, std::vector<int>{0});
}

}  // namespace
}  // namespace orv
