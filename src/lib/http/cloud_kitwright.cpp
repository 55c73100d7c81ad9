/*
 * A client of one account API, built on the HTTP component: it trades an account's email and code
 * for a bearer token, then fetches the account's products with that token. Both requests run
 * synchronously, and each reports through its own callback, OnGetToken or OnGetProducts, with the
 * request's result, or with no result when a held token is reused. The credentials, token and
 * products are cached together; ClearToken drops them all, and HoldsProductsFor tells whether the
 * held products belong to given credentials. Credentials go only to an HTTPS address or a plain
 * HTTP loopback one. GetProducts sends whatever token is held, so GetToken comes first.
 */
#include "lib/http/cloud_kitwright.h"

#include "lib/utils.h"

#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

namespace orv {

const QString TORVZYNCloudKitwright::TokenPath = QStringLiteral("/orv/auth/oauth/token");
const QString TORVZYNCloudKitwright::ProductsPath = QStringLiteral("/orv/api/setup/user/products");

namespace {

// localhost, ::1 or an address of 127.0.0.0/8 written out in full.
bool isLoopbackHost(const QString& AHost) {
  if (AHost.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || AHost == QLatin1String("::1")) return true;
  static const QRegularExpression ipv4(QStringLiteral("^127\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})$"));
  const QRegularExpressionMatch match = ipv4.match(AHost);
  if (!match.hasMatch()) return false;
  // Each part may have up to three digits, so a value such as 300 has to be refused here.
  for (int part = 1; part <= 3; ++part)
    if (match.captured(part).toInt() > 255) return false;
  return true;
}

// What is sent as a header value later: a control character in it would
// end the header line (CR, LF) or be refused when sent.
bool isUsableToken(const QString& AToken) {
  return std::none_of(AToken.begin(), AToken.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

}  // namespace

TORVZYNCloudKitwright::TORVZYNCloudKitwright(UiThread& AUiThread, const QString& ABaseURL)
    : TORVZYNDashCloudBase(AUiThread), FBaseURL(ABaseURL) {
  const QUrl url(ABaseURL);
  FHost = url.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePort | QUrl::RemovePath | QUrl::RemoveQuery |
                       QUrl::RemoveFragment)
              .toString();
  // 0 when the base URL names no port.
  FPort = url.port(0);
}

QString TORVZYNCloudKitwright::TokenRequestBody(const QString& AEmail, const QString& ACode) {
  return QStringLiteral("client_id=") + TORVZYNDashUtils::URLEncode(AEmail) + QStringLiteral("&client_secret=") +
         TORVZYNDashUtils::URLEncode(ACode) + QStringLiteral("&grant_type=client_credentials");
}

bool TORVZYNCloudKitwright::MaySendSecrets() const {
  const QUrl url(FBaseURL);
  // Plain HTTP is allowed only to this machine, so the code never crosses the network unencrypted.
  if (url.scheme() == QLatin1String("https") && !url.host().isEmpty()) return true;
  if (url.scheme() == QLatin1String("http") && isLoopbackHost(url.host())) return true;
  TORVZYNDashUtils::Log(QStringLiteral("Refused to send the account's credentials to %1: not a TLS address")
                            .arg(url.toDisplayString(QUrl::RemoveUserInfo)));
  return false;
}

void TORVZYNCloudKitwright::PrepareRequest(const QString& AName, const QString& APath,
                                           TORVZYNDashCloudBaseRequestMethod AMethod) {
  TORVZYNDashCloudBaseRequest& request = Request();
  // Drops the headers and data of the previous request, which Request() keeps between calls.
  request.Clear();
  request.FName = AName;
  request.FHost = FHost;
  request.FPort = FPort;
  request.FPath = APath;
  request.FMethod = AMethod;
}

void TORVZYNCloudKitwright::GetToken(const QString& AEmail, const QString& ACode) {
  // With empty credentials nothing is sent and no callback runs.
  if (AEmail.isEmpty() || ACode.isEmpty()) return;
  if (AEmail == FEmail && ACode == FCode && !FToken.isEmpty()) {
    // A null result tells the callback that no request was made.
    if (OnGetToken) OnGetToken(*this, FToken, nullptr);
    return;
  }
  // A refused address leaves the earlier token and credentials in place, and no callback runs.
  if (!MaySendSecrets()) return;
  // Clearing first means a failed request leaves no token or products from older credentials. The
  // new credentials are stored before the answer, but with an empty token the next call still
  // sends a request.
  ClearToken();
  FEmail = AEmail;
  FCode = ACode;
  PrepareRequest(QStringLiteral("GET KITWRIGHT TOKEN"), TokenPath, rmPOST);
  // A form as OAuth 2.0 wants it, so that "+" or "&" in the credentials
  // reach the server as they are.
  Request().AddHeader(QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded"));
  Request().FPostData = TokenRequestBody(AEmail, ACode);
  Request().FConfidential = true;
  // ParseToken has run before this returns; an engine error is raised after it.
  ExecuteRequest([this](TORVZYNDashCloudBaseRequestResult& R) { ParseToken(R); }, nullptr, false);
}

void TORVZYNCloudKitwright::ParseToken(TORVZYNDashCloudBaseRequestResult& ARequestResult) {
  if (ARequestResult.FSuccess) {
    if (const auto answer = TORVZYNDashUtils::ParseJSON(ARequestResult.FResultString))
      FToken = TORVZYNDashUtils::GetJSONProp(&*answer, QStringLiteral("access_token"));
  }
  // An empty token passes this check.
  if (!isUsableToken(FToken)) {
    FToken.clear();
    qCWarning(lcOrvApi).noquote()
        << QStringLiteral("Refused the token of request [%1]: it holds a control character").arg(ARequestResult.FName);
  }
  // Runs on failure too, with an empty token.
  if (OnGetToken) OnGetToken(*this, FToken, &ARequestResult);
}

bool TORVZYNCloudKitwright::HoldsProductsFor(const QString& AEmail, const QString& ACode) const {
  // Products count only if they were fetched while the current credentials and their token were
  // held.
  return FProductsFetched && !FToken.isEmpty() && AEmail == FEmail && ACode == FCode;
}

void TORVZYNCloudKitwright::ClearToken() {
  FToken.clear();
  FEmail.clear();
  FCode.clear();
  FProducts.Clear();
  FProductsFetched = false;
}

void TORVZYNCloudKitwright::GetProducts() {
  if (!MaySendSecrets()) return;
  PrepareRequest(QStringLiteral("GET KITWRIGHT PRODUCTS"), ProductsPath, rmGET);
  Request().AddHeader(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + FToken);
  ExecuteRequest([this](TORVZYNDashCloudBaseRequestResult& R) { ParseProducts(R); }, nullptr, false);
}

void TORVZYNCloudKitwright::ParseProducts(TORVZYNDashCloudBaseRequestResult& ARequestResult) {
  // Cleared first, so a failed request reports an empty list.
  FProducts.Clear();
  const auto answer =
      ARequestResult.FSuccess ? TORVZYNDashUtils::ParseJSON(ARequestResult.FResultString) : std::nullopt;
  // True for any parsed answer, even one with no products. A failed request or an unparsable body
  // leaves it false.
  FProductsFetched = answer.has_value();
  if (answer) {
    // A "value" that is not an array reads as no products.
    const nlohmann::ordered_json* products = TORVZYNDashUtils::GetJSONValue(&*answer, QStringLiteral("value"));
    for (int i = 0; i < TORVZYNDashUtils::GetJSONArraySize(products); ++i) {
      const nlohmann::ordered_json* product = TORVZYNDashUtils::GetJSONArrayItem(products, i);
      const nlohmann::ordered_json* latest = TORVZYNDashUtils::GetJSONValue(product, QStringLiteral("latest_version"));
      FProducts.Add(
          std::make_unique<TORVKitwrightProduct>(TORVZYNDashUtils::GetJSONProp(product, QStringLiteral("name")),
                                                 TORVZYNDashUtils::GetJSONProp(latest, QStringLiteral("version")),
                                                 TORVZYNDashUtils::GetJSONProp(product, QStringLiteral("id")),
                                                 TORVZYNDashUtils::GetJSONProp(product, QStringLiteral("orv_id"))));
    }
  }
  if (OnGetProducts) OnGetProducts(*this, FProducts, &ARequestResult);
}

}  // namespace orv
