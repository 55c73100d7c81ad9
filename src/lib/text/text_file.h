#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace orv {

// The text of a file's bytes: a byte-order mark, if any, names the
// encoding and is dropped; without one the bytes are read in the system's
// encoding (UTF-8 here).
QString DecodeText(const QByteArray& ABytes);

struct TTextFileTail {
  QString Text;
  // Older lines were left out.
  bool Cut = false;
};

// The newest part of a text file: the whole file when it holds at most
// AMaxBytes, otherwise the lines that start within its last AMaxBytes.
// Only that part is read, so the cost does not grow with the file. Throws
// when the file cannot be opened.
TTextFileTail ReadTextFileTail(const QString& APath, qint64 AMaxBytes);

}  // namespace orv
