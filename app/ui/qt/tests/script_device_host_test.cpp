// The main window's device host for scripts: the active document window's document, programming
// through the main window without skipping an unchanged device, and read-out dialogs owned by the
// main window whose script handles end with them.
#include "app/ui/qt/script_device_host.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "app/scripting/handle_table.h"
#include "app/ui/qt/main_form.h"
#include "deviceops/readout/read_measurement_controller.h"
#include "model/device/device.h"
#include "model/driver/driver_directory.h"
#include "model/settings/settings.h"
#include "model/ui/ui_services.h"
#include "testing/described_device.h"
#include "testing/fake_device_manager_client.h"
#include "testing/settings_scope.h"

namespace qv::app {
namespace {

class ScriptDeviceHostTest : public ::testing::Test {
 protected:
  testing::SettingsScope settings;
  ScriptedUserInterface user_interface;
  UserInterfaceScope interface_scope{user_interface};
  testing::FakeDeviceManagerClient client;
  DriverDirectory drivers{&client};
};

TEST_F(ScriptDeviceHostTest, ProgrammingTheActiveDocumentsDeviceNeverSkipsIt) {
  TMainForm form([] { return false; }, &drivers);
  MainFormDeviceHost host(form, &drivers);
  EXPECT_EQ(host.ActiveDocument(), nullptr);

  testing::ScratchDirectory temp;
  SetDirectory("DriverTemp", temp.path());
  WriteSettingInteger("Devices\\EVERY100", "SkipCheck", 1);
  WriteSettingInteger("Answers", "UpdateQDM", 0);
  testing::DescribedDeviceMaker maker;
  editor::TMDIChild* child = form.OpenDocument("", false);
  ASSERT_TRUE(child);
  ASSERT_EQ(host.ActiveDocument(), &child->document());
  tDevice* device = maker.Add(child->document());
  ASSERT_TRUE(device);
  device->Port = tSimpleString("COM1");
  TreeNode* node = DocumentDeviceNodes(child->document()).at(0);
  const bool programmed = host.ProgramDevice(node);
  EXPECT_EQ(programmed, user_interface.shown().empty());
  const std::string parameters = temp.File("DEVICE.P01");
  ASSERT_TRUE(std::filesystem::exists(parameters));
  // Unchanged since, it is written again all the same.
  std::filesystem::remove(parameters);
  EXPECT_EQ(host.ProgramDevice(node), programmed);
  EXPECT_TRUE(std::filesystem::exists(parameters));
  // No logger answers on the device's port: the calibration is not confirmed.
  EXPECT_FALSE(host.CalibrateDevice(node, true));
}

TEST_F(ScriptDeviceHostTest, ReadOutDialogsAreHiddenAndTheirHandlesEndWithThem) {
  auto form = std::make_unique<TMainForm>([] { return false; }, &drivers);
  MainFormDeviceHost host(*form, &drivers);
  ScriptReadOutDialog* first = host.CreateReadOutDialog();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Controller().DialogState, 0);  // no logger connected
  const uint32_t first_handle = ScriptHandles().Add(first);
  host.DestroyReadOutDialog(first);
  EXPECT_EQ(ScriptHandles().Find<ScriptReadOutDialog>(first_handle), nullptr);

  ScriptReadOutDialog* second = host.CreateReadOutDialog();
  ASSERT_NE(second, nullptr);
  const uint32_t second_handle = ScriptHandles().Add(second);
  EXPECT_EQ(ScriptHandles().Find<ScriptReadOutDialog>(second_handle), second);
  // The main window takes its dialogs with it.
  form.reset();
  EXPECT_EQ(ScriptHandles().Find<ScriptReadOutDialog>(second_handle), nullptr);

  // Without the device manager's lists there is nothing to read out.
  TMainForm batch([] { return false; }, nullptr);
  EXPECT_EQ(MainFormDeviceHost(batch, nullptr).CreateReadOutDialog(), nullptr);
}

}  // namespace
}  // namespace qv::app
