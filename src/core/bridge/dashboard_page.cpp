#include "core/bridge/dashboard_page.h"

#include "core/bridge/ui_pipeline.h"
#include "lib/text/text_escape.h"

#include <QStringList>

namespace orv {

namespace {

// Joined calls stop growing at this size, so that the engine starts each
// script at once; the next call starts another script.
constexpr qsizetype kMaxJoinedScript = 256 * 1024;

// What a page function that throws leaves behind: the page's console
// (which the application's log hears), and nothing else.
const QString kGuardEnd = QStringLiteral("}catch(e){console.error(e)}");

}  // namespace

TORVDashboardPage::TORVDashboardPage(UiPipeline& APipeline, TScriptRunner ARunScript)
    : FPipeline(APipeline), FRunScript(std::move(ARunScript)) {
  FPipeline.SetOnDrained([this] { Flush(); });
}

void TORVDashboardPage::ExecuteScript(const QString& AScript) { Add({{}, {}, AScript, true}); }

void TORVDashboardPage::Log(const QString& AMessage) {
  // The text goes in as a string literal and out through textContent, so
  // quotes, backslashes, line breaks and markup reach the page unchanged.
  Add({{},
       {},
       QStringLiteral("function log(p){  var mylog = document.getElementById(\"mylog\");  "
                      "document.getElementById(\"mylog\").textContent = p;  console.log(p);}log(%1);")
           .arg(JsStringLiteral(AMessage)),
       false});
}

void TORVDashboardPage::SetActiveTheme(const QString& ATheme) {
  ExecuteScript(QStringLiteral("setActiveTheme({\"IDETheme\": %1});").arg(JsonQuote(ATheme)));
}

void TORVDashboardPage::ProductInstallAbort() { ExecuteScript(QStringLiteral("ProductInstallAbort();")); }

void TORVDashboardPage::ProductInstallFinished(const QString& ADownloadJSON) {
  ExecuteScript(QStringLiteral("ProductInstallFinished(") + ADownloadJSON + QStringLiteral(");"));
}

void TORVDashboardPage::ProductUninstallFinished(const QString& AInstallJSON) {
  ExecuteScript(QStringLiteral("ProductUninstallFinished(") + AInstallJSON + QStringLiteral(");"));
}

void TORVDashboardPage::DownloadProgress(const QString& AJSON) {
  ExecuteScript(QStringLiteral("DownloadProgress(") + AJSON + QStringLiteral(");"));
}

void TORVDashboardPage::DownloadFinished(const QString& AJSON) {
  ExecuteScript(QStringLiteral("DownloadFinished(") + AJSON + QStringLiteral(");"));
}

void TORVDashboardPage::DownloadFailed(const QString& AJSON) {
  ExecuteScript(QStringLiteral("DownloadFailed(") + AJSON + QStringLiteral(");"));
}

void TORVDashboardPage::KitwrightOutput(const QString& AText) {
  Joinable(QStringLiteral("KitwrightOutput"), JsStringLiteral(AText));
}

void TORVDashboardPage::KitwrightActionProgress(int APercent, const QString& AProductName, int AProductPercent,
                                                const QString& AKind) {
  Joinable(QStringLiteral("KitwrightActionProgress"), QStringLiteral("%1, %2, %3, %4")
                                                          .arg(QString::number(APercent), JsonQuote(AProductName),
                                                               QString::number(AProductPercent), JsonQuote(AKind)));
}

void TORVDashboardPage::KitwrightActionFinished() { ExecuteScript(QStringLiteral("KitwrightActionFinished();")); }

void TORVDashboardPage::Joinable(const QString& AFunction, const QString& AArguments) {
  Add({AFunction, AArguments, {}, true});
}

void TORVDashboardPage::Add(TCall ACall) {
  if (FPipeline.Draining()) {
    FCalls.push_back(std::move(ACall));
    return;
  }
  FPipeline.Post([this, call = std::move(ACall)]() mutable { FCalls.push_back(std::move(call)); });
}

void TORVDashboardPage::Flush() {
  const std::vector<TCall> calls = std::move(FCalls);
  FCalls.clear();
  for (auto call = calls.begin(); call != calls.end();) {
    if (!call->Function.isEmpty()) {
      auto last = call;
      while (last != calls.end() && !last->Function.isEmpty()) ++last;
      RunJoined(call, last);
      call = last;
      continue;
    }
    if (!call->DropWhileClosing || !FOwnerDestroying) FRunScript(call->Script);
    ++call;
  }
}

// Several calls as one loop over them as data: per call, the index of its
// function among the script's functions and its arguments; the page parses
// that far faster than as many call expressions. Each call is guarded on
// its own and finds its function when it runs, as a call expression does.
// ASize: about the script's size, reserved at once so that it is not copied
// as it grows, which for scripts this size costs more than building them.
QString TORVDashboardPage::JoinedScript(TCallIterator AFirst, TCallIterator ALast, qsizetype ASize) {
  QString script;
  script.reserve(ASize);
  QStringList functions;  // in the order of their first call
  QStringList indexes;    // their indexes as text
  script += QLatin1String("for(const[f,a]of[");
  for (auto call = AFirst; call != ALast; ++call) {
    qsizetype function = functions.indexOf(call->Function);
    if (function < 0) {
      function = functions.size();
      functions << call->Function;
      indexes << QString::number(function);
    }
    if (call != AFirst) script += QLatin1Char(',');
    script += QLatin1Char('[');
    script += indexes[function];
    script += QLatin1String(",[");
    script += call->Arguments;
    script += QLatin1String("]]");
  }
  script += QLatin1String("])try{switch(f){");
  for (qsizetype function = 0; function < functions.size(); ++function)
    script += QLatin1String("case ") + indexes[function] + QLatin1Char(':') + functions[function] +
              QLatin1String("(...a);break;");
  return script + QLatin1Char('}') + kGuardEnd;
}

// A lone call goes as it is: failing alone, it takes nothing with it.
// Several go as joined scripts of about the bounded size.
void TORVDashboardPage::RunJoined(TCallIterator AFirst, TCallIterator ALast) {
  if (FOwnerDestroying) return;
  if (AFirst + 1 == ALast) {
    FRunScript(AFirst->Function + QLatin1Char('(') + AFirst->Arguments + QStringLiteral(");"));
    return;
  }
  constexpr qsizetype kPerCall = 16;      // brackets, index and separator
  constexpr qsizetype kPerFunction = 64;  // a switch case
  for (auto first = AFirst; first != ALast;) {
    auto last = first;
    qsizetype size = kGuardEnd.size() + kPerFunction;
    while (last != ALast && size < kMaxJoinedScript) size += last++->Arguments.size() + kPerCall;
    FRunScript(JoinedScript(first, last, size + kPerFunction * 2));
    first = last;
  }
}

}  // namespace orv
