#pragma once

#include "platform/exception.h"

#include <QString>

#include <exception>

namespace orv {

// The message of any exception: the program's own text, or what() read as
// UTF-8.
inline QString ExceptionMessage(const std::exception& e) {
  if (const auto* own = dynamic_cast<const Exception*>(&e)) return own->message();
  return QString::fromUtf8(e.what());
}

// The class name error log items show; "Exception" for one that is not the
// program's own.
inline QString ExceptionClassName(const std::exception& e) {
  if (const auto* own = dynamic_cast<const Exception*>(&e)) return own->className();
  return QStringLiteral("Exception");
}

}  // namespace orv
