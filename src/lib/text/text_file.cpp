#include "lib/text/text_file.h"

#include "platform/exception.h"

#include <QFile>
#include <QStringDecoder>

namespace orv {

namespace {

// Bytes per code unit, so that a read from the middle starts at a unit.
qint64 unitSize(QStringConverter::Encoding AEncoding) {
  switch (AEncoding) {
    case QStringConverter::Utf16:
    case QStringConverter::Utf16LE:
    case QStringConverter::Utf16BE: return 2;
    case QStringConverter::Utf32:
    case QStringConverter::Utf32LE:
    case QStringConverter::Utf32BE: return 4;
    default: return 1;
  }
}

}  // namespace

QString DecodeText(const QByteArray& ABytes) {
  QStringDecoder decoder(QStringConverter::encodingForData(ABytes).value_or(QStringConverter::System));
  QString text = decoder(ABytes);
  if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
  return text;
}

TTextFileTail ReadTextFileTail(const QString& APath, qint64 AMaxBytes) {
  QFile file(APath);
  if (!file.open(QIODevice::ReadOnly))
    throw Exception(QStringLiteral("Cannot open file \"%1\". %2").arg(file.fileName(), file.errorString()));
  const qint64 size = file.size();
  if (size <= AMaxBytes) return {DecodeText(file.readAll()), false};

  // The byte-order mark sits at the start, which the tail leaves out.
  const auto encoding = QStringConverter::encodingForData(file.read(4)).value_or(QStringConverter::System);
  const qint64 unit = unitSize(encoding);
  // One unit before the window too: when the window starts a line, the
  // break before it says so.
  const qint64 start = (size - AMaxBytes + unit - 1) / unit * unit - unit;
  if (!file.seek(start))
    throw Exception(QStringLiteral("Cannot read file \"%1\". %2").arg(file.fileName(), file.errorString()));
  QStringDecoder decoder(encoding);
  // Bounded by the size seen, as the package manager may be appending.
  QString text = decoder(file.read(size - start));
  // Whatever comes before the first break belongs to a line that started
  // earlier (it may even start inside a character).
  const qsizetype firstBreak = text.indexOf(QLatin1Char('\n'));
  text.remove(0, firstBreak >= 0 ? firstBreak + 1 : text.size());
  return {std::move(text), true};
}

}  // namespace orv
