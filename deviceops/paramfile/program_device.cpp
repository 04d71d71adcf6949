#include "deviceops/paramfile/program_device.h"

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "deviceops/paramfile/parameter_file.h"
#include "model/device/device.h"
#include "model/driver/driver_directory.h"
#include "model/driver/port_node.h"
#include "platform/ascii_text.h"
#include "platform/desktop_text.h"
#include "platform/paths.h"

namespace qv {
namespace {

std::string Text(const tSimpleString& s) { return std::string(s.text(), s.length()); }

bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (std::tolower(x) != std::tolower(y)) return false;
  }
  return true;
}

// The path with its extension replaced.
std::string WithExtension(const std::string& path, const char* extension) {
  return std::filesystem::path(path).replace_extension(extension).string();
}

// The log's lines joined with CR LF, as the message box shows them; empty without a log.
std::string ReadLog(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text, line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!text.empty()) text += "\r\n";
    text += line;
  }
  return text;
}

bool HasTriggerItems(const tDevice& device) { return !device.Record.Triggers.empty(); }

std::string DeviceGoneMessage(const std::string& port) {
  return "ERROR: The device at port " + port + " is gone: it was unplugged or switched off!";
}

// A port whose node another program holds names that program's hold, as the search does; a port
// another client of the device manager has open keeps the plain sentence.
std::string PortInUseMessage(const std::string& port) {
  const std::string held = PortNodeProblemText(port);
  if (held.empty()) return "ERROR: Port " + port + " allready in use by another application!";
  return "ERROR: " + std::string(TrimAsciiSpace(held));
}

std::string ManagerEndedMessage(const std::string& id, const std::string& port, bool session_bus_ended,
                                ProgrammingCommand command) {
  return "ERROR: " + ManagerEndText(session_bus_ended, " while " + id + " at " + port + " was being checked",
                                    ProgramAgainText(command) + ": the device manager is started again.");
}

// The port, registration and identity checks; false with the message when one fails.
bool CheckDevice(tDevice& device, ProgramHost& host, ProgrammingCommand command, std::string& message) {
  const std::string id = Text(device.Id), port = Text(device.Port);
  const DriverDirectory* drivers = host.Drivers();
  if (port.empty()) {
    bool noted = false;
    if (drivers) {
      for (const tDeviceLinkage& entry : drivers->Devices) {
        if (entry.Port.empty()) break;
        if (drivers->IsCompatible(Text(entry.DriverId), id)) {
          noted = true;
          break;
        }
      }
    }
    host.BringDeviceIntoView();
    if (noted) {
      message = "ERROR: Device port not selected!";
    } else {
      host.ShowDeviceManager();
      message = "ERROR: Device not registered with Quorvik Device Manager!";
    }
    return false;
  }

  const tDeviceLinkage* registered = nullptr;
  if (drivers) {
    for (const tDeviceLinkage& entry : drivers->Devices)
      if (!entry.Port.empty() && Text(entry.Port) == port) {
        registered = &entry;
        break;
      }
  }
  if (registered) {
    const std::string driver = Text(registered->DriverId);
    device.CompatibleId = registered->DriverId;
    device.CompatiblePlugInId = drivers->IsPlugInCompatible(driver, id) ? registered->DriverId : device.Id;
  }
  // After the session bus ended no manager lists the logger: that, not the port, is what to say.
  if ((!registered || !drivers->IsCompatible(Text(registered->DriverId), id)) && host.SessionBusEnded()) {
    message = "ERROR: " + ManagerEndText(true, "", "");
    return false;
  }
  if (!registered || !drivers->IsCompatible(Text(registered->DriverId), id)) {
    host.BringDeviceIntoView();
    host.ShowDeviceManager();
    // A logger unplugged since it was found is no longer listed on its port: say that it went.
    message = !registered && !host.PortPresent(port) ? DeviceGoneMessage(port)
                                                     : "ERROR: Port " + port + " is not assigned to a " + id + " !";
    return false;
  }

  // The identity check, for loggers of the F6 protocol.
  std::span<const tF6DeviceInfo> table = host.DeviceTable();
  for (size_t i = 0; i < table.size(); ++i) {
    if (table[i].PortName() != port) continue;
    if (std::memcmp(table[i].bytes.data(), "F6B", 3) != 0) return true;
    uint32_t handle = host.OpenLogger(static_cast<uint32_t>(i));
    // The open reports a port in use, and a device that is gone, by 0.
    if (handle == 0 && host.ManagerEnded()) {
      message = ManagerEndedMessage(id, port, host.SessionBusEnded(), command);
      return false;
    }
    if (handle == 0) {
      message = host.PortPresent(port) ? PortInUseMessage(port) : DeviceGoneMessage(port);
      return false;
    }
    std::string record;
    bool answered = host.ReadIdentity(handle, record) || host.ReadIdentity(handle, record);
    const bool manager_ended = !answered && host.ManagerEnded();
    host.CloseLogger(handle);
    if (manager_ended) {
      message = ManagerEndedMessage(id, port, host.SessionBusEnded(), command);
      return false;
    }
    std::string name;
    if (answered && record.size() > 10) {
      name = record.substr(10);
      name.resize(std::strlen(name.c_str()));
    }
    if (answered && name == id) device.CompatibleId = tSimpleString(name.c_str());
    if (!answered || name != Text(device.CompatibleId)) {
      if (name.empty())
        message = "ERROR: " + id + " at " + port + " does not respond!";
      else
        message = "ERROR: Port " + port + " is assigned to a " + name + " and not to a " + id + "!";
      return false;
    }
    return true;
  }
  // A logger the device manager dropped when it went.
  if (!host.PortPresent(port)) {
    message = DeviceGoneMessage(port);
    return false;
  }
  return true;
}

}  // namespace

std::string ProgramAgainText(ProgrammingCommand command, bool sentence_start) {
  std::string text;
  switch (command) {
    case ProgrammingCommand::kProgramDevice: text = "Choose Program Device again"; break;
    case ProgrammingCommand::kCalibrateDevice: text = "Choose Calibrate Device again"; break;
    // The chart of a failed programming stays without a connection: only a new one goes online.
    case ProgrammingCommand::kGoOnline: text = "Close the chart and choose View > Diagram (F4) again"; break;
  }
  if (!sentence_start) text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

std::string ProgrammingLabel(const std::string& text, const std::string& id) {
  size_t star = text.find('*');
  if (star == std::string::npos) return id + text;
  return text.substr(0, star) + id + text.substr(star + 1);
}

std::string FindDriverScript(const std::string& directory, const std::string& driver) {
  const std::string name = driver + ".DRV";
  std::error_code ec;
  for (std::filesystem::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
    std::string candidate = it->path().filename().string();
    if (EqualNoCase(candidate, name) && it->is_regular_file(ec)) return it->path().string();
  }
  return (std::filesystem::path(directory) / name).string();
}

ProgramResult ProgramDeviceSteps(tDevice& device, const ProgramRequest& request, ProgramHost& host) {
  ProgramResult result;
  bool programmed = false;
  // What the logger is programmed with: the device's setting, or every named input on request.
  const uint8_t activate_unused = device.ActivateUnusedInput || request.activate_unused ? 1 : 0;
  if (request.allow_skip) {
    if (device.LastProgramTime != 0.0 && device.LastProgramActivateUnused != activate_unused)
      device.LastProgramTime = 0.0;
    programmed = device.LastProgramTime != 0.0;
  }
  bool ok = request.skip_check || CheckDevice(device, host, request.command, result.message);

  if (ok && !programmed) {
    const std::string id = Text(device.Id), driver = Text(device.Driver);
    host.ShowProgress(ProgrammingLabel("Programming *...", id));
    const std::string parameter_file = (std::filesystem::path(request.driver_temp) / kParameterFileName).string();
    const std::string companion = WithExtension(parameter_file, ".P02");
    std::string why;
    if (!WriteParameterFile(device, parameter_file, request.document_file, companion, request.device_number,
                            request.activate_unused, &why)) {
      // A parameter block the file cannot be made from is named; otherwise the file could not be made.
      result.message = why.empty() ? "ERROR: Cannot create parameter file!" : "ERROR: " + why;
      ok = false;
    } else {
      if (device.ChannelShortage != 0) {
        result.message = ChannelShortageText(device.ChannelShortage);
        ok = false;
      }
      std::error_code ec;
      bool companion_written = false;
      if (HasTriggerItems(device))
        companion_written = host.SaveCompanion(companion);
      else
        std::filesystem::remove(companion, ec);
      if (driver == "F6B") {
        // Short enough for the status bar of a window of the program's first size; the parameter
        // files' folder is the named directory "DriverTemp". Every file written is named.
        if (companion_written)
          result.summary = "Program Device: " + TextFromDesktopName(DesktopName(FileNamePart(parameter_file))) +
                           " and " + TextFromDesktopName(DesktopName(FileNamePart(companion))) + " for " + id +
                           " are written; nothing is sent to it.";
        else
          result.summary = "Program Device: " + TextFromDesktopName(DesktopName(FileNamePart(parameter_file))) +
                           " for " + id + " is written; nothing is sent to an F6B logger.";
      } else {
        const std::string script = FindDriverScript(request.program_dir, driver);
        result.summary = "Program Device: " + id + " is programmed by the driver script " +
                         TextFromDesktopName(DesktopName(FileNamePart(script))) + ".";
        if (!FileExists(script)) {
          result.message = "ERROR: File " + TextFromDesktopName(DesktopName(script)) + " not found!";
          ok = false;
        }
        if (ok) {
          const std::string log = WithExtension(parameter_file, ".log");
          std::filesystem::remove(log, ec);
          ScriptRunResult run = host.RunScript(script, parameter_file);
          result.message = ReadLog(log);
          if (!run.ran) {
            // The script host's own failure: nothing was programmed.
            if (!result.message.empty()) result.message += "\r\n";
            result.message += "ERROR: Driver script " + script + " failed (error " + std::to_string(run.result) + ")!";
            ok = false;
          } else if (run.result > 0) {
            ok = false;
          }
        }
      }
    }
  }

  if (!ok) {
    device.LastProgramTime = 0.0;
    device.LastProgramActivateUnused = 0;
  } else if (!programmed) {
    device.LastProgramTime = request.now;
    device.LastProgramActivateUnused = activate_unused;
    device.LastProgramConfig = request.config_handle;
  }
  result.ok = ok;
  result.skipped = ok && programmed;
  if (result.skipped) {
    result.summary = "Program Device: " + Text(device.Id) + " is already programmed with this configuration.";
  } else if (!ok) {
    result.summary.clear();
  }
  return result;
}

}  // namespace qv
