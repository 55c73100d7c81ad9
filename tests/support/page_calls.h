#pragma once

// The page calls in the scripts the dashboard sends, one "F(args);" each:
// a joined call alone arrives guarded, several as one loop over the calls'
// function indexes and arguments, with a guarded switch over the functions.
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <utility>

namespace orv::test {

namespace page_calls_detail {

// The index just past the bracket that closes the one at AOpen, skipping
// string literals; -1 when it never closes.
inline qsizetype PastClosing(const QString& AText, qsizetype AOpen) {
  int depth = 0;
  QChar quote;
  for (qsizetype i = AOpen; i < AText.size(); ++i) {
    const QChar c = AText[i];
    if (!quote.isNull()) {
      if (c == u'\\')
        ++i;
      else if (c == quote)
        quote = QChar();
    } else if (c == u'\'' || c == u'"') {
      quote = c;
    } else if (c == u'(' || c == u'[' || c == u'{') {
      ++depth;
    } else if ((c == u')' || c == u']' || c == u'}') && --depth == 0) {
      return i + 1;
    }
  }
  return -1;
}

inline const QString kGuardEnd = QStringLiteral("}catch(e){console.error(e)}");

}  // namespace page_calls_detail

// Anything that is no page call in these forms comes back as it is.
inline QStringList PageCallsOf(const QString& AScript) {
  using namespace page_calls_detail;
  static const QString kTry = QStringLiteral("try{");
  static const QString kLoop = QStringLiteral("for(const[f,a]of[");
  static const QString kSwitch = QStringLiteral("])try{switch(f){");
  static const QString kCaseEnd = QStringLiteral("(...a);break;");
  QStringList calls;
  qsizetype at = 0;
  while (at < AScript.size()) {
    if (AScript.mid(at).startsWith(kLoop)) {
      // [index, [arguments]] per call, then "case index:Function(...a);break;" per function.
      QList<std::pair<QString, QString>> called;
      qsizetype item = at + kLoop.size();
      while (item < AScript.size() && AScript[item] == u'[') {
        const qsizetype end = PastClosing(AScript, item);
        const qsizetype comma = AScript.indexOf(u',', item);
        if (end < 0 || comma < 0 || comma + 1 >= end || AScript[comma + 1] != u'[') return calls << AScript.mid(at);
        called.append({AScript.mid(item + 1, comma - item - 1), AScript.mid(comma + 2, end - comma - 4)});
        item = end + (end < AScript.size() && AScript[end] == u',' ? 1 : 0);
      }
      if (!AScript.mid(item).startsWith(kSwitch)) return calls << AScript.mid(at);
      QMap<QString, QString> functions;
      qsizetype next = item + kSwitch.size();
      while (AScript.mid(next).startsWith(QStringLiteral("case "))) {
        const qsizetype colon = AScript.indexOf(u':', next);
        const qsizetype end = AScript.indexOf(kCaseEnd, colon);
        if (colon < 0 || end < 0) return calls << AScript.mid(at);
        functions.insert(AScript.mid(next + 5, colon - next - 5), AScript.mid(colon + 1, end - colon - 1));
        next = end + kCaseEnd.size();
      }
      if (!AScript.mid(next).startsWith(QLatin1Char('}') + kGuardEnd)) return calls << AScript.mid(at);
      for (const auto& [index, arguments] : called) {
        if (!functions.contains(index)) return calls << AScript.mid(at);
        calls << functions.value(index) + QLatin1Char('(') + arguments + QStringLiteral(");");
      }
      at = next + 1 + kGuardEnd.size();
    } else if (AScript.mid(at).startsWith(kTry)) {
      const qsizetype open = AScript.indexOf(u'(', at);
      const qsizetype end = open < 0 ? -1 : PastClosing(AScript, open);
      if (end < 0 || !AScript.mid(end).startsWith(kGuardEnd)) return calls << AScript.mid(at);
      calls << AScript.mid(at + kTry.size(), end - at - kTry.size()) + QLatin1Char(';');
      at = end + kGuardEnd.size();
    } else {
      const qsizetype open = AScript.indexOf(u'(', at);
      const qsizetype end = open < 0 ? -1 : PastClosing(AScript, open);
      if (end < 0 || end >= AScript.size() || AScript[end] != u';') return calls << AScript.mid(at);
      calls << AScript.mid(at, end + 1 - at);
      at = end + 1;
    }
  }
  return calls;
}

inline QStringList PageCallsOf(const QStringList& AScripts) {
  QStringList calls;
  for (const QString& script : AScripts) calls << PageCallsOf(script);
  return calls;
}

}  // namespace orv::test
