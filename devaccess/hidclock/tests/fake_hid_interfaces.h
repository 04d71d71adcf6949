// Test support: HID devices in memory behind HidInterfaces. Each device has a path, may refuse to
// open, reports its attributes and strings, accepts or refuses output reports and keeps those it
// was sent. The interfaces trace every open and count the connections still open.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "devaccess/hidclock/hid_interfaces.h"

namespace qv::hidclock::testing {

using Bytes = std::vector<uint8_t>;

struct FakeHidDevice {
  std::string path;
  HidAttributes attributes;
  bool opens = true;
  bool answers_attributes = true;
  bool accepts_reports = true;
  std::wstring manufacturer = L"maker", product = L"clock", serial = L"0001";
  std::vector<Bytes> reports;  // every output report sent, as sent
};

class FakeHidInterfaces : public HidInterfaces {
 public:
  FakeHidDevice& Add(const std::string& path, uint16_t vendor, uint16_t product = 1, uint16_t version = 0x100) {
    auto device = std::make_unique<FakeHidDevice>();
    device->path = path;
    device->attributes = HidAttributes{vendor, product, version};
    devices_.push_back(std::move(device));
    return *devices_.back();
  }
  FakeHidDevice& Device(size_t i) { return *devices_[i]; }

  bool enumerates = true;
  std::vector<std::string> opened;  // every path Open was asked for, in order
  int open_connections = 0;
  std::vector<std::string> strings_read;  // "manufacturer", "product", "serial", "index N"

  bool Enumerate(std::vector<std::string>& paths) override {
    if (!enumerates) return false;
    for (const auto& device : devices_) paths.push_back(device->path);
    return true;
  }

  std::unique_ptr<HidConnection> Open(const std::string& path) override {
    opened.push_back(path);
    for (const auto& device : devices_)
      if (device->path == path && device->opens) return std::make_unique<Connection>(*this, *device);
    return nullptr;
  }

 private:
  class Connection : public HidConnection {
   public:
    Connection(FakeHidInterfaces& owner, FakeHidDevice& device) : owner_(owner), device_(device) {
      ++owner_.open_connections;
    }
    ~Connection() override { --owner_.open_connections; }

    bool GetAttributes(HidAttributes& attributes) override {
      if (!device_.answers_attributes) return false;
      attributes = device_.attributes;
      return true;
    }
    bool GetString(HidString which, int index, wchar_t* buffer, size_t length) override {
      std::wstring text;
      switch (which) {
        case HidString::Manufacturer:
          owner_.strings_read.push_back("manufacturer");
          text = device_.manufacturer;
          break;
        case HidString::Product:
          owner_.strings_read.push_back("product");
          text = device_.product;
          break;
        case HidString::SerialNumber:
          owner_.strings_read.push_back("serial");
          text = device_.serial;
          break;
        case HidString::Indexed:
          owner_.strings_read.push_back("index " + std::to_string(index));
          text = L"indexed";
          break;
      }
      const size_t n = text.size() < length - 1 ? text.size() : length - 1;
      text.copy(buffer, n);
      buffer[n] = L'\0';
      return true;
    }
    bool SetOutputReport(const uint8_t* report, size_t length) override {
      device_.reports.emplace_back(report, report + length);
      return device_.accepts_reports;
    }

   private:
    FakeHidInterfaces& owner_;
    FakeHidDevice& device_;
  };

  std::vector<std::unique_ptr<FakeHidDevice>> devices_;
};

}  // namespace qv::hidclock::testing
