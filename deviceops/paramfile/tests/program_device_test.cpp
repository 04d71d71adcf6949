// Programming a device: the decision table of checks, files and script results, against the fake
// device-manager client's registered devices and a host that records what programming asked of it.
#include "deviceops/paramfile/program_device.h"

#include <gtest/gtest.h>

#include <pty.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "deviceops/paramfile/parameter_file.h"
#include "model/device/device.h"
#include "model/driver/driver_directory.h"
#include "platform/registry.h"
#include "testing/node_holders.h"
#include "testing/scratch_directory.h"
#include "testing/settings_scope.h"

namespace qv {
namespace {

// Stands in for the program around ProgramDeviceSteps. A test sets the public fields before the
// run to choose what the port table, the open, the identity read and the script answer, and
// afterwards reads the counters and the recorded texts. SaveCompanion and RunScript write real
// files, because the steps and the tests look for them on disk.
class RecordingHost : public ProgramHost {
 public:
  const DriverDirectory* Drivers() override { return &drivers; }
  std::span<const tF6DeviceInfo> DeviceTable() override { return table; }
  uint32_t OpenLogger(uint32_t) override { return open_handle; }
  bool PortPresent(const std::string& port) override { return present_port.empty() || port == present_port; }
  // The record is filled even when answers is false, so a caller that ignored the return value
  // would see an identity that was never confirmed. Each attempt counts, which is how the repeated
  // read is observed.
  bool ReadIdentity(uint32_t, std::string& record) override {
    ++reads;
    record = identity;
    return answers;
  }
  void CloseLogger(uint32_t) override { ++closes; }
  // Gives the same answer however often it is asked, unlike QdmLoggerClient::ManagerEnded, which
  // reports an end once and then forgets it.
  bool ManagerEnded() override { return manager_ended; }
  bool SessionBusEnded() override { return bus_ended; }
  void ShowDeviceManager() override { ++manager_shown; }
  void BringDeviceIntoView() override { ++in_view; }
  bool SaveCompanion(const std::string& path) override {
    std::ofstream(path) << "copy";
    return true;
  }
  void ShowProgress(const std::string& text) override { label = text; }
  ScriptRunResult RunScript(const std::string& script, const std::string& argument) override {
    ++runs;
    script_run = script;
    std::ofstream(std::filesystem::path(argument).replace_extension(".log").string(), std::ios::binary)
        << "line 1\r\nline 2\r\n";
    return run;
  }

  DriverDirectory drivers;
  std::vector<tF6DeviceInfo> table;
  // Any nonzero handle stands for an opened logger; 0 is a failed open.
  uint32_t open_handle = 7;
  std::string present_port;  // the only port the manager finds; empty: every port
  std::string identity;
  bool answers = true;
  bool manager_ended = false;  // the library lost its manager during the check
  bool bus_ended = false;      // and the session bus went with it
  // The first value says whether the script loaded, the second is its own result; by default it
  // loads and returns 0, which counts as success.
  ScriptRunResult run{true, 0};
  int reads = 0, closes = 0, manager_shown = 0, in_view = 0, runs = 0;
  std::string label, script_run;
};

// Replaces the registered devices with the given id and port pairs, so a second call drops what
// the first one set. The one driver is the same for every test: MX40, which names MX40P as
// compatible, so a device of type MX40P can be matched either directly or through MX40.
void Register(DriverDirectory& drivers, std::initializer_list<std::pair<const char*, const char*>> entries) {
  drivers.Devices.SetSize(entries.size());
  size_t i = 0;
  for (auto& [id, port] : entries) {
    drivers.Devices[i].DriverId = tSimpleString(id);
    // The index moves on only here, after both fields of the entry have been set.
    drivers.Devices[i++].Port = tSimpleString(port);
  }
  drivers.Drivers.SetSize(1);
  drivers.Drivers[0].Id = tSimpleString("MX40");
  drivers.Drivers[0].Compatible = tSimpleString("MX40P");
  drivers.Drivers[0].PlugInCompatible = tSimpleString("MX40P");
}

// Builds a port table row whose leading bytes are the identity's start. "F6B" makes the check
// treat the row as an F6 logger and open it; with "USB" the check passes even though the open
// would fail.
tF6DeviceInfo TableEntry(const char* identity_start, const char* port) {
  tF6DeviceInfo e;
  std::memcpy(e.bytes.data(), identity_start, std::strlen(identity_start));
  e.SetPortName(port);
  return e;
}

// Builds the 493-byte record a logger answers with: "F6B" at offset 0 and the name from offset 10.
// The name overwrites as many zeros as it has characters, so the length stays 493; "MX40P" fills
// bytes 10 to 14 and the zero at 15 ends it. An empty name leaves only zeros there.
std::string Identity(const char* name) {
  std::string record(493, '\0');
  record.replace(0, 3, "F6B");
  record.replace(10, std::strlen(name), name);
  return record;
}

// A device that programs successfully as it stands: type MX40P on COM1, registered under that
// port, with a script to run. The port table is empty, so no logger is opened unless a test adds a
// row. Each test changes just the condition it is about.
struct Fixture {
  testing::ScratchDirectory temp, program;
  tDevice device;
  RecordingHost host;
  ProgramRequest request;

  Fixture() {
    device.Id = tSimpleString("MX40P");
    device.Port = tSimpleString("COM1");
    device.Driver = tSimpleString("MXDRV");
    request.driver_temp = temp.path();
    request.program_dir = program.path();
    // A fixed time lets the tests compare LastProgramTime exactly, with 46000.5 after a success.
    request.now = 46000.5;
    // The file is in lower case while the device's driver is MXDRV, so each run that reaches the
    // script also needs the lookup that ignores case.
    std::ofstream(program.File("mxdrv.drv")) << "script";
    // The second entry has no port: a compatible device is then registered even for a device whose
    // own port is empty, which the "no port" case relies on.
    Register(host.drivers, {{"MX40P", "COM1"}, {"MX40P", ""}});
  }
  ProgramResult Run() { return ProgramDeviceSteps(device, request, host); }
};

// Success needs a script that loaded and a result that is not positive: 0 and -5 succeed, 1 fails,
// and -202 fails because the script did not load. Only a success records the time and the
// unused-input flag.
TEST(ProgramDevice, ScriptResultDecides) {
  struct Case {
    const char* what;
    ScriptRunResult run;
    bool ok;
    const char* message;
  } cases[] = {
      {"result 0 succeeds", {true, 0}, true, "line 1\r\nline 2"},
      {"the script's own negative result succeeds", {true, -5}, true, "line 1\r\nline 2"},
      {"result 1 fails with the log", {true, 1}, false, "line 1\r\nline 2"},
      {"a script that does not load fails", {false, -202}, false, "line 1\r\nline 2\r\nERROR: Driver script "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    f.host.run = c.run;
    f.device.ActivateUnusedInput = 1;
    ProgramResult r = f.Run();
    EXPECT_EQ(r.ok, c.ok);
    // rfind with position 0 can match only at the start, so this is a prefix test: the load
    // error's text may go on after "Driver script ".
    EXPECT_EQ(r.message.rfind(c.message, 0), 0u) << r.message;
    EXPECT_EQ(f.host.script_run, f.program.File("mxdrv.drv"));
    EXPECT_EQ(f.host.label, "Programming MX40P...");
    // The parameter file is written before the script runs, so it exists whichever way the script
    // ends.
    EXPECT_TRUE(std::filesystem::exists(f.temp.File(kParameterFileName)));
    EXPECT_EQ(f.device.LastProgramTime, c.ok ? 46000.5 : 0.0);
    EXPECT_EQ(f.device.LastProgramActivateUnused, c.ok ? 1 : 0);
  }
}

// Programming is skipped only if it is allowed, a time is recorded, and the flag wanted now equals
// the remembered one. The flag wanted is on when the request asks for every input, even with the
// device's own setting off: remembered 0 and asked 1 programs again, remembered 1 and asked 1
// skips.
TEST(ProgramDevice, SkippingFollowsTheProgrammingRecord) {
  struct Case {
    const char* what;
    double time;
    uint8_t remembered;
    bool allow_skip;
    bool all_inputs;  // every named input asked for, the device's own setting off
    bool skipped;
  } cases[] = {
      {"never programmed", 0.0, 0, true, false, false},
      {"unchanged and allowed", 1.0, 0, true, false, true},
      {"flag changed since", 1.0, 1, true, false, false},
      {"skipping not allowed", 1.0, 0, false, false, false},
      {"every input asked for after a programming without", 1.0, 0, true, true, false},
      {"every input asked for again", 1.0, 1, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    f.device.LastProgramTime = c.time;
    f.device.LastProgramActivateUnused = c.remembered;
    f.request.allow_skip = c.allow_skip;
    f.request.activate_unused = c.all_inputs;
    ProgramResult r = f.Run();
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.skipped, c.skipped);
    EXPECT_EQ(f.host.runs, c.skipped ? 0 : 1);
    EXPECT_EQ(f.device.LastProgramTime, c.skipped ? 1.0 : 46000.5);
    // A skipped run leaves the remembered flag alone; a run that programmed stores the flag it
    // used, taken from the request here because the device's setting is 0.
    EXPECT_EQ(f.device.LastProgramActivateUnused, c.skipped ? c.remembered : c.all_inputs ? 1 : 0);
    EXPECT_EQ(f.device.ActivateUnusedInput, 0) << "the user's setting is not touched";
  }
}

// Each row sets up one outcome of the check and the exact sentence expected. The rows also fix
// which cause wins when several apply: a port that has vanished is reported as gone rather than in
// use or unassigned, and an ended manager or session bus comes before blaming the logger.
TEST(ProgramDevice, CheckMessages) {
  struct Case {
    const char* what;
    const char* port;
    std::vector<tF6DeviceInfo> table;
    uint32_t handle;
    bool answers;
    const char* name;
    // An empty message means the check passes and programming goes on to succeed.
    const char* message;
    // The defaults let a row stop after its message; an empty port here makes every port present,
    // so a row has to name another port, such as COM2, to make its own one gone.
    const char* present_port = "";
    bool manager_ended = false;
    bool bus_ended = false;
    ProgrammingCommand command = ProgrammingCommand::kProgramDevice;
  } cases[] = {
      {"no port, a compatible device registered", "", {}, 7, true, "", "ERROR: Device port not selected!"},
      {"port not registered", "COM9", {}, 7, true, "", "ERROR: Port COM9 is not assigned to a MX40P !"},
      {"port in use", "COM1", {TableEntry("F6B", "COM1")}, 0, true, "", "ERROR: Port COM1 allready in use by another application!"},
      {"no answer", "COM1", {TableEntry("F6B", "COM1")}, 7, false, "", "ERROR: MX40P at COM1 does not respond!"},
      {"wrong logger", "COM1", {TableEntry("F6B", "COM1")}, 7, true, "MX20", "ERROR: Port COM1 is assigned to a MX20 and not to a MX40P!"},
      {"right logger", "COM1", {TableEntry("F6B", "COM1")}, 7, true, "MX40P", ""},
      {"not an F6 logger", "COM1", {TableEntry("USB", "COM1")}, 0, false, "", ""},
      {"device gone, its port still listed", "COM1", {TableEntry("F6B", "COM1")}, 0, true, "",
       "ERROR: The device at port COM1 is gone: it was unplugged or switched off!", "COM2"},
      {"device gone and dropped from the table", "COM1", {TableEntry("F6B", "COM2")}, 7, true, "",
       "ERROR: The device at port COM1 is gone: it was unplugged or switched off!", "COM2"},
      {"device gone and dropped from the registered devices", "COM9", {}, 7, true, "",
       "ERROR: The device at port COM9 is gone: it was unplugged or switched off!", "COM2"},
      // The device manager ended under the check: its failed calls are no word about the logger.
      {"manager ended before the open", "COM1", {TableEntry("F6B", "COM1")}, 0, true, "",
       "ERROR: The device manager ended while MX40P at COM1 was being checked. Choose Program Device again: the "
       "device manager is started again.", "", true},
      {"manager ended during the identity reads", "COM1", {TableEntry("F6B", "COM1")}, 7, false, "",
       "ERROR: The device manager ended while MX40P at COM1 was being checked. Choose Program Device again: the "
       "device manager is started again.", "", true},
      // Programming for another command names that command as the way back: choosing Program Device
      // would neither calibrate nor bring a chart online.
      {"manager ended while calibrating", "COM1", {TableEntry("F6B", "COM1")}, 0, true, "",
       "ERROR: The device manager ended while MX40P at COM1 was being checked. Choose Calibrate Device again: the "
       "device manager is started again.", "", true, false, ProgrammingCommand::kCalibrateDevice},
      {"manager ended while going online", "COM1", {TableEntry("F6B", "COM1")}, 7, false, "",
       "ERROR: The device manager ended while MX40P at COM1 was being checked. Close the chart and choose View > "
       "Diagram (F4) again: the device manager is started again.", "", true, false, ProgrammingCommand::kGoOnline},
      // The session bus ended and took the manager with it: choosing Program Device again cannot help.
      {"session bus ended during the identity reads", "COM1", {TableEntry("F6B", "COM1")}, 7, false, "",
       "ERROR: The session bus ended while MX40P at COM1 was being checked. No device manager can be reached "
       "without it: save your work, quit KORAX and start it again in a desktop session.", "", true, true},
      // Programming chosen after the bus ended: the manager lists nothing, and no port is to blame.
      {"session bus ended before the command", "COM9", {}, 7, true, "",
       "ERROR: The session bus ended. No device manager can be reached without it: save your work, quit KORAX and "
       "start it again in a desktop session.", "", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    f.request.skip_check = false;
    f.device.Port = tSimpleString(c.port);
    f.host.table = c.table;
    f.host.open_handle = c.handle;
    f.host.present_port = c.present_port;
    f.host.answers = c.answers;
    f.host.manager_ended = c.manager_ended;
    f.host.bus_ended = c.bus_ended;
    f.request.command = c.command;
    f.host.identity = Identity(c.name);
    // A nonzero time has to be there first, otherwise the later comparison with 0.0 could not show
    // that a failed check erases the programming record.
    f.device.LastProgramTime = 3.0;
    ProgramResult r = f.Run();
    bool passes = std::string(c.message).empty();
    EXPECT_EQ(r.ok, passes);
    if (!passes) {
      EXPECT_EQ(r.message, c.message);
      // A failed check stops everything before the script is reached.
      EXPECT_EQ(f.host.runs, 0);
      EXPECT_EQ(f.device.LastProgramTime, 0.0);
    }
  }
  // Without any answer the identity is read twice, and the handle is closed.
  Fixture f;
  f.host.table = {TableEntry("F6B", "COM1")};
  f.host.answers = false;
  f.Run();
  EXPECT_EQ(f.host.reads, 2);
  // Exactly one close for the one successful open, even though both reads failed.
  EXPECT_EQ(f.host.closes, 1);
}

// The open fails because another program holds the port's node (a lock on it): the sentence names the
// node and the hold, as the search does, instead of the plain "in use".
TEST(ProgramDevice, APortAnotherProgramHoldsIsNamedWithItsNode) {
  // Has to be in place before the Registry is written below, so that the port entry goes into the
  // test's own settings.
  testing::SettingsScope settings;
  int master = -1, slave = -1;
  char name[256] = {};
  // A pseudo-terminal supplies a real device node that can be locked without any hardware; openpty
  // writes the node's path into name.
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  const std::string node = name;
  {
    Registry machine(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(machine.OpenKey("\\SOFTWARE\\Quorvik\\Device Manager\\Hardware\\Ports\\COM1", true));
    // Ties COM1 to the pseudo-terminal's node. This entry is how the message can name a path when
    // the programming steps only know the port.
    ASSERT_TRUE(machine.WriteString("InternalName", node));
  }
  {
    // The lock has to be held for the whole run, so the run stays inside this block, and the
    // holder is gone before the descriptors are closed.
    testing::NodeLockHolder holder(node);
    ASSERT_TRUE(holder.Locked());
    Fixture f;
    f.request.skip_check = false;
    f.host.table = {TableEntry("F6B", "COM1")};
    // A failed open on a port that is still present is the same setup as the plain "port in use"
    // case; only the held node changes the sentence.
    f.host.open_handle = 0;
    f.host.present_port = "COM1";
    const ProgramResult r = f.Run();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, "ERROR: COM1 is in use by another program, which holds its node " + node + ": close that program.");
  }
  close(slave);
  close(master);
}

// With the check skipped, the missing port is not reported as "not selected" but surfaces later,
// when the parameter file cannot be created.
TEST(ProgramDevice, SkipCheckAndRegisteredCompatibleDriver) {
  Fixture f;
  f.request.skip_check = true;
  f.device.Port = tSimpleString("");
  f.host.drivers.Devices.SetSize(0);
  // Without a port there is no parameter file.
  ProgramResult r = f.Run();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, "ERROR: Cannot create parameter file!");

  // A compatible registered driver: the logger's own name becomes the compatible Id.
  Fixture g;
  // Registers MX40 instead of the fixture's MX40P, so the device matches only through the driver's
  // compatible name. The registered id then ends up in CompatiblePlugInId and the name read from
  // the logger in CompatibleId.
  Register(g.host.drivers, {{"MX40", "COM1"}});
  g.host.table = {TableEntry("F6B", "COM1")};
  g.host.identity = Identity("MX40P");
  EXPECT_TRUE(g.Run().ok);
  EXPECT_STREQ(g.device.CompatibleId.text(), "MX40P");
  EXPECT_STREQ(g.device.CompatiblePlugInId.text(), "MX40");
}

// A list count in the device's comment that cannot be read names its line; no parameter file is
// written and no script runs.
TEST(ProgramDevice, AnUnreadableCountInTheCommentIsNamedAndWritesNoFile) {
  Fixture f;
  // Lines are counted from 1 over the whole comment, tags included: <DPF> is 1, [ExParameters] is
  // 2 and StringCount=two is 3, the number in the message.
  f.device.Comment = tSimpleString("<DPF>\n[ExParameters]\nStringCount=two\n</DPF>");
  ProgramResult r = f.Run();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, "ERROR: Line 3 of the device's comment: StringCount=two is not a number of items.");
  EXPECT_FALSE(std::filesystem::exists(f.temp.File(kParameterFileName)));
  EXPECT_EQ(f.host.runs, 0);
  EXPECT_EQ(f.device.LastProgramTime, 0.0);
}

// The driver F6B succeeds without any script. DEVICE.P02 follows the triggers: with none, a stale
// copy is removed, and with one it is written before the script is looked up, so it is there even
// when that lookup fails.
TEST(ProgramDevice, DriverRulesAndCompanionFile) {
  Fixture f;
  f.device.Driver = tSimpleString("F6B");
  std::ofstream(f.temp.File("DEVICE.P02")) << "stale";
  EXPECT_TRUE(f.Run().ok);
  EXPECT_EQ(f.host.runs, 0);
  EXPECT_FALSE(std::filesystem::exists(f.temp.File("DEVICE.P02")));

  Fixture g;
  g.device.Record.Triggers.SetSize(1);
  g.device.Driver = tSimpleString("NODRV");
  ProgramResult r = g.Run();
  EXPECT_FALSE(r.ok);
  // When no file matches, the message carries the path with the driver's name and .DRV.
  EXPECT_EQ(r.message, "ERROR: File " + g.program.File("NODRV.DRV") + " not found!");
  EXPECT_TRUE(std::filesystem::exists(g.temp.File("DEVICE.P02")));

  // Signals without a channel: the files are written, the script does not run.
  Fixture h;
  h.device.ChannelShortage = 0;
  // Two calculated signals, f0 and f1, each the source of one FastRec entry, give the Count = 2 in
  // the message. The input and output lists are updated only after both arrays are filled.
  h.device.Calc.resize(2);
  h.device.Record.FastRec.resize(2);
  for (int i = 0; i < 2; ++i) {
    h.device.Calc[size_t(i)].Name = tSimpleString(i ? "f1" : "f0");
    h.device.Calc[size_t(i)].TypeCode = InputType::Calculated;
    h.device.Record.FastRec[size_t(i)].Source = tSimpleString(i ? "f1" : "f0");
  }
  h.device.UpdateInputList();
  h.device.UpdateOutputList();
  ProgramResult s = h.Run();
  EXPECT_FALSE(s.ok);
  EXPECT_EQ(s.message, "ERROR: Too many online-calculations or CAN signals (Count = 2)!");
  EXPECT_EQ(h.host.runs, 0);
  EXPECT_TRUE(std::filesystem::exists(h.temp.File(kParameterFileName)));
}

// The star in a label is replaced by the device's name; a label without one gets the name put in
// front, with no space added.
TEST(ProgramDevice, LabelAndScriptName) {
  EXPECT_EQ(ProgrammingLabel("Programming *...", "MX40P"), "Programming MX40P...");
  EXPECT_EQ(ProgrammingLabel("Programming", "MX40P"), "MX40PProgramming");
  testing::ScratchDirectory dir;
  // With no such file the upper-case .DRV path comes back rather than an empty one, so the caller
  // always has a name to report. Once Abc.Drv exists, its spelling on disk is returned, which
  // matters where file names are case-sensitive.
  EXPECT_EQ(FindDriverScript(dir.path(), "ABC"), dir.File("ABC.DRV"));
  std::ofstream(dir.File("Abc.Drv")) << "x";
  EXPECT_EQ(FindDriverScript(dir.path(), "ABC"), dir.File("Abc.Drv"));
}

}  // namespace
}  // namespace qv
