#include "devclient/qdm_device_manager_client.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <atomic>
#include <chrono>
#include <thread>

#include "devclient/qdm_client.h"
#include "devclient/qdm_client_util.h"
#include "devclient/qdm_wait.h"

namespace qv {

QdmDeviceManagerClient::QdmDeviceManagerClient() { QdmCreate(); }
QdmDeviceManagerClient::~QdmDeviceManagerClient() { QdmDestroy(); }

uint32_t QdmDeviceManagerClient::DrvCount() { return QdmDrvCount(); }
bool QdmDeviceManagerClient::DrvLock(uint32_t driver) { return QdmDrvLock(driver); }
bool QdmDeviceManagerClient::DrvUnlock(uint32_t driver) { return QdmDrvUnlock(driver); }

bool QdmDeviceManagerClient::DrvGetString(uint32_t driver, uint32_t group, const char* key, int32_t index,
                                          tSimpleString& value) {
  tbSimpleString* s = value.Release();
  const bool ok = QdmDrvGetString(driver, group, key, index, &s);
  value = tSimpleString::Adopt(s);
  if (!ok) value = tSimpleString();
  return ok;
}

uint32_t QdmDeviceManagerClient::DrvGetListSize(uint32_t driver, uint32_t group, const char* key) {
  return QdmDrvGetListSize(driver, group, key);
}

void QdmDeviceManagerClient::Update() { QdmUpdate(); }

std::span<const tF6DeviceInfo> QdmDeviceManagerClient::Devices() {
  return QdmDeviceTable();
}

uint32_t QdmDeviceManagerClient::ConfigHandle() { return QdmTableConfigHandle(); }

bool QdmDeviceManagerClient::GetPortNames(uint32_t mode, tSimpleString& names) {
  tbSimpleString* s = names.Release();
  const bool ok = QdmGetPortNames(static_cast<int32_t>(mode), &s);
  names = tSimpleString::Adopt(s);
  return ok;
}

// The probe is asked for; whether the port's device changed is the manager's matter.
bool QdmDeviceManagerClient::UpdatePort(const char* port) {
  if (!port || !QdmAvailable()) return false;
  // Off the application's thread (or without one) there is no window to keep answering.
  if (!QCoreApplication::instance() || QThread::currentThread() != QCoreApplication::instance()->thread()) {
    QdmUpdatePort(port);
    return true;
  }
  // A port's check takes seconds over a silent line. The answer comes through this thread's event
  // loop; the wait for it goes through the program's wait runner like every call that waits on the
  // manager, so the windows answer meanwhile as they do for those (the wait window takes the keys and
  // clicks, so that no command starts in the middle of the caller's). Without a runner the wait runs
  // the event loop here, keys and clicks held.
  std::atomic<bool> answered{false};
  QEventLoop* waiting_here = nullptr;
  QdmStartUpdatePort(port, [&](int32_t) {
    answered = true;
    if (waiting_here) waiting_here->quit();
  });
  QdmWait("the device manager", [&] {
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
      QEventLoop loop;
      waiting_here = &loop;
      if (!answered) loop.exec(QEventLoop::ExcludeUserInputEvents);
      waiting_here = nullptr;
    } else {
      while (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  return true;
}

void QdmDeviceManagerClient::StartUpdatePort(const char* port, std::function<void()> done) {
  QdmStartUpdatePort(port, [done = std::move(done)](int32_t) { done(); });
}

bool QdmDeviceManagerClient::Control(uint32_t command, uint32_t parameter) {
  return QdmControl(command, parameter) != 0;
}

bool QdmDeviceManagerClient::ManagerEnded() { return QdmManagerEnded(); }

bool QdmDeviceManagerClient::SessionBusEnded() { return QdmSessionBusEnded(); }

uint32_t QdmDeviceManagerClient::ManagerEndCount() { return QdmManagerEndCount(); }

}  // namespace qv
