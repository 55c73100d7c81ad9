#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

namespace orv {

// The browser's settings, kept in this one place: the control reads them
// here, and its backend applies them to its engine when the engine is
// created and again whenever it is told that one changed.
class TORVZYNDashWebBrowserSettings {
public:
  using TChanged = std::function<void()>;

  explicit TORVZYNDashWebBrowserSettings(TChanged AChanged) : FChanged(std::move(AChanged)) {}

  bool EnableContextMenu() const { return FEnableContextMenu; }
  void SetEnableContextMenu(bool AValue) { Change(FEnableContextMenu, AValue); }
  bool EnableShowDebugConsole() const { return FEnableShowDebugConsole; }
  void SetEnableShowDebugConsole(bool AValue) { Change(FEnableShowDebugConsole, AValue); }
  bool EnableAcceleratorKeys() const { return FEnableAcceleratorKeys; }
  void SetEnableAcceleratorKeys(bool AValue) { Change(FEnableAcceleratorKeys, AValue); }
  bool AllowExternalDrop() const { return FAllowExternalDrop; }
  void SetAllowExternalDrop(bool AValue) { Change(FAllowExternalDrop, AValue); }
  bool UsePopupMenuAsContextMenu() const { return FUsePopupMenuAsContextMenu; }
  void SetUsePopupMenuAsContextMenu(bool AValue) { FUsePopupMenuAsContextMenu = AValue; }
  // The language and the engine's arguments take effect in the next engine.
  const QString& Language() const { return FLanguage; }
  void SetLanguage(const QString& AValue) { FLanguage = AValue; }
  const QStringList& AdditionalBrowserArguments() const { return FAdditionalBrowserArguments; }
  void SetAdditionalBrowserArguments(const QStringList& AValue) { FAdditionalBrowserArguments = AValue; }

private:
  void Change(bool& ASetting, bool AValue) {
    ASetting = AValue;
    FChanged();
  }

  TChanged FChanged;
  bool FAllowExternalDrop = true;
  bool FEnableAcceleratorKeys = true;
  bool FEnableContextMenu = true;
  bool FEnableShowDebugConsole = true;
  bool FUsePopupMenuAsContextMenu = false;
  QString FLanguage;
  QStringList FAdditionalBrowserArguments;
};

}  // namespace orv
