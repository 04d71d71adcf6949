// The Options, Info and Log pages: the program name and Info page, the port list, autorun as an XDG
// autostart entry, the port properties with the parallel-port check, the author line, the log; and
// the parallel-port diagnosis over folders that stand in for /proc, /sys and /dev.
#include "devman/gui/manager_pages_presenter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "devman/gui/autostart_entry.h"
#include "devman/gui/tests/dialog_test_support.h"
#include "model/ui/ui_services.h"
#include "platform/safe_file.h"

namespace qv {
namespace {

using namespace qv::testing;

class ManagerPagesPresenterTest : public ::testing::Test {
 protected:
  ManagerPagesPresenter& Prepare() {
    pages_ = std::make_unique<ManagerPagesPresenter>(*table_);
    pages_->SetParportRoots(roots_);
    pages_->SetSetupDialog([this](int port) { dialogs_.push_back(port); });
    pages_->Prepare();
    return *pages_;
  }
  gui::ControlState& Control(const char* name) { return pages_->view()[name]; }
  void ClickAutoRun(bool checked) {
    Control("AutoRunCheckBox").checked = checked;
    pages_->AutoRunCheckBoxClick();
  }
  void Properties(int list_position) {
    Control("PortListBox").item_index = list_position;
    pages_->SetupPortButtonClick();
  }

  DialogInstallation installation_;
  ScriptedUserInterface ui_;
  UserInterfaceScope ui_scope_{ui_};
  ScratchDirectory machine_;  // empty /proc, /sys and /dev
  ParportRoots roots_{machine_.File("proc"), machine_.File("sys"), machine_.File("dev"), true, 1000, {1000}};
  std::unique_ptr<tCommunication> table_ = installation_.MakeTable();
  std::unique_ptr<ManagerPagesPresenter> pages_;
  std::vector<int> dialogs_;
};

// The user tells the adapters apart by their devices, as in the grid; the autostart box says what
// it does here.
TEST_F(ManagerPagesPresenterTest, ThePortListNamesEachPortsDevice) {
  installation_.install.serial_devices.paths = {"/dev/ttyUSB0"};
  PortInstallation::SetInternalName("COM2", "/dev/serial/by-id/usb-Maker_Logger_7-if00-port0");
  table_ = installation_.MakeTable();
  table_->ReadRegistry();
  Prepare();
  EXPECT_EQ(Control("PortListBox").items,
            (std::vector<std::string>{"COM1 (/dev/ttyUSB0)", "COM2 (/dev/serial/by-id/usb-Maker_Logger_7-if00-port0)", "LPT1"}));
  EXPECT_EQ(Control("AutoRunCheckBox").text, "&Load Quorvik Device Manager automatically when you log in to the desktop");
}

TEST_F(ManagerPagesPresenterTest, PreparesNameListAndInfoPage) {
  Prepare();
  const std::string version = std::to_string(QV_VERSION_MAJOR) + "." + std::to_string(QV_VERSION_MINOR) + "." +
                              std::to_string(QV_VERSION_PATCH);
  EXPECT_EQ(Control("ProgramName").text, "Quorvik Device Manager V" + version);
  EXPECT_EQ(Control("PortListBox").items, (std::vector<std::string>{"COM1", "COM2", "LPT1"}));
  EXPECT_TRUE(Control("OptionsPage").visible);
  EXPECT_FALSE(Control("AutoRunCheckBox").checked);
  const std::string& memo = Control("InfoMemo").text;
  EXPECT_NE(memo.find("\r\nProgram Version: " + version + ".0\r\nData Set Version: 1.2.3\r\n"), std::string::npos);
  EXPECT_NE(memo.find("administrator privileges."), std::string::npos);
  EXPECT_NE(memo.find("\r\nPlatform: Linux"), std::string::npos);
  EXPECT_NE(memo.find("\r\nVersion: "), std::string::npos);
  EXPECT_EQ(pages_->DriverState(), kParportDriven);

  PortInstallation::SetMachine(kDeviceManagerKey, "HideOptions", 1);
  table_ = installation_.MakeTable();
  Prepare();
  EXPECT_FALSE(Control("OptionsPage").visible);
}

TEST_F(ManagerPagesPresenterTest, AutorunWritesAndRemovesTheAutostartEntry) {
  Prepare();
  // No "Path": the box does not stay checked, nothing is written, and the user is told why.
  ClickAutoRun(true);
  EXPECT_FALSE(Control("AutoRunCheckBox").checked);
  EXPECT_FALSE(std::filesystem::exists(AutostartEntryPath()));
  ASSERT_EQ(ui_.shown().size(), 1u);
  EXPECT_NE(ui_.shown()[0].text.find("name no command line for it (the text \"Path\" under "
                                     "\"HKEY_LOCAL_MACHINE\\SOFTWARE\\Quorvik\\Device Manager\")"),
            std::string::npos)
      << ui_.shown()[0].text;

  const std::string command = "/opt/quorvik/qvdevman -show 100%\\";
  PortInstallation::SetMachineText(kDeviceManagerKey, "Path", command);
  ClickAutoRun(true);
  EXPECT_TRUE(Control("AutoRunCheckBox").checked);
  EXPECT_EQ(AutostartEntryPath(), std::string(std::getenv("XDG_CONFIG_HOME")) + "/autostart/qvdevman.desktop");
  std::string text;
  ASSERT_TRUE(ReadWholeFile(AutostartEntryPath(), text));
  EXPECT_NE(text.find("[Desktop Entry]\nType=Application\n"), std::string::npos);
  EXPECT_NE(text.find("\nExec=/opt/quorvik/qvdevman -show 100%%\\\\\n"), std::string::npos);
  EXPECT_EQ(AutostartCommand(), command);

  // A new start shows the entry.
  Prepare();
  EXPECT_TRUE(Control("AutoRunCheckBox").checked);

  ClickAutoRun(false);
  EXPECT_FALSE(Control("AutoRunCheckBox").checked);
  EXPECT_FALSE(std::filesystem::exists(AutostartEntryPath()));
  // Nothing to remove (the entry went meanwhile): the box stays clear, for nothing starts.
  ClickAutoRun(false);
  EXPECT_FALSE(Control("AutoRunCheckBox").checked);
  EXPECT_EQ(ui_.shown().size(), 1u);

  // An entry that cannot be written (its folder's place taken by a file) leaves the box clear and
  // says where.
  const std::string folder = std::string(std::getenv("XDG_CONFIG_HOME")) + "/autostart";
  std::filesystem::remove_all(folder);
  std::ofstream(folder) << "not a folder";
  ClickAutoRun(true);
  std::filesystem::remove(folder);
  EXPECT_FALSE(Control("AutoRunCheckBox").checked);
  ASSERT_EQ(ui_.shown().size(), 2u);
  EXPECT_EQ(ui_.shown()[1].text, "The entry that starts the device manager at log-in could not be written to " +
                                     AutostartEntryPath() + ": check that you may write to that folder.");
}

TEST_F(ManagerPagesPresenterTest, AutorunCommandCannotAddLinesToTheEntry) {
  PortInstallation::SetMachineText(kDeviceManagerKey, "Path", "/bin/qvdevman\nHidden=true");
  Prepare();
  ClickAutoRun(true);
  std::string text;
  ASSERT_TRUE(ReadWholeFile(AutostartEntryPath(), text));
  EXPECT_EQ(text.find("\nHidden=true"), std::string::npos);
  EXPECT_EQ(AutostartCommand(), "/bin/qvdevman\nHidden=true");
}

TEST_F(ManagerPagesPresenterTest, PropertiesOpenTheDialogOrTheParallelPortCheck) {
  Prepare();
  Properties(-1);
  EXPECT_TRUE(dialogs_.empty());
  // Direct access open: the dialog at once, for LPT1 too.
  Properties(2);
  Properties(0);
  EXPECT_EQ(dialogs_, (std::vector<int>{2, 0}));
  EXPECT_TRUE(ui_.shown().empty());

  // Closed, with nothing of the kernel's parallel-port support: the check for LPT1, the dialog for COM1.
  installation_.install.access.Close();
  dialogs_.clear();
  Properties(2);
  EXPECT_TRUE(dialogs_.empty());
  ASSERT_EQ(ui_.shown().size(), 1u);
  EXPECT_EQ(ui_.shown()[0].caption, "Quorvik Parallel Port Driver Installation");
  EXPECT_EQ(ui_.shown()[0].flags, MB_OK | MB_ICONERROR);
  EXPECT_NE(ui_.shown()[0].text.find("Kernel module parport: not loaded."), std::string::npos);
  EXPECT_NE(ui_.shown()[0].text.find("modprobe parport_pc ppdev"), std::string::npos);
  EXPECT_EQ(pages_->DriverState(), kParportNotInstalled);
  EXPECT_NE(Control("InfoMemo").text.find("\r\n\r\nParallel ports are not supported:"), std::string::npos);
  Properties(0);
  EXPECT_EQ(dialogs_, std::vector<int>{0});
}

TEST_F(ManagerPagesPresenterTest, AuthorLineIsInsertedOnceAsTheThirdLine) {
  Prepare();
  const std::string before = Control("InfoMemo").text;
  pages_->ProgramNameClick();
  pages_->ProgramNameClick();
  const std::string& after = Control("InfoMemo").text;
  const size_t second = before.find("\r\n", before.find("\r\n") + 2) + 2;
  EXPECT_EQ(after, before.substr(0, second) + ManagerPagesPresenter::kAuthorLine + "\r\n" + before.substr(second));
  pages_->TabSheet3Show();
  pages_->ProgramNameClick();
  EXPECT_EQ(Control("InfoMemo").text, after);
}

TEST_F(ManagerPagesPresenterTest, LogIsHiddenClearedAndSaved) {
  Prepare();
  pages_->SaveLogButtonClick();
  EXPECT_TRUE(ui_.shown().empty());  // nothing to save, no dialog

  const std::string file = machine_.File("saved.txt");
  Control("LogMemo").text = "one\r\ntwo\xE4";
  ui_.AnswerText(file);
  pages_->SaveLogButtonClick();
  ASSERT_EQ(ui_.shown().size(), 1u);
  EXPECT_EQ(ui_.shown()[0].caption, "Save Log As");
  EXPECT_EQ(ui_.shown()[0].filter, "ASCII-Files|*.txt");
  EXPECT_EQ(ui_.shown()[0].value, "*.txt");
  std::string text;
  ASSERT_TRUE(ReadWholeFile(file, text));
  EXPECT_EQ(text, "one\r\ntwo\xE4");

  // A file that cannot be written is skipped.
  ui_.AnswerText(machine_.File("missing/folder/x.txt"));
  pages_->SaveLogButtonClick();
  pages_->Button1Click();
  EXPECT_EQ(Control("LogMemo").text, "");
}

// The diagnosis over a machine of the test's own.
class ParportDiagnosisTest : public ::testing::Test {
 protected:
  void Write(const std::string& relative, const std::string& text, mode_t mode = 0644) {
    const std::string path = machine_.File(relative);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
    chmod(path.c_str(), mode);
  }
  void Folder(const std::string& relative) { std::filesystem::create_directories(machine_.File(relative)); }
  ParportDiagnosis Diagnose(bool open, std::vector<gid_t> groups = {1000}) {
    return DiagnoseParallelPorts(open, {machine_.File("proc"), machine_.File("sys"), machine_.File("dev"), true, 1000,
                                        std::move(groups)});
  }
  static bool Has(const ParportDiagnosis& d, const std::string& line) {
    return std::find(d.lines.begin(), d.lines.end(), line) != d.lines.end();
  }

  ScratchDirectory machine_;
};

TEST_F(ParportDiagnosisTest, ReportsModulesNodesAndAccess) {
  Folder("dev");
  ParportDiagnosis d = Diagnose(false);
  EXPECT_EQ(d.state, kParportNotInstalled);
  EXPECT_TRUE(Has(d, "Kernel module parport: not loaded."));
  EXPECT_TRUE(Has(d, "No device nodes " + machine_.File("dev/parport*") + "."));

  // parport and parport_pc loaded (one listed, one built in), ppdev not: no nodes.
  Write("proc/modules", "parport_pc 45056 0 - Live 0x0\nlp 20480 0 - Live 0x0\n");
  Folder("sys/module/parport");
  d = Diagnose(false);
  EXPECT_EQ(d.state, kParportModuleFailed);
  EXPECT_TRUE(Has(d, "Kernel module parport: loaded."));
  EXPECT_TRUE(Has(d, "Kernel module parport_pc: loaded."));
  EXPECT_TRUE(Has(d, "Kernel module ppdev: not loaded."));
  EXPECT_EQ(d.advice, "Load the module ppdev as administrator: modprobe ppdev");

  // Everything loaded and a node the user may not use.
  Write("proc/modules", "parport_pc 45056 0 - Live 0x0\nppdev 24576 0 - Live 0x0\n");
  Write("dev/parport0", "", 0660);
  Write("dev/parportx", "", 0666);  // not a port node
  d = Diagnose(false);
  EXPECT_EQ(d.state, kParportUnsupported);
  const std::string node = machine_.File("dev/parport0");
  ASSERT_EQ(std::count_if(d.lines.begin(), d.lines.end(), [](const std::string& l) { return l.find("parportx") != l.npos; }), 0);
  bool denied = false;
  for (const std::string& line : d.lines) denied |= line.rfind(node + ": no read and write access", 0) == 0;
  EXPECT_TRUE(denied);
  EXPECT_NE(d.advice.find("membership of the group"), std::string::npos);

  // In the node's group, with the ports driven directly: only the nodes are reported.
  struct stat info;
  ASSERT_EQ(stat(node.c_str(), &info), 0);
  d = Diagnose(true, {1000, info.st_gid});
  EXPECT_EQ(d.state, kParportDriven);
  ASSERT_EQ(d.lines.size(), 1u);
  EXPECT_EQ(d.lines[0].rfind(node + ": read and write access", 0), 0u);
  EXPECT_TRUE(d.advice.empty());
}

}  // namespace
}  // namespace qv
