#include "deviceops/readout/read_measurement_controller.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

#include "model/driver/device_manager_client.h"
#include "model/settings/settings.h"
#include "model/ui/ui_services.h"
#include "platform/byte_order.h"
#include "platform/day_count_date.h"
#include "platform/paths.h"

namespace qv {

namespace {

constexpr uint32_t kIdentityAddress = 0x800004;
constexpr uint32_t kStateRecordAddress = 0x801007;
constexpr uint32_t kStateHeaderOffset = 7;
constexpr uint32_t kMemoryBase = 0x800000;
constexpr uint32_t kTestStart = 0x801000;
constexpr uint32_t kTestStartMX40P = 0x800700;
constexpr uint32_t kStatisticsPage = 0x800600;
// Probe addresses with their markers, in the order they are written.
constexpr std::array<std::pair<uint32_t, uint8_t>, 4> kSizeProbes{
    {{0xFFFFFF, 8}, {0xBFFFFF, 4}, {0x9FFFFF, 2}, {0x8FFFFF, 1}}};

uint32_t MillisecondTick() {
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// Whether an existing file may be written. It is opened for update, not truncated: the old
// contents stay until the new document replaces them.
bool CanOverwrite(const std::string& name) {
  std::FILE* f = std::fopen(name.c_str(), "r+b");
  if (!f) return false;
  std::fclose(f);
  return true;
}

// The line that follows kCannotSave when the device manager ended while the logger was read.
std::string ManagerEndedLine(LoggerClient& client) {
  namespace T = ReadMeasurementText;
  return "\n" + ManagerEndText(client.SessionBusEnded(), T::kManagerEndedDuring, T::kManagerEndedWayBack);
}

}  // namespace

void FillTestPattern(uint8_t* buffer, size_t length, uint32_t seed) {
  uint32_t state = seed;
  for (size_t i = 0; i < length; ++i) {
    state = state * 1664525u + 1013904223u;
    buffer[i] = static_cast<uint8_t>(state >> 24);
  }
}

TDevReadMeasurementController::TDevReadMeasurementController(DriverDirectory& directory, LoggerClient& client)
    : directory_(directory), client_(client) {}

TDevReadMeasurementController::~TDevReadMeasurementController() {
  CloseDevice();
  FormDestroy();
}

void TDevReadMeasurementController::FormCreate() {
  DialogState = -1;
  DeviceHandle = 0;
  UpdateDeviceList();
  directory_.NotifyTarget = [this] {
    UpdateDeviceList();
    if (Hooks.ListRefreshed) Hooks.ListRefreshed();
  };
  registered_ = true;
}

void TDevReadMeasurementController::FormDestroy() {
  if (!registered_) return;
  directory_.NotifyTarget = nullptr;
  registered_ = false;
}

void TDevReadMeasurementController::SetDialogState(int state) {
  switch (state) {
    case 0:
    case 1:
      // "Update" searches the port again whose logger did not answer since the manager ended.
      view.UpdateButton = state == 1 || lost_unanswered_;
      view.ReadButton = false;
      view.ClearButton = false;
      view.NotebookPage = "Empty";
      view.OneFileCheckBoxVisible = false;
      break;
    case 2:
    case 3:
      view.UpdateButton = true;
      view.ReadButton = state == 3;
      view.ClearButton = state == 3 && (Description.StateFlags & LoggerMemory::kStateErased) == 0;
      view.NotebookPage = "Info";
      view.OneFileCheckBoxVisible = Description.BlockHeader.BlockMode != 0;
      break;
    default:
      break;
  }
  // The logger's commands would wait for the search's port checks in the device manager.
  if (searching_) view.UpdateButton = view.ReadButton = view.ClearButton = false;
  DialogState = state;
}

void TDevReadMeasurementController::UpdateDeviceList() {
  ListLoggers();
  if (!view.DeviceListBox.empty()) {
    view.ItemIndex = 0;
    // A logger listed as its adapter comes back is checked by the device manager first, which holds
    // its port meanwhile, and the manager says nothing when the check finds the logger it listed.
    read_again_left_ = kReadAgainCount;
    DeviceListBoxClick();
    ReadAgainLater();
  }
}

void TDevReadMeasurementController::ListLoggers() {
  CloseDevice();
  SetDialogState(0);
  view.DeviceListBox.clear();
  TypeText.clear();
  PortName.clear();
  const SimpleVector<tDeviceLinkage>& devices = directory_.Devices;
  for (size_t i = 0; i < devices.size(); ++i) {
    if (devices[i].Port.empty()) break;
    if (i == 0) {
      TypeText = devices[i].DriverId.text();
      PortName = devices[i].Port.text();
    }
    view.DeviceListBox.push_back(i < directory_.Lines.size() ? directory_.Lines[i] : std::string());
  }
  view.ItemIndex = -1;
  unread_.clear();
  no_description_.clear();
  // A logger listed on the port the ended manager was using has answered since.
  const tSimpleString lost(lost_port_.data(), static_cast<uint32_t>(lost_port_.size()));
  for (size_t i = 0; lost_unanswered_ && i < view.DeviceListBox.size(); ++i)
    if (devices[i].Port == lost) lost_unanswered_ = false;
  ShowHint();
}

void TDevReadMeasurementController::ReadAgainLater() {
  if (unread_.empty() || read_again_left_ <= 0 || !Hooks.ReadAgainLater) return;
  --read_again_left_;
  Hooks.ReadAgainLater([alive = std::weak_ptr<TDevReadMeasurementController*>(alive_), port = PortName] {
    const std::shared_ptr<TDevReadMeasurementController*> self = alive.lock();
    if (!self) return;
    TDevReadMeasurementController& c = **self;
    // Another logger chosen, a command or a search since: nothing to read again here.
    if (c.unread_.empty() || c.PortName != port || c.DeviceHandle != 0) return;
    if (c.searching_) {
      c.update_after_search_ = true;
      return;
    }
    c.UpdateButtonClick();
    c.ReadAgainLater();
    if (c.Hooks.ListRefreshed) c.Hooks.ListRefreshed();
  });
}

bool TDevReadMeasurementController::ReadableType() const {
  return TypeText.starts_with("MX40R") || TypeText.starts_with("MX40P");
}

void TDevReadMeasurementController::DeviceListBoxClick() {
  if (DialogState < 1) SetDialogState(1);
  TypeText.clear();
  PortName.clear();
  const SimpleVector<tDeviceLinkage>& devices = directory_.Devices;
  if (static_cast<unsigned>(view.ItemIndex) < devices.size()) {
    TypeText = devices[static_cast<size_t>(view.ItemIndex)].DriverId.text();
    PortName = devices[static_cast<size_t>(view.ItemIndex)].Port.text();
  }
  // Reading the logger would wait for the search's port checks in the device manager: it is read
  // when the search has ended.
  if (searching_) {
    update_after_search_ = true;
    return;
  }
  UpdateButtonClick();
}

void TDevReadMeasurementController::UpdateButtonClick() {
  if (!lost_port_.empty() && directory_.client()) {
    // The device manager ended during the last command: the manager started again lists only the
    // loggers it had stored, so the port of the logger that was being read is searched again, and
    // the logger found there is listed, chosen and read. A logger that does not answer the search
    // yet (it may still be sending what the ended manager asked of it) keeps its port for the next
    // "Update", and the note says so. The port is put aside meanwhile: a list refreshed during the
    // search reads its logger without searching the port again.
    const std::string port = std::exchange(lost_port_, std::string());
    const bool found = directory_.SearchPort(port);
    CurrentUserInterface().ShowStatusText("");
    ListLoggers();
    const SimpleVector<tDeviceLinkage>& devices = directory_.Devices;
    for (size_t i = 0; i < devices.size() && i < view.DeviceListBox.size(); ++i)
      if (std::string(devices[i].Port.text(), devices[i].Port.length()) == port) view.ItemIndex = static_cast<int>(i);
    if (view.ItemIndex < 0 && !view.DeviceListBox.empty()) view.ItemIndex = 0;
    if (view.ItemIndex >= 0) DeviceListBoxClick();
    if (!found) lost_port_ = port;
    // Without the session bus no manager answers for the logger: the note names the bus instead.
    lost_unanswered_ = !found && !client_.SessionBusEnded();
    SetDialogState(DialogState);
    ShowHint();
    if (Hooks.ListRefreshed) Hooks.ListRefreshed();
    return;
  }
  const std::string memtest = ReadSettingString("Options", "Memtest");
  if (!memtest.empty() && view.Comment.compare(0, memtest.size(), memtest) == 0) {
    RunMemoryTest();
    return;
  }
  Description.DescriptionValid = 0;
  Description.MeasurementPresent = 0;
  const bool opened = OpenDevice();
  if (opened) {
    ReadMemoryDescription(DeviceHandle);
    CloseDevice();
  }
  // A logger of a readable type that could not be opened is named in the note.
  const size_t line = static_cast<size_t>(view.ItemIndex);
  unread_ = opened || !ReadableType() || line >= view.DeviceListBox.size() ? std::string() : view.DeviceListBox[line];
  no_description_ = opened && ReadableType() && !Description.DescriptionValid && line < view.DeviceListBox.size()
                        ? view.DeviceListBox[line]
                        : std::string();
  if (Description.DescriptionValid && Description.MeasurementPresent) {
    SetDialogState(3);
  } else if (Description.DescriptionValid) {
    SetDialogState(2);
  } else {
    SetDialogState(1);
  }
  ShowHint();
}

uint16_t TDevReadMeasurementController::Version() const {
  return LoadLE16(LoggerIdentity.data() + kIdentityVersionOffset);
}

bool TDevReadMeasurementController::OpenDevice() {
  if (DeviceHandle != 0) CloseDevice();
  if (TypeText.starts_with("MX40R")) {
    MX40P = 0;
    MX40RS = TypeText.starts_with("MX40RS") ? 1 : 0;
  } else if (TypeText.starts_with("MX40P")) {
    MX40P = 1;
    MX40RS = 0;
  } else {
    return false;
  }
  bool listed = false;
  DeviceHandle = OpenListedLogger(listed);
  if (DeviceHandle == 0 && !PortName.empty() && directory_.client() && (!listed || client_.ManagerEnded())) {
    // A device manager started again lists only the loggers it had stored: one found by a search of
    // its port alone is checked on that port again, which lists it. The check has then run: a logger
    // still missing does not answer.
    directory_.SearchPort(PortName);
    CurrentUserInterface().ShowStatusText("");
    read_again_left_ = 0;
    DeviceHandle = OpenListedLogger(listed);
  }
  if (DeviceHandle == 0) return false;
  client_.DevF6PutDword(DeviceHandle, "SY", 1);
  std::string record;
  if (!client_.DevReadInfo(DeviceHandle, record) && !client_.DevReadInfo(DeviceHandle, record)) record.clear();
  LoggerIdentity.fill(0);
  LoggerName.clear();
  // The record is 493 bytes; a shorter one is taken as far as it goes, the rest stays zero.
  if (!record.empty()) {
    std::memcpy(LoggerIdentity.data(), record.data(), std::min(record.size(), kIdentitySize));
    const char* name = reinterpret_cast<const char*>(LoggerIdentity.data() + kIdentityNameOffset);
    LoggerName.assign(name, strnlen(name, kIdentitySize - kIdentityNameOffset));
  }
  if (LoggerName != TypeText) CloseDevice();
  return DeviceHandle != 0;
}

uint32_t TDevReadMeasurementController::OpenListedLogger(bool& listed) {
  const std::span<const tF6DeviceInfo> table = client_.DeviceTable();
  size_t index = 0;
  while (index < table.size() && table[index].PortName() != PortName) ++index;
  listed = index < table.size();
  if (!listed || std::memcmp(table[index].bytes.data(), "F6B", 3) != 0) return 0;
  return client_.DevOpen(static_cast<uint32_t>(index));
}

void TDevReadMeasurementController::CloseDevice() {
  if (DeviceHandle == 0) return;
  client_.DevF6PutDword(DeviceHandle, "SY", 0);
  client_.DevClose(DeviceHandle);
  DeviceHandle = 0;
}

void TDevReadMeasurementController::ReadMemoryDescription(uint32_t handle) {
  tLoggerModel model;
  model.MX40P = MX40P != 0;
  model.MX40RS = MX40RS != 0;
  model.Version = Version();
  tMemoryDescriptionOptions options;
  options.RescueTimestamps = ReadSettingInteger("Options", "", "RescueTimestamps", 0) != 0;
  qv::ReadMemoryDescription(client_, handle, model, options, Description);
}

bool TDevReadMeasurementController::SaveMeasurement(const MX40BlockData2* first, uint32_t count,
                                                   const std::vector<std::string>& names, bool run_script) {
  tSaveMeasurementRequest request;
  request.Client = &client_;
  request.Handle = DeviceHandle;
  request.MX40P = MX40P != 0;
  request.Source.Description = &Description;
  request.Source.Comment = view.Comment;
  request.Source.OneFile = OneFile;
  request.Source.SavedTime = SavedTime;
  request.First = first;
  request.Count = count;
  request.Names = names;
  request.RunScript = run_script;
  request.ScriptRunner = ScriptRunner;
  ChannelNotes.clear();
  request.ChannelNotes = &ChannelNotes;
  return SaveLoggerMeasurement(request, &LoggerStopped);
}

void TDevReadMeasurementController::AppendCommentLine(const std::string& text) {
  view.Comment += "\r\n";
  view.Comment += text;
}

void TDevReadMeasurementController::ReadButtonClick() {
  namespace T = ReadMeasurementText;
  UserInterface& ui = CurrentUserInterface();
  SavedTime = Hooks.Now ? Hooks.Now() : LocalNowDayCount();
  if (!OpenDevice()) return;
  ReadMemoryDescription(DeviceHandle);
  if (!Description.MeasurementPresent) {
    // A description that could not be read because the device manager ended says nothing of the
    // logger's memory: the manager's end is named, as during the copy.
    const bool manager_ended = client_.ManagerEnded();
    if (manager_ended) lost_port_ = PortName;
    CloseDevice();
    if (manager_ended) {
      ui.MessageBox(T::kCannotSave + ManagerEndedLine(client_), "Error", MB_OK | MB_ICONERROR);
      return;
    }
    ui.MessageBox(LoggerName + " at " + PortName + T::kNoMeasurement, "Information", MB_OK | MB_ICONINFORMATION);
    return;
  }
  if (Description.ParameterDocumentLength == 0 && !FileExists(Description.ParameterFileName)) {
    tFileDialog open;
    open.title = T::kOpenTitle;
    open.filter = T::kKrxFilter;
    open.default_ext = "krx";
    open.initial_dir = GetDirectory("OpenFile");
    open.file_name = Description.ParameterFileName;
    if (ui.OpenFileDialog(open)) Description.ParameterFileName = open.file_name;
    if (!FileExists(Description.ParameterFileName)) {
      CloseDevice();
      return;
    }
  }
  const bool block_mode = Description.BlockHeader.BlockMode != 0;
  if (!Description.Warning.empty()) {
    ui.MessageBox(block_mode ? T::kInvalidSubMeasurements : T::kInvalidMeasurement, "Warning",
                  MB_OK | MB_ICONINFORMATION);
  }
  OneFile = view.OneFileCheckBox;
  std::string name;
  for (;;) {
    tFileDialog save;
    save.title = T::kSaveTitle;
    save.filter = T::kKrxFilter;
    save.default_ext = "krx";
    save.initial_dir = GetDirectory("OpenMeasurement");
    save.file_name = "*.krx";
    save.overwrite_prompt = true;
    if (!ui.SaveFileDialog(save)) {
      CloseDevice();
      return;
    }
    name = save.file_name;
    // A folder that takes no file is named now, not after the whole read-out.
    if (const std::string why = WhyFileCannotBeSaved(name); !why.empty()) {
      ui.MessageBox(std::string(T::kCannotSave) + "\n" + why, "Error", MB_OK | MB_ICONERROR);
      continue;
    }
    if (!FileExists(name)) break;
    if (Hooks.CloseDocumentWindow) Hooks.CloseDocumentWindow(name);
    if (CanOverwrite(name)) break;
    ui.MessageBox(T::kCannotOverwrite, "Error", MB_OK | MB_ICONERROR);
  }
  // The settings are written through to the disk, which may take long: beside the window's thread.
  const std::string folder = std::filesystem::path(name).parent_path().string() + "/";
  ui.RunBesideWindows([&folder] { return SetDirectory("OpenMeasurement", folder); }, "Writing the settings...");
  bool open_document = true;
  bool saved;
  if (block_mode) {
    open_document = Description.Blocks.size() <= 1 || OneFile;
    saved = SaveMeasurement(Description.Blocks.data(), static_cast<uint32_t>(Description.Blocks.size()), {name},
                            false);
  } else {
    saved = SaveMeasurement(&Description.WholeMemory, 1, {name}, true);
  }
  if (saved) {
    WriteMeasurementState(Description.StateFlags | LoggerMemory::kStateSaved);
    view.ModalResult = 2;
    if (!ChannelNotes.empty()) {
      ui.MessageBox(std::string(LoggerMeasurement::kChannelsDisagree) + "\r\n" + ChannelNotes, "Warning",
                    MB_OK | MB_ICONWARNING);
    }
  } else {
    // A device manager that ended during the copy is named as the reason, else a logger cut off
    // (unplugged, switched off): its calls failed for the manager, not for the logger.
    const bool manager_ended = client_.ManagerEnded();
    if (manager_ended) lost_port_ = PortName;
    const std::string reason = manager_ended   ? ManagerEndedLine(client_)
                               : LoggerStopped ? "\n" + LoggerName + " at " + PortName + T::kDoesNotRespond
                                               : "";
    ui.MessageBox(T::kCannotSave + reason, "Error", MB_OK | MB_ICONERROR);
    open_document = false;
  }
  CloseDevice();
  if (open_document) {
    if (Hooks.OpenDocument) Hooks.OpenDocument(name);
    if (Hooks.RunAutoCalc) Hooks.RunAutoCalc(name);
  }
}

void TDevReadMeasurementController::ClearButtonClick() {
  if (!OpenDevice()) return;
  ReadMemoryDescription(DeviceHandle);
  if (Description.MeasurementPresent) WriteMeasurementState(Description.StateFlags | LoggerMemory::kStateErased);
  CloseDevice();
}

void TDevReadMeasurementController::SearchButtonClick() {
  if (searching_ || !Hooks.SearchHardware) return;
  searching_ = true;
  search_result_.clear();
  SetDialogState(DialogState);
  ShowHint();
  Hooks.SearchHardware([alive = std::weak_ptr<TDevReadMeasurementController*>(alive_)](
                           const SearchReport& report) {
    if (const std::shared_ptr<TDevReadMeasurementController*> self = alive.lock()) (*self)->SearchEnded(report);
  });
}

void TDevReadMeasurementController::SearchEnded(const SearchReport& report) {
  searching_ = false;
  if (view.DeviceListBox.empty()) search_result_ = NothingFoundText(report);
  SetDialogState(DialogState);
  ShowHint();
  if (update_after_search_) {
    update_after_search_ = false;
    if (!view.DeviceListBox.empty()) UpdateButtonClick();
  }
  if (Hooks.ListRefreshed) Hooks.ListRefreshed();
}

void TDevReadMeasurementController::ShowHint() {
  view.SearchButton = !searching_;
  if (!view.DeviceListBox.empty()) search_result_.clear();
  view.Hint = searching_                      ? SearchingText()
              : lost_unanswered_              ? NotAnsweredSinceText(lost_port_)
              : !unread_.empty()              ? NotAnsweringText(unread_, read_again_left_ > 0 && Hooks.ReadAgainLater)
              : !no_description_.empty()      ? no_description_ + ReadMeasurementText::kNoDescription
              : !view.DeviceListBox.empty()   ? std::string()
              : !search_result_.empty()       ? search_result_
              // No manager lists a logger on a bus that is gone: the way back is the bus's.
              : client_.SessionBusEnded()     ? ManagerEndText(true, "", "")
                                              : NoLoggerText();
}

std::string TDevReadMeasurementController::NoLoggerText() {
  return "No logger is listed: the device manager has found none on its ports. Connect the logger, switch it on "
         "and press \"Search logger\" to find it.";
}

std::string TDevReadMeasurementController::NotAnsweringText(const std::string& line, bool reading_again) {
  if (reading_again)
    return line + " did not answer yet: the device manager may still be checking it. It is read again in a "
                  "moment; \"Update\" reads it at once.";
  return line + " does not answer: check that it is connected and switched on, and that no other program uses it, "
                "then press \"Update\".";
}

std::string TDevReadMeasurementController::NotAnsweredSinceText(const std::string& port) {
  return "The logger on " + port +
         " did not answer yet: it may still be finishing what the ended device manager asked of it. Press "
         "\"Update\" again in a moment, or \"Search logger\".";
}

std::string TDevReadMeasurementController::SearchingText() {
  return "Searching the ports for connected loggers... The logger's commands are available again when the search "
         "ends.";
}

std::string TDevReadMeasurementController::NothingFoundText(const SearchReport& report) {
  return qv::NothingFoundText(report, "Search logger", ".");
}

void TDevReadMeasurementController::WriteMeasurementState(uint32_t flags) {
  if (DeviceHandle == 0) return;
  std::string identity;
  if (!client_.DevF6ReadBlock(DeviceHandle, kIdentityAddress, 8, identity) || identity.size() != 8) return;
  std::string record(12, '\0');
  StoreLE32(record.data(), flags);
  std::memcpy(record.data() + 4, identity.data(), 8);
  if (Description.Header.size() >= kStateHeaderOffset + record.size()) {
    Description.Header.replace(kStateHeaderOffset, record.size(), record);
  }
  if (!client_.DevF6WriteBlock(DeviceHandle, kStateRecordAddress, record)) {
    client_.DevF6WriteBlock(DeviceHandle, kStateRecordAddress, record);
  }
  ReadMemoryDescription(DeviceHandle);
  SetDialogState(3);
}

uint8_t TDevReadMeasurementController::DetectMemorySize() {
  std::array<std::string, kSizeProbes.size()> kept;
  for (size_t i = 0; i < kSizeProbes.size(); ++i) {
    if (!client_.DevF6ReadBlock(DeviceHandle, kSizeProbes[i].first, 1, kept[i]) || kept[i].size() != 1) return 0;
  }
  for (const auto& [address, marker] : kSizeProbes) {
    if (!client_.DevF6WriteBlock(DeviceHandle, address, std::string(1, static_cast<char>(marker)))) return 0;
  }
  std::string answer;
  const uint8_t size =
      client_.DevF6ReadBlock(DeviceHandle, kSizeProbes[0].first, 1, answer) && answer.size() == 1
          ? static_cast<uint8_t>(answer[0])
          : 0;
  for (size_t i = 0; i < kSizeProbes.size(); ++i) client_.DevF6WriteBlock(DeviceHandle, kSizeProbes[i].first, kept[i]);
  return size;
}

void TDevReadMeasurementController::RunMemoryTest() {
  namespace T = ReadMeasurementText;
  if (!OpenDevice()) {
    AppendCommentLine(T::kCannotOpenDevice);
    return;
  }
  ReadMemoryDescription(DeviceHandle);
  const uint8_t size = DetectMemorySize();
  AppendCommentLine("Card size: " + std::to_string(size) + " MB");
  if (size != 1 && size != 2 && size != 4 && size != 8) {
    AppendCommentLine(T::kInvalidCardSize);
    CloseDevice();
    return;
  }
  uint32_t start = kTestStart;
  if (MX40P) {
    start = kTestStartMX40P;
    client_.DevF6WriteBlock(DeviceHandle, kStatisticsPage, std::string(256, '\0'));
  }
  const uint32_t length = kMemoryBase + uint32_t(size) * 0x100000u - start;
  std::string pattern(length, '\0');
  FillTestPattern(reinterpret_cast<uint8_t*>(pattern.data()), length, Hooks.TickCount ? Hooks.TickCount() : MillisecondTick());

  UserInterface& ui = CurrentUserInterface();
  std::unique_ptr<TProgressForm> progress = ui.CreateProgressForm();
  progress->Start("Memory Test", 2 * length, 1024, "KB/s");
  const uint32_t chunk = std::max<uint32_t>(length / 50, 1);
  bool cancelled = false;
  for (uint32_t done = 0; done < length && !cancelled;) {
    const uint32_t n = std::min(chunk, length - done);
    if (!client_.DevF6WriteBlock(DeviceHandle, start + done, pattern.substr(done, n))) {
      cancelled = true;
      break;
    }
    done += n;
    if (!progress->SetProgress(progress->Position + n)) cancelled = true;
  }
  if (!cancelled) {
    // The time the question is open counts neither for the speed nor for the remaining time.
    auto tick = [this] { return Hooks.TickCount ? Hooks.TickCount() : MillisecondTick(); };
    const uint32_t asked = tick();
    ui.MessageBox(T::kContinue, "KORAX", MB_OK | MB_ICONQUESTION);
    progress->SetStartTick(progress->StartTick() + (tick() - asked));
    std::string data;
    for (uint32_t done = 0; done < length && !cancelled;) {
      const uint32_t n = std::min(chunk, length - done);
      if (!client_.DevF6ReadBlock(DeviceHandle, start + done, n, data) || data.size() != n) {
        cancelled = true;
        break;
      }
      const auto [mine, theirs] = std::mismatch(data.begin(), data.end(), pattern.begin() + done);
      if (mine != data.end()) {
        cancelled = true;
        char address[16];
        std::snprintf(address, sizeof address, "%06X", start + done + static_cast<uint32_t>(mine - data.begin()));
        AppendCommentLine(std::string("ERROR at ") + address);
        break;
      }
      done += n;
      if (!progress->SetProgress(progress->Position + n)) cancelled = true;
    }
  }
  AppendCommentLine(cancelled ? T::kCanceled : "OK");
  progress.reset();
  CloseDevice();
}

}  // namespace qv
