/*
 * Publishes EventName and ID, each with the setter that stores it, as the fields read from a
 * message's JSON; the list is built once.
 */
#include "core/bridge/bridge_message.h"

namespace orv {

const TPublishedProperties& TORVDashboardBridgeMessage::PublishedProperties() const {
  static const TPublishedProperties properties = {
      PublishedString(QStringLiteral("EventName"), &TORVDashboardBridgeMessage::SetEventName),
      PublishedString(QStringLiteral("ID"), &TORVDashboardBridgeMessage::SetID),
  };
  return properties;
}

}  // namespace orv
