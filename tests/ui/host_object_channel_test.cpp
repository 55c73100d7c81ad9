/*
 * Exercises HostObjectChannel, which takes a page's URL and a JSON request, answers only the one
 * allowed origin, and sends get, set and probe operations to an IHostObject registered by name.
 * Its replies are JSON objects holding "ok" and then "value", "error" or "ahead". Before each test
 * the fixture allows one origin and registers a Bridge as "DashboardBridge". Helpers build
 * requests the way the proxy script writes them and parse the replies with nlohmann::json. Cases
 * cover exact text round trips (lone surrogates included), failure messages, origin matching, size
 * limits, and reads answered ahead whose effect applies only when a later call carries a "taken"
 * notice.
 */
#include "ui/browser/host_object_channel.h"

#include "platform/exception.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace orv {
namespace {

// getProperty adds an "echo:" prefix, so a reply value can be told apart from the stored request
// text.
class Bridge : public IHostObject {
public:
  QString stored;
  QStringList propertyNames() const override { return {QStringLiteral("ObjectMessage")}; }
  QString getProperty(const QString&) override { return QStringLiteral("echo:") + stored; }
  void setProperty(const QString&, const QString& value) override {
    // The setter throws an Exception for "fail" and a std::runtime_error for "std", so the error
    // text of both exception kinds can be checked. This message holds quotes and a closing script
    // tag, so the reply writer must escape it to keep the reply valid JSON.
    if (value == QLatin1String("fail")) throw Exception(QStringLiteral("bad \"message\" </script>"));
    if (value == QLatin1String("std")) throw std::runtime_error("plain failure");
    stored = value;
  }
};

using Json = nlohmann::json;

// The reply, parsed; the request as the proxy script would write it.
Json Call(HostObjectChannel& channel, const char* origin, const Json& request) {
  // The request goes through dump(), so it arrives as well-formed JSON. If the reply is not valid
  // JSON, Json::parse throws and the test fails, which makes every call here also a check on the
  // reply's syntax.
  const QString reply = channel.Handle(QUrl(QString::fromLatin1(origin)), QString::fromStdString(request.dump()));
  return Json::parse(reply.toStdString());
}

// The property defaults to ObjectMessage; passing any other name leads to the unknown-property
// failure.
Json Set(const QString& value, const QString& property = QStringLiteral("ObjectMessage")) {
  return {{"op", "set"},
          {"object", "DashboardBridge"},
          {"property", property.toStdString()},
          {"value", value.toStdString()}};
}

// A missing member reads as an empty text, so a reply without "value" or "error" compares as empty
// instead of throwing.
QString Text(const Json& reply, const char* name) { return QString::fromStdString(reply.value(name, std::string())); }

const Json kGet{{"op", "get"}, {"object", "DashboardBridge"}, {"property", "ObjectMessage"}};

class HostObjectChannelTest : public ::testing::Test {
protected:
  void SetUp() override {
    channel.SetAllowedOrigin(QStringLiteral("https://www.x.test/site/dashboard"));
    channel.Add(QStringLiteral("DashboardBridge"), bridge);
  }
  HostObjectChannel channel;
  // Held by shared_ptr so the test can still read stored while the channel also holds the object.
  std::shared_ptr<Bridge> bridge = std::make_shared<Bridge>();
};

TEST_F(HostObjectChannelTest, SetThenGetRunsTheNativeProperty) {
  // Percent escapes, quotes, a backslash, é and U+2028 must all reach the setter unchanged.
  const QString text = QStringLiteral("jsevent://%7B%22a%22%7D \"quoted\" \\ \u00e9\u2028");
  EXPECT_TRUE(Call(channel, "https://www.x.test", Set(text)).value("ok", false));
  EXPECT_EQ(bridge->stored, text);
  const Json reply = Call(channel, "https://www.x.test:443", kGet);
  EXPECT_TRUE(reply.value("ok", false));
  EXPECT_EQ(Text(reply, "value"), QStringLiteral("echo:") + text);
}

TEST_F(HostObjectChannelTest, FailuresComeBackAsMessages) {
  struct Case {
    Json request;
    QString message;
  };
  // Each case fails at a different step: the object's own Exception, a standard exception, an
  // unknown property, an unknown object, and the unknown operation "call". The error text is the
  // exception message, word for word.
  const Case cases[] = {
      {Set(QStringLiteral("fail")), QStringLiteral("bad \"message\" </script>")},
      {Set(QStringLiteral("std")), QStringLiteral("plain failure")},
      {Set(QStringLiteral("x"), QStringLiteral("Missing")),
       QStringLiteral("Unknown property of host object DashboardBridge: Missing")},
      {{{"op", "get"}, {"object", "Other"}, {"property", "ObjectMessage"}},
       QStringLiteral("Unknown host object: Other")},
      {{{"op", "call"}, {"object", "DashboardBridge"}, {"property", "ObjectMessage"}},
       QStringLiteral("Unknown host object operation")},
  };
  for (const Case& c : cases) {
    const Json reply = Call(channel, "https://www.x.test", c.request);
    EXPECT_FALSE(reply.value("ok", false));
    EXPECT_EQ(Text(reply, "error"), c.message);
  }
  // No case gets as far as a successful store, so the setter's value stays empty.
  EXPECT_TRUE(bridge->stored.isEmpty());
}

TEST_F(HostObjectChannelTest, OnlyTheAllowedOriginIsAnswered) {
  // Each origin differs from the allowed one in a single part: the scheme, the port, the host, a
  // look-alike host suffix, an opaque scheme, or nothing at all. Even probe, which names no
  // object, is refused for each of them.
  for (const char* origin : {"http://www.x.test", "https://www.x.test:8443", "https://evil.test",
                             "https://www.x.test.evil.test", "data:text/html,x", "about:blank", ""}) {
    EXPECT_FALSE(Call(channel, origin, {{"op", "probe"}}).value("ok", false)) << origin;
    EXPECT_FALSE(Call(channel, origin, Set(QStringLiteral("x"))).value("ok", false)) << origin;
  }
  EXPECT_TRUE(bridge->stored.isEmpty());
  // Probe needs no registered object, so it succeeds as soon as the origin matches.
  EXPECT_TRUE(Call(channel, "https://www.x.test", {{"op", "probe"}}).value("ok", false));

  HostObjectChannel unconfigured;  // no origin set: nobody
  unconfigured.Add(QStringLiteral("DashboardBridge"), bridge);
  EXPECT_FALSE(Call(unconfigured, "https://www.x.test", kGet).value("ok", false));
}

// Replies are written by hand: every text must come back exactly, whatever
// it holds.
TEST_F(HostObjectChannelTest, RepliesCarryAnyTextExactly) {
  const QString texts[] = {
      QString(),
      QStringLiteral("\"}, {\"ok\":false"),
      QStringLiteral("back\\slash \\u0041 \\"),
      QStringLiteral("controls \x01\x1f\b\f\n\r\t end"),
      QStringLiteral("</script><!-- \u2028\u2029 \u00e9 \U0001F600"),
  };
  for (const QString& text : texts) {
    // ASSERT ends the loop at the first failed set, because the get that follows would otherwise
    // compare against a value left over from earlier.
    ASSERT_TRUE(Call(channel, "https://www.x.test", Set(text)).value("ok", false)) << text.toStdString();
    EXPECT_EQ(Text(Call(channel, "https://www.x.test", kGet), "value"), QStringLiteral("echo:") + text);
    // ... and the same inside a failure message.
    const Json unknown = Call(channel, "https://www.x.test",
                              {{"op", "get"}, {"object", "DashboardBridge"}, {"property", text.toStdString()}});
    // Here the same text is the property name, so it must come back whole inside the
    // unknown-property error.
    EXPECT_EQ(Text(unknown, "error"), QStringLiteral("Unknown property of host object DashboardBridge: ") + text);
  }
}

// JSON.stringify in the page writes controls and lone surrogates as \u
// escapes and leaves other text as it is; the setter gets every code unit
// back, lone surrogates included.
TEST_F(HostObjectChannelTest, EscapedValuesArriveAsTheyWereInThePage) {
  struct Case {
    const char* json;  // the value in the request
    QString value;
  };
  // The raw JSON holds a lone high surrogate and a lone low one, a reversed pair, two highs in a
  // row, a valid pair written in both hex cases that joins into one character, NUL, NULs around a
  // lone surrogate, and an escaped backslash before a literal "ud800" as against a real escape.
  // The last case mixes escapes with raw UTF-8 bytes.
  const Case cases[] = {
      {R"("\ud800")", QStringLiteral("\xD800")},
      {R"("a\udc00b")", QStringLiteral("a") + QChar(0xDC00) + u'b'},
      {R"("\udfff\udbff")", QStringLiteral("\xDFFF\xDBFF")},
      {R"("\ud83d\ud83d x")", QStringLiteral("\xD83D\xD83D x")},
      {R"("\uD83D\uDE00 \ud83d\ude00")", QStringLiteral("\U0001F600 \U0001F600")},
      {R"("\u0000")", QString(QChar(0))},
      {R"("\u0000\ud800\u0000\u0800")", QStringLiteral("\0\xD800\0\u0800")},
      {R"("\\ud800 \\\ud800")", QStringLiteral("\\ud800 \\\xD800")},
      {R"("\u0001\u001f\b\t \u00e9 )"
       "\xc3\xa9 \xe2\x80\xa8\"",
       QStringLiteral("\x01\x1f\b\t \u00e9 \u00e9 \u2028")},
  };
  for (const Case& c : cases) {
    // The request is put together as raw text, so each escape in c.json reaches Handle exactly as
    // written.
    const QString request =
        QStringLiteral(R"({"op":"set","object":"DashboardBridge","property":"ObjectMessage","value":)") +
        QString::fromUtf8(c.json) + u'}';
    // The reply must be exactly {"ok":true}, with no extra members.
    EXPECT_EQ(channel.Handle(QUrl(QStringLiteral("https://www.x.test")), request), QStringLiteral(R"({"ok":true})"))
        << c.json;
    EXPECT_EQ(bridge->stored, c.value) << c.json;
  }
  // A lone surrogate in a name comes back in the failure message.
  EXPECT_EQ(channel.Handle(QUrl(QStringLiteral("https://www.x.test")),
                           QStringLiteral(R"({"op":"get","object":"DashboardBridge","property":"x\udc00"})")),
            QStringLiteral("{\"ok\":false,\"error\":\"Unknown property of host object DashboardBridge: x\xDC00\"}"));
}

// Members that are not strings read as empty texts; a request that is not
// one JSON object gets no host object.
TEST_F(HostObjectChannelTest, RequestsOtherThanStringMembers) {
  const QString success = QStringLiteral(R"({"ok":true})");
  const QString noObject = QStringLiteral(R"({"ok":false,"error":"Unknown host object: "})");
  const QString set = QStringLiteral(R"({"op":"set","object":"DashboardBridge","property":"ObjectMessage",)");
  struct Case {
    QString request;
    QString reply;
    QString stored;
  };
  // Numbers, null and arrays succeed but hand the setter an empty text. With a duplicate key, the
  // last value wins. A value out of double range, trailing data, an unclosed object, a top-level
  // array and an empty request are all treated as not one object, so the object name reads as
  // empty. Whitespace around the object is accepted.
  const Case cases[] = {
      {set + QStringLiteral(R"("value":12345678901234567890})"), success, QString()},
      {set + QStringLiteral(R"("value":-1.5e300})"), success, QString()},
      {set + QStringLiteral(R"("value":null})"), success, QString()},
      {set + QStringLiteral(R"("value":["x"]})"), success, QString()},
      {set + QStringLiteral(R"("value":"a","value":"b"})"), success, QStringLiteral("b")},
      {set + QStringLiteral(R"("value":1e400})"), noObject, QStringLiteral("before")},
      {set + QStringLiteral(R"("value":"x"} {})"), noObject, QStringLiteral("before")},
      {set + QStringLiteral(R"("value":"x")"), noObject, QStringLiteral("before")},
      {QStringLiteral(R"([{"op":"probe"}])"), noObject, QStringLiteral("before")},
      {QStringLiteral(" {\"op\":\"probe\"}\n"), success, QStringLiteral("before")},
      {QString(), noObject, QStringLiteral("before")},
  };
  for (const Case& c : cases) {
    // Reset before each case, so "setter not reached" can be told apart from "setter given an
    // empty text".
    bridge->stored = QStringLiteral("before");
    EXPECT_EQ(channel.Handle(QUrl(QStringLiteral("https://www.x.test")), c.request), c.reply)
        << c.request.toStdString();
    EXPECT_EQ(bridge->stored, c.stored) << c.request.toStdString();
  }
}

TEST_F(HostObjectChannelTest, ChangingTheAllowedOriginTakesEffectAtOnce) {
  EXPECT_TRUE(Call(channel, "https://www.x.test", kGet).value("ok", false));
  // The new origin applies at once: the old origin is refused by the very next call, and a
  // trailing slash in the setting does not matter.
  channel.SetAllowedOrigin(QStringLiteral("http://127.0.0.1:8080/"));
  EXPECT_FALSE(Call(channel, "https://www.x.test", kGet).value("ok", false));
  EXPECT_TRUE(Call(channel, "http://127.0.0.1:8080", kGet).value("ok", false));
  // An empty allowed origin refuses every page.
  channel.SetAllowedOrigin(QString());
  EXPECT_FALSE(Call(channel, "http://127.0.0.1:8080", kGet).value("ok", false));
}

TEST_F(HostObjectChannelTest, RegisteringAgainReplacesAndRemoveForgets) {
  auto newer = std::make_shared<Bridge>();
  newer->stored = QStringLiteral("newer");
  // Adding under an existing name replaces the object, so the get reaches newer.
  channel.Add(QStringLiteral("DashboardBridge"), newer);
  EXPECT_EQ(Text(Call(channel, "https://www.x.test", kGet), "value"), QStringLiteral("echo:newer"));
  channel.Remove(QStringLiteral("DashboardBridge"));
  EXPECT_FALSE(Call(channel, "https://www.x.test", kGet).value("ok", false));
}

TEST_F(HostObjectChannelTest, ProxyScriptCarriesTheMarkerAsALiteral) {
  // Marker has a fixed prefix plus a part specific to each channel, so two channels never share
  // one.
  EXPECT_TRUE(channel.Marker().startsWith(QStringLiteral("orv-host-object-call:")));
  EXPECT_NE(channel.Marker(), HostObjectChannel().Marker());
  // The script holds the marker in single quotes, as a JavaScript string literal.
  EXPECT_TRUE(channel.ProxyScript().contains(QLatin1Char('\'') + channel.Marker() + QLatin1Char('\'')));
}

// Texts far beyond what one prompt's own text carries arrive and return
// whole; beyond the channel's limit both ways fail with a message that says
// so, and the setter is not reached.
TEST_F(HostObjectChannelTest, CarriesLargeTextsWholeAndRefusesTooLargeOnesSayingSo) {
  QString large;
  // Whole entries are appended until the text reaches at least 1<<20 UTF-16 units, so no surrogate
  // pair is ever split.
  for (int i = 0; large.size() < (1 << 20); ++i) large += QStringLiteral("%1:\u00e9\U0001F600;").arg(i);
  ASSERT_TRUE(Call(channel, "https://www.x.test", Set(large)).value("ok", false));
  EXPECT_EQ(bridge->stored, large);
  EXPECT_EQ(Text(Call(channel, "https://www.x.test", kGet), "value"), QStringLiteral("echo:") + large);

  // The text is not JSON, yet the error is about size, so the size check comes before parsing.
  const QString tooLarge(HostObjectChannel::MaxCallText + 1, u'{');
  EXPECT_EQ(
      Text(Json::parse(channel.Handle(QUrl(QStringLiteral("https://www.x.test")), tooLarge).toStdString()), "error"),
      QStringLiteral("The message is too large for the host object: %1 characters (the most is %2)")
          .arg(HostObjectChannel::MaxCallText + 1)
          .arg(HostObjectChannel::MaxCallText));
  EXPECT_EQ(bridge->stored, large);

  // A stored value of exactly MaxCallText units grows past that once "echo:" and the reply
  // wrapping are added, so the answer is refused.
  bridge->stored = QString(HostObjectChannel::MaxCallText, u'x');
  const Json answer = Call(channel, "https://www.x.test", kGet);
  // The default is true, so a reply with no "ok" member would fail here.
  EXPECT_FALSE(answer.value("ok", true));
  EXPECT_TRUE(Text(answer, "error").startsWith(QStringLiteral("The answer is too large for the host object: ")));
}

// A bridge that answers reads ahead, as a query does: the read's effect
// (forgetting the value) belongs to the read, wherever it was answered.
class AheadBridge : public IHostObject {
public:
  QString stored;
  QStringList effects;  // what reached the object, in order
  QStringList propertyNames() const override { return {QStringLiteral("ObjectMessage")}; }
  // A native read records itself and clears the value, returning the old one.
  QString getProperty(const QString&) override {
    effects << QStringLiteral("read ") + stored;
    return std::exchange(stored, QString());
  }
  void setProperty(const QString&, const QString& value) override {
    effects << QStringLiteral("set ") + value;
    stored = value;
  }
  // "fail" throws and "none" gives no answer; any other value is answered without being cleared.
  std::optional<QString> readAhead(const QString&) override {
    if (stored == QLatin1String("fail")) throw Exception(QStringLiteral("no answer ahead"));
    if (stored == QLatin1String("none")) return std::nullopt;
    return stored;
  }
  // The effect of the read, forgetting the value, is applied only here.
  void aheadReadTaken(const QString&) override {
    effects << QStringLiteral("taken ") + stored;
    stored.clear();
  }
};

// Case 1: the reply to set a carries "ahead":"a". The next call's notice applies "taken a" before
// "set b". Case 3: the probe in between makes the get's notice stale, so that get runs natively.
// Case 4: no answer ahead means no "ahead" member, so a notice takes nothing.
TEST_F(HostObjectChannelTest, ReadsAnsweredAheadTakeEffectOnlyWhenThePageSaysItUsedThem) {
  const QUrl page(QStringLiteral("https://www.x.test"));
  const QString get = QString::fromStdString(kGet.dump());
  const auto set = [](const char* value) { return QString::fromStdString(Set(QString::fromLatin1(value)).dump()); };
  struct Case {
    const char* name;
    // Each entry is the request, the notice passed to Handle, and the calling origin.
    std::vector<std::tuple<QString, const char*, QUrl>> calls;  // request, notice, origin
    QStringList replies;
    QStringList effects;
  };
  const QUrl other(QStringLiteral("https://evil.test"));
  const Case cases[] = {
      {"used: the next call applies the read first, once",
       {{set("a"), "", page}, {set("b"), "taken", page}, {get, "taken", page}},
       {R"({"ok":true,"ahead":"a"})", R"({"ok":true,"ahead":"b"})", R"({"ok":true,"value":""})"},
       {"set a", "taken a", "set b", "taken b", "read "}},
      {"not used: the read runs natively as it always did",
       {{set("a"), "", page}, {get, "", page}, {get, "taken", page}},
       {R"({"ok":true,"ahead":"a"})", R"({"ok":true,"value":"a"})", R"({"ok":true,"value":""})"},
       {"set a", "read a", "read "}},
      {"another call between: a later notice is stale",
       {{set("a"), "", page},
        {set("b"), "", page},
        {QStringLiteral("{\"op\":\"probe\"}"), "", page},
        {get, "taken", page}},
       {R"({"ok":true,"ahead":"a"})", R"({"ok":true,"ahead":"b"})", R"({"ok":true})", R"({"ok":true,"value":"b"})"},
       {"set a", "set b", "read b"}},
      {"no answer ahead, or a failing one: the reply is as always",
       {{set("none"), "", page}, {get, "taken", page}, {set("fail"), "", page}, {get, "taken", page}},
       {R"({"ok":true})", R"({"ok":true,"value":"none"})", R"({"ok":true})", R"({"ok":true,"value":"fail"})"},
       {"set none", "read none", "set fail", "read fail"}},
      {"a notice from another origin does nothing",
       {{set("a"), "", page}, {get, "taken", other}, {get, "taken", page}},
       {R"({"ok":true,"ahead":"a"})", R"({"ok":false,"error":"Host objects are not available to this page"})",
        R"({"ok":true,"value":"a"})"},
       {"set a", "read a"}},
  };
  for (const Case& c : cases) {
    auto ahead = std::make_shared<AheadBridge>();
    // A fresh object for each case replaces the one before it under the same name, so effects
    // start empty.
    channel.Add(QStringLiteral("DashboardBridge"), ahead);
    QStringList replies;
    for (const auto& [request, notice, origin] : c.calls)
      replies << channel.Handle(origin, request, QString::fromLatin1(notice));
    EXPECT_EQ(replies, c.replies) << c.name;
    EXPECT_EQ(ahead->effects, c.effects) << c.name;
  }
}

}  // namespace
}  // namespace orv
