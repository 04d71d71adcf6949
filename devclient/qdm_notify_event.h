// The device manager's change notification as the client library delivers it: a Qt event posted to
// each receiver registered with QdmAddNotifyWindow, once per registration. Its type is the message
// number the registration asked for (0x9000), its payload the new configuration handle.
#pragma once

#include <QEvent>

#include <cstdint>

class QdmNotifyEvent : public QEvent {
 public:
  QdmNotifyEvent(uint32_t message, uint32_t config_handle)
      : QEvent(static_cast<QEvent::Type>(message)), message_(message), config_handle_(config_handle) {}

  uint32_t message() const { return message_; }
  uint32_t configHandle() const { return config_handle_; }

 private:
  uint32_t message_;
  uint32_t config_handle_;
};
