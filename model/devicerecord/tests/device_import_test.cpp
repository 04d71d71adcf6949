// Importing device settings from another document through the scripted services: the stored-device
// list, the third device read past the first two whole, import as another driver, the document
// marked modified when the settings cannot be read, and the refusals that change nothing.
#include "model/devicerecord/device_import.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "model/device/device.h"
#include "model/devicerecord/document_devices.h"
#include "model/document/document_file.h"
#include "model/document/tests/document_test_support.h"
#include "model/driver/add_device.h"
#include "model/driver/tests/driver_test_support.h"
#include "model/files/disk_space.h"
#include "model/settings/settings.h"
#include "model/ui/ui_services.h"
#include "platform/scoped_override.h"

namespace qv {
namespace {

using qv::testing::Description;

// A list box in memory.
class ListControl : public PortListControl {
 public:
  std::string Text() const override { return index >= 0 ? lines[size_t(index)] : std::string(); }
  int ItemIndex() const override { return index; }
  void SetItemIndex(int i) override { index = i; }
  int Count() const override { return int(lines.size()); }
  void Clear() override {
    lines.clear();
    index = -1;
  }
  void Add(const std::string& text) override { lines.push_back(text); }
  std::vector<std::string> lines;
  int index = -1;
};

// What the selection dialog was shown, and how the test answers it: the lines to choose (-1 keeps
// the dialog's own choice) or a cancel. During the modal run it may act like the device manager.
struct DialogScript {
  int stored = -1;
  int import_as = -1;
  bool cancel = false;
  std::function<void()> while_open;
  // Recorded.
  int shown = 0;
  std::string file_name;
  std::vector<std::string> stored_lines;
  std::vector<std::string> import_lines;
};

class ScriptedSelectDialog : public SelectDeviceParDialog {
 public:
  explicit ScriptedSelectDialog(DialogScript& script) : script_(script) {}
  void SetFileName(const std::string& file_name) override { script_.file_name = file_name; }
  PortListControl& ListBox() override { return list_; }
  PortListControl& DevListBox() override { return dev_list_; }
  int32_t ShowModal() override {
    ++script_.shown;
    if (script_.while_open) script_.while_open();
    script_.stored_lines = list_.lines;
    script_.import_lines = dev_list_.lines;
    if (script_.cancel) return kModalCancel;
    if (script_.stored >= 0) list_.index = script_.stored;
    if (script_.import_as >= 0) dev_list_.index = script_.import_as;
    return kModalOk;
  }

 private:
  DialogScript& script_;
  ListControl list_, dev_list_;
};

class DeviceImportTest : public qv::testing::DriverFixture {
 protected:
  void SetUp() override {
    AddDriver(Description("ALPHA", "DigitalInCount=2\n", "F6", "Alpha"));
    AddDriver(Description("BETA", "DigitalInCount=3\n", "F6", "Beta"));
    ReadDrivers();
    client.Connect("COM1", 2);
    drivers.UpdateDeviceList();  // lines: "Beta (COM1)", "Alpha (Offline)", "Beta (Offline)"
    hooks_.emplace(drivers);
  }

  // A saved document holding one device per driver Id, each with its first digital input named
  // after its position.
  std::string SaveSource(const std::vector<std::string>& ids) {
    Document source;
    for (size_t k = 0; k < ids.size(); ++k) {
      TreeNode* node = AddDevice(source, drivers, ids[k]);
      EXPECT_NE(node, nullptr);
      source.GetDevice(node)->DigitalIn[0].Name = tSimpleString(("Stored" + std::to_string(k + 1)).c_str());
      source.GetDevice(node)->Port = tSimpleString(("COM" + std::to_string(k + 7)).c_str());
    }
    const std::string path = scratch.File("source.krx");
    std::string save_error;
    EXPECT_TRUE(SaveToFileDirect(source, path, &save_error)) << save_error;
    return path;
  }

  DeviceSettingsImport Import() {
    return DeviceSettingsImport(doc, drivers, [this] { return std::make_unique<ScriptedSelectDialog>(script); });
  }

  static std::string Name(const SimpleVector<tDigitalIn>& inputs, size_t i) {
    return std::string(inputs[i].Name.text(), inputs[i].Name.length());
  }

  ScriptedUserInterface ui;
  UserInterfaceScope scope{ui};
  DialogScript script;
  std::optional<DocumentDevicesScope> hooks_;
  ScopedOverride<DiskQuery> disk_{SetDiskQuery, [](const std::string&, DiskFigures& f) {
                                    f.free_available = f.total = f.total_free = uint64_t(1) << 40;
                                    f.cluster_size = 1;
                                    f.sector_size = 512;
                                    return true;
                                  }};
};

TEST_F(DeviceImportTest, ThirdStoredDeviceIsImportedAsTheChosenEntry) {
  const std::string path = SaveSource({"ALPHA", "BETA", "ALPHA"});
  ui.AnswerText(path);
  script.stored = 2;
  script.import_as = 1;  // "Alpha (Offline)"
  DeviceSettingsImport import = Import();
  EXPECT_TRUE(import.ImportDeviceSettings());

  ASSERT_EQ(ui.shown().size(), 1u);
  EXPECT_EQ(ui.shown()[0].kind, ScriptedUserInterface::Kind::OpenFile);
  EXPECT_EQ(ui.shown()[0].caption, "Import Device Settings");
  EXPECT_EQ(ui.shown()[0].filter, "KORAX Files|*.krx|All Files|*.*");
  EXPECT_EQ(ui.shown()[0].text, GetDirectory("Data"));
  EXPECT_EQ(script.file_name, path);
  EXPECT_EQ(script.stored_lines, (std::vector<std::string>{"1: ALPHA", "2: BETA", "3: ALPHA"}));
  EXPECT_EQ(script.import_lines, drivers.Lines);
  EXPECT_EQ(import.OpenDialog(), nullptr);

  ASSERT_EQ(doc.DevicesRoot()->ChildCount(), 1u);
  tDevice* device = doc.GetFirstDevice();
  EXPECT_STREQ(device->Id.text(), "ALPHA");
  EXPECT_STREQ(device->Port.text(), "COM9");
  EXPECT_EQ(Name(device->DigitalIn, 0), "Stored3");
  EXPECT_EQ(doc.Modified, 1);
}

// The new device is made on the entry's port; the stored record's port then takes its place, as a
// document's stored port always does.
TEST_F(DeviceImportTest, ImportAsAnotherDriver) {
  const std::string path = SaveSource({"ALPHA"});
  ui.AnswerText(path);
  script.import_as = 0;  // "Beta (COM1)"; the first stored device stays selected
  EXPECT_TRUE(Import().ImportDeviceSettings());
  tDevice* device = doc.GetFirstDevice();
  ASSERT_NE(device, nullptr);
  EXPECT_STREQ(device->Id.text(), "BETA");
  EXPECT_STREQ(device->Port.text(), "COM7");
  ASSERT_EQ(device->DigitalIn.size(), 3u);
  EXPECT_EQ(Name(device->DigitalIn, 0), "Stored1");
  EXPECT_EQ(Name(device->DigitalIn, 2), "");  // the driver's own item keeps its preset
}

// The device manager's list changes while the dialog is open: "Import as" shows the new lines and
// keeps the entry the user chose (driver and port) on its new line; the device made is of that
// entry. An entry no longer listed leaves nothing chosen, and OK then makes no device.
TEST_F(DeviceImportTest, DeviceListChangeWhileOpenRefillsImportAsAndKeepsTheChoice) {
  const std::string path = SaveSource({"ALPHA"});
  struct Case {
    const char* name;
    int chosen;  // the line chosen before the change
    std::function<void()> change;
    std::vector<std::string> lines;
    int kept;
    const char* made;  // the device's driver, or null for none
  };
  const Case cases[] = {
      {"a logger comes above the choice", 2, [&] { client.Connect("COM2", 1); },
       {"Beta (COM1)", "Alpha (COM2)", "Alpha (Offline)", "Beta (Offline)"}, 3, "BETA"},
      {"the logger above the choice goes", 2, [&] { client.Disconnect("COM2"); },
       {"Beta (COM1)", "Alpha (Offline)", "Beta (Offline)"}, 1, "ALPHA"},
      {"the chosen logger goes", 0, [&] { client.Disconnect("COM1"); }, {"Alpha (Offline)", "Beta (Offline)"}, -1,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t devices = doc.DevicesRoot()->ChildCount();
    ui.AnswerText(path);
    DeviceSettingsImport import = Import();
    script.while_open = [&] {
      ASSERT_NE(import.OpenDialog(), nullptr);
      import.OpenDialog()->DevListBox().SetItemIndex(c.chosen);
      c.change();
      drivers.UpdateDeviceList();
      import.UpdateDevicePortList();  // what the window does on the device manager's notification
      EXPECT_EQ(import.OpenDialog()->DevListBox().ItemIndex(), c.kept);
    };
    EXPECT_EQ(import.ImportDeviceSettings(), c.made != nullptr);
    EXPECT_EQ(script.import_lines, c.lines);
    if (!c.made) {
      EXPECT_EQ(doc.DevicesRoot()->ChildCount(), devices);
      continue;
    }
    ASSERT_EQ(doc.DevicesRoot()->ChildCount(), devices + 1);
    tDevice* device = doc.GetDevice(doc.DevicesRoot()->Child(devices));
    ASSERT_NE(device, nullptr);
    EXPECT_STREQ(device->Id.text(), c.made);
  }
}

TEST_F(DeviceImportTest, UnreadableSettingsKeepThePresetDeviceAndMarkTheDocument) {
  const std::string path = SaveSource({"ALPHA"});
  // The file is cut inside the device's items while the dialog is open: the listing worked, reading
  // the settings fails.
  script.while_open = [&] {
    std::string bytes;
    {
      std::ifstream in(path, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const size_t at = bytes.find("Stored1");
    ASSERT_NE(at, std::string::npos);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(at + 3));
  };
  ui.AnswerText(path);
  script.import_as = 1;
  std::string error;
  EXPECT_FALSE(Import().ImportDeviceSettings(&error));
  EXPECT_EQ(error, "The stored settings of the chosen device cannot be read.");
  EXPECT_EQ(script.shown, 1);
  ASSERT_EQ(doc.DevicesRoot()->ChildCount(), 1u);
  EXPECT_EQ(Name(doc.GetFirstDevice()->DigitalIn, 0), "");
  EXPECT_EQ(doc.Modified, 1);
}

TEST_F(DeviceImportTest, RefusalsLeaveTheDocumentUnchanged) {
  const std::string with_devices = SaveSource({"ALPHA", "BETA"});
  // A document without devices (its root has no field 2).
  Document empty;
  const std::string without = scratch.File("empty.krx");
  ASSERT_TRUE(SaveToFileDirect(empty, without));
  // A document of a later version.
  const std::string later = scratch.File("later.krx");
  {
    qv::testing::KrxBytes b;
    b.Start().Number(1).Text(1, "KORAX").Number(2).Raw(qv::testing::Bytes{2, 0, 1, 0}).End().End();
    std::ofstream(later, std::ios::binary).write(reinterpret_cast<const char*>(b.bytes.data()), std::streamsize(b.bytes.size()));
  }
  // A column text typed into the dialog.
  const std::string text = scratch.File("run.csv");
  std::ofstream(text) << "Time;Temp\ns;C\n0;20.5\n";
  // Each refusal but a cancel says why.
  struct Case {
    const char* what;
    std::optional<std::string> file;
    bool cancel;
    int shown;
    const char* error;
  } cases[] = {
      {"file dialog cancelled", std::nullopt, false, 0, ""},
      {"missing file", scratch.File("none.krx"), false, 0, "The file cannot be read."},
      {"no devices", without, false, 0, "The document holds no devices."},
      {"later version", later, false, 0, "The document was not written by this program or by a version it can read."},
      {"column text", text, false, 0, "The file is not a document: its first bytes are wrong."},
      {"selection cancelled", with_devices, true, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    script = DialogScript{};
    script.cancel = c.cancel;
    ui.AnswerText(c.file);
    std::string error;
    EXPECT_FALSE(Import().ImportDeviceSettings(&error));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(script.shown, c.shown);
    EXPECT_EQ(doc.DevicesRoot()->ChildCount(), 0u);
    EXPECT_EQ(doc.Modified, 0);
  }
}

TEST_F(DeviceImportTest, ReadingAStoredDeviceBeyondTheFileFails) {
  const std::string path = SaveSource({"ALPHA", "BETA"});
  TreeNode* node = AddDevice(doc, drivers, "ALPHA");
  EXPECT_FALSE(ReadImportDeviceSettings(path, doc, 2, node));
  EXPECT_FALSE(ReadImportDeviceSettings(path, doc, -1, node));
  EXPECT_TRUE(ReadImportDeviceSettings(path, doc, 0, node));
  EXPECT_EQ(Name(doc.GetDevice(node)->DigitalIn, 0), "Stored1");
}

}  // namespace
}  // namespace qv
