/*
 * Fills an existing object's published properties from JSON read through the streaming tokenizer,
 * consulting process-wide settings held in one function-local static. A TORVZYNDashReader copies
 * the type key and exclusion list when it is built, so changing the settings later does not affect
 * a reader already made. Read consumes one object or null, and ReadEnd then requires the end of
 * the input. FromJSON switches the type key off and sets the reference object for the length of
 * its call; a guard object puts both back on every exit.
 */
#include "lib/text/persistence.h"

#include <QIODevice>

#include <limits>

namespace orv {

namespace {

struct PersistenceSettings {
  QString typeKey = QStringLiteral("$type");
  QStringList excludeProperties;
  TORVZYNDashPersistent* referenceObject = nullptr;
};

// Built on first call, so the defaults are in place before any setter runs.
PersistenceSettings& settings() {
  static PersistenceSettings instance;
  return instance;
}

// Property names compare like identifiers: ASCII letters without regard to
// case, everything else exactly.
bool sameName(const QString& a, const QString& b) {
  if (a.size() != b.size()) return false;
  for (qsizetype i = 0; i < a.size(); ++i) {
    char16_t x = a[i].unicode();
    char16_t y = b[i].unicode();
    // Only 'a'..'z' are folded, by subtracting 32 (for example 'q' 0x71 becomes 'Q' 0x51); letters
    // beyond ASCII must match exactly, so "é" and "É" differ.
    if (x >= u'a' && x <= u'z') x -= 32;
    if (y >= u'a' && y <= u'z') y -= 32;
    if (x != y) return false;
  }
  return true;
}

bool containsName(const QStringList& names, const QString& name) {
  for (const QString& candidate : names)
    if (sameName(candidate, name)) return true;
  return false;
}

// Puts the process-wide settings FromJSON changes back when it ends.
class SettingsRestorer {
public:
  // Only the two settings FromJSON changes are captured; the destructor also runs while an
  // exception unwinds.
  SettingsRestorer() : FTypeKey(settings().typeKey), FReference(settings().referenceObject) {}
  ~SettingsRestorer() {
    settings().typeKey = FTypeKey;
    settings().referenceObject = FReference;
  }
  SettingsRestorer(const SettingsRestorer&) = delete;
  SettingsRestorer& operator=(const SettingsRestorer&) = delete;

private:
  QString FTypeKey;
  TORVZYNDashPersistent* FReference;
};

}  // namespace

TORVZYNDashReader::TORVZYNDashReader(QTextStream& AStream)
    : FReader(AStream), FTypeKey(settings().typeKey), FExcludeProperties(settings().excludeProperties) {}

void TORVZYNDashReader::Read(TORVZYNDashPersistent& AObject) {
  // A null root leaves the object as it was.
  if (FReader.Peek() == jstNull) {
    FReader.ReadNull();
    return;
  }
  FReader.ReadBeginObject();
  // The type key must be the first member, as in {"$type":"X","a":1}; its value is read as a
  // string and dropped. With an empty key, a "$type" member is looked up like any other name.
  if (!FTypeKey.isEmpty()) {
    if (FReader.Peek() != jstDoubleQuotedName || !sameName(FReader.ReadName(), FTypeKey))
      throw EORVZYNDashReaderException(QLatin1Char('"') + FTypeKey +
                                       QStringLiteral("\" property not found in Object descriptor."));
    FReader.ReadString();
  }
  while (FReader.Peek() != jstEndObject) {
    const TPublishedProperty* property = FindProperty(AObject, FReader.ReadName());
    if (!property) {
      // The whole value is skipped, so the loop resumes at the next name.
      FReader.SkipValue();
    } else if (FReader.Peek() == jstNull) {
      // Null keeps the property's current value.
      FReader.ReadNull();
    } else {
      property->Setter(AObject, ReadValue(property->Kind));
    }
  }
  FReader.ReadEndObject();
}

void TORVZYNDashReader::ReadEnd() {
  if (FReader.Peek() != jstEOF) throw InvalidStateError(jstEOF);
}

const TPublishedProperty* TORVZYNDashReader::FindProperty(const TORVZYNDashPersistent& AObject,
                                                          const QString& AName) const {
  // An excluded name is skipped even when the object publishes it.
  if (containsName(FExcludeProperties, AName)) return nullptr;
  for (const TPublishedProperty& property : AObject.PublishedProperties())
    if (sameName(property.Name, AName)) return property.Setter ? &property : nullptr;
  return nullptr;
}

TPropertyValue TORVZYNDashReader::ReadValue(TPropertyKind AKind) {
  const TORVZYNDashJSONState token = FReader.Peek();
  switch (AKind) {
    case TPropertyKind::String:
      // A string property also takes numbers: 42 becomes "42", and 1.50 keeps its spelling "1.50".
      if (token == jstInt64) return QString::number(FReader.ReadInt64());
      if (token == jstNumber) return FReader.ReadNumberText();
      return FReader.ReadString();
    case TPropertyKind::Integer: {
      // A value that does not fit is refused rather than cut.
      const qint64 value = FReader.ReadInt64();
      // For example, 3000000000 exceeds 2147483647 and raises the error.
      if (value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max())
        throw InvalidStateError(jstInt64);
      return value;
    }
    case TPropertyKind::Int64: return FReader.ReadInt64();
    case TPropertyKind::Boolean: return FReader.ReadBoolean();
    case TPropertyKind::Float:
      if (token == jstInt64) return static_cast<double>(FReader.ReadInt64());
      return FReader.ReadNumber();
  }
  throw InvalidStateError(jstNone);  // unreachable: every kind returns above
}

void TORVZYNDashPersistence::LoadSettingsFromStream(TORVZYNDashPersistent& AObject, QTextStream& AStream) {
  // Rewinding makes earlier reads on the same stream irrelevant.
  AStream.seek(0);
  TORVZYNDashReader reader(AStream);
  reader.Read(AObject);
}

void TORVZYNDashPersistence::FromJSON(TORVZYNDashPersistent& AObject, const QString& AString) {
  QString text = AString;
  QTextStream stream(&text, QIODevice::ReadOnly);
  // Declared before the settings change, so that it saves the caller's values.
  const SettingsRestorer restorer;
  settings().typeKey.clear();
  settings().referenceObject = &AObject;
  TORVZYNDashReader reader(stream);
  reader.Read(AObject);
  // Trailing content raises only after the properties have been applied.
  reader.ReadEnd();
}

QString TORVZYNDashPersistence::TypeKey() { return settings().typeKey; }

void TORVZYNDashPersistence::SetTypeKey(const QString& AKey) { settings().typeKey = AKey; }

QStringList TORVZYNDashPersistence::ExcludeProperties() { return settings().excludeProperties; }

void TORVZYNDashPersistence::SetExcludeProperties(const QStringList& ANames) { settings().excludeProperties = ANames; }

TORVZYNDashPersistent* TORVZYNDashPersistence::ReferenceObject() { return settings().referenceObject; }

void TORVZYNDashPersistence::SetReferenceObject(TORVZYNDashPersistent* AObject) {
  settings().referenceObject = AObject;
}

}  // namespace orv
