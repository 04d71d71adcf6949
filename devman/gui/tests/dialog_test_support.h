// An installation for the dialogs and pages: ports COM1, COM2, LPT1 and PELIX1 (table indices 0 to
// 3), the kernel listing one parallel port at 0x378, and an INI file that offers devices for a manual
// link: "Com only" (flags 1, one serial set), "Lpt only" (flags 2, no parallel set), "Both" (flags 3,
// two serial sets with the second preselected, one parallel set), "Neither" (flags 0) and "No flags"
// (no flags field).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "devman/ports/tests/port_test_support.h"

namespace qv::testing {

inline constexpr int kDlgCom1 = 0, kDlgCom2 = 1, kDlgLpt1 = 2, kDlgPelix1 = 3;

// An identity record naming a device, as a C literal for an "ID" line.
inline std::string IdentityLiteral(const std::string& name) {
  tDeviceIDTag identity;
  identity.SetName(name);
  identity.bytes[tDeviceIDTag::kNameLength] = static_cast<uint8_t>(name.size());
  identity.bytes[tDeviceIDTag::kComplete] = 1;
  char escaped[4 * tDeviceIDTag::kSize + 1];
  str_to_cstr(escaped, sizeof escaped, reinterpret_cast<const char*>(identity.bytes.data()), tDeviceIDTag::kSize);
  return std::string("\"") + escaped + "\"";
}

class DialogInstallation {
 public:
  DialogInstallation() {
    install.WriteStandardFiles();
    install.WriteFile("qvdevman.INI",
                      "[Version]\r\nId=QVDEVMAN\r\nMajorVersion=1\r\nMinorVersion=2\r\nRelease=3\r\n"
                      "[Scan]\r\nComDCB0=\"slow\"," + DcbLiteral(19200) + ",60\r\n"
                      "[Devices]\r\nDevice0=\"Com only\",\"comdev\",1\r\nDevice1=\"Lpt only\",\"lptdev\",2\r\n"
                      "Device2=\"Both\",\"both\",3\r\nDevice3=\"Neither\",\"neither\",0\r\n"
                      "Device4=\"No flags\",\"noflags\"\r\n"
                      "[comdev]\r\nID=" + IdentityLiteral("MX40") + "\r\nComDCB0=\"one\"," + DcbLiteral(9600) + ",250\r\n"
                      "[lptdev]\r\nID=" + IdentityLiteral("LPX") + "\r\n"
                      "[both]\r\nID=" + IdentityLiteral("MX80") + "\r\nComDCB0=\"a\"," + DcbLiteral(19200) + ",70\r\n"
                      "ComDCB1=\"b\"," + DcbLiteral(38400) + ",0\r\nComDefault=1\r\nLptDCB0=\"l\",\"\",90\r\n");
    PortInstallation::SetPortCounts(2, 1, 1);
  }

  // The table as the window's creation leaves it (registry read; ports not probed, so every port
  // keeps its first grid row and can be suspended).
  std::unique_ptr<tCommunication> MakeTable() {
    auto table = install.MakeTable();
    table->ReadRegistry();
    return table;
  }

  PortInstallation install;
};

}  // namespace qv::testing
