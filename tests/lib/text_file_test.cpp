/*
 * Checks ReadTextFileTail, which reads at most a byte bound from the end of a file and returns the
 * newest whole lines as text, with Cut telling whether earlier content was left out. The fixture
 * writes raw encoded bytes to one file in a temporary directory. The long-file test compares each
 * tail with the source text in four encodings, with and without a byte order mark, and shows that
 * only whole lines are kept. The second test covers a file that fits, an empty file and a missing
 * one.
 */
#include "lib/text/text_file.h"

#include "platform/exception.h"

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orv {
namespace {

class TextFileTest : public ::testing::Test {
protected:
  // Each call reuses the same file name with Truncate, so a later call replaces the earlier
  // content, and the path is returned for reading.
  QString Write(const QByteArray& bytes) {
    const QString path = dir_.filePath(QStringLiteral("log.html"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    return path;
  }

  QTemporaryDir dir_;
};

// Lines of several lengths with characters of one to four UTF-8 bytes, so
// that the tail's start falls anywhere inside a line and a character.
QString ManyLines(int count) {
  QString text;
  for (int i = 0; i < count; ++i)
    text += QStringLiteral("<p>%1 Größe ✓ 😀%2</p>\n").arg(i).arg(QString(i % 7, QLatin1Char('x')));
  return text;
}

TEST_F(TextFileTest, ALongFileGivesItsNewestWholeLinesWithinTheBoundInItsEncoding) {
  const QString text = ManyLines(2000);
  const struct {
    QStringConverter::Encoding encoding;
    bool bom;
  } encodings[] = {
      {QStringConverter::Utf8, false},
      {QStringConverter::Utf8, true},
      {QStringConverter::Utf16LE, true},
      {QStringConverter::Utf16BE, true},
  };
  for (const auto& e : encodings) {
    QStringEncoder encoder(e.encoding, e.bom ? QStringEncoder::Flag::WriteBom : QStringEncoder::Flag::Default);
    const QString path = Write(encoder(text));
    // Bounds one byte apart shift the cut point byte by byte, so it lands at different offsets
    // inside multi-byte characters.
    for (const qint64 bound : {4096, 4097, 4098, 4099}) {
      const std::string where = std::string(QStringConverter::nameForEncoding(e.encoding)) + " bound " +
                                std::to_string(bound) + (e.bom ? " with mark" : "");
      const TTextFileTail tail = ReadTextFileTail(path, bound);
      EXPECT_TRUE(tail.Cut) << where;
      ASSERT_TRUE(text.endsWith(tail.Text)) << where;
      // The tail is a suffix of the text, so its start index is the difference of the sizes, and
      // the character just before it must be a newline.
      const qsizetype start = text.size() - tail.Text.size();
      EXPECT_EQ(text.at(start - 1), QLatin1Char('\n')) << where;  // a line starts it
      // Encodes without the byte order mark, so only content bytes are compared with the bound.
      const auto bytes = [&](const QString& part) { return QByteArray(QStringEncoder(e.encoding)(part)).size(); };
      EXPECT_LE(bytes(tail.Text), bound) << where;
      // Only the line cut by the bound is left out.
      const qsizetype previousLine = text.lastIndexOf(QLatin1Char('\n'), start - 2) + 1;
      // Adding that one line would exceed the bound, which shows the tail holds as many whole
      // lines as fit.
      EXPECT_GT(bytes(text.mid(previousLine)), bound) << where;
    }
  }
}

TEST_F(TextFileTest, AFileWithinTheBoundIsReadWholeWithoutItsMark) {
  const QString text = ManyLines(3);
  QStringEncoder utf16(QStringConverter::Utf16LE, QStringEncoder::Flag::WriteBom);
  const QByteArray bytes = utf16(text);
  // The bound equals the full file size including the mark, so nothing is cut and the decoded text
  // comes back without the mark.
  const TTextFileTail tail = ReadTextFileTail(Write(bytes), bytes.size());
  EXPECT_FALSE(tail.Cut);
  EXPECT_EQ(tail.Text, text);

  // An empty file gives empty text, while a missing file throws Exception rather than returning an
  // empty tail.
  EXPECT_EQ(ReadTextFileTail(Write(QByteArray()), 10).Text, QString());
  EXPECT_THROW(ReadTextFileTail(dir_.filePath(QStringLiteral("missing")), 10), Exception);
}

}  // namespace
}  // namespace orv
