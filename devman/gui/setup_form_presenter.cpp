/*
 * Fills the port dialog's controls from the port table and carries them back on OK. FormCreate
 * picks the port's kind from its name, and that kind decides which pages show and which write
 * routine runs later. Button1Click reads the port afresh, has the parallel texts checked, and then
 * compares what the controls hold with the table to find out what needs writing. The same parsers
 * serve the check and the write, which keeps the two in agreement on what a text means. FormCreate
 * has to run before Button1Click, since without it the kind stays None and neither page is saved.
 */
#include "devman/gui/setup_form_presenter.h"

#include <cmath>
#include <optional>
#include <string>

#include "devman/link/direct_port_access.h"
#include "gui/core/str_to_number.h"
#include "model/ui/ui_services.h"
#include "platform/ascii_text.h"
#include "platform/c_numbers.h"
#include "platform/registry.h"

namespace qv {
namespace {

// In the order of the drop-down's indexes: FormCreate and WriteParallel translate between index 0,
// 1 and 2 and the port type flags 1, 2 and 4.
constexpr const char* kPortTypes[] = {"Standard", "EPP", "ECP"};

// Upper-case and padded with zeros to at least the given digits: Hex(0x378, 4) gives "0378". A
// longer number is not cut.
std::string Hex(uint32_t value, int digits) { return FormatC("%0*X", digits, value); }

std::string PortKey(const std::string& name) { return std::string(tCommunication::kPortsKey) + "\\" + name; }

// Writes DWORDs to a machine key, opened or created; failures are ignored (the values in memory
// change all the same).
void WriteMachine(const std::string& key, std::initializer_list<std::pair<const char*, int32_t>> values) {
  Registry registry(HKEY_LOCAL_MACHINE);
  if (!registry.OpenKey(key, true)) return;
  for (const auto& [name, value] : values) registry.WriteInteger(name, value);
}

// The parallel port's time-outs: whole milliseconds of 32 bits.
constexpr gui::NumberField kTimeoutField = gui::WholeField(0, 4294967295.0);

// The selected item of an editable drop-down is the one whose text the edit shows.
bool ShowsItem(const gui::ControlState& box, size_t item) {
  // The size test comes first, so an empty list counts as not showing the item. The match is
  // exact, case and spaces included.
  return box.items.size() > item && box.text == box.items[item];
}

// The hexadecimal number an address or value edit holds (gui::ParseTypedNumber), after it nothing or
// the note in brackets that the list's items carry ("0378 (LPT1)"). Nothing for any other text and
// for a number beyond highest.
std::optional<uint32_t> TypedHex(std::string_view text, double highest) {
  text = TrimAsciiSpace(text);
  // For "0378 (LPT1)" the bracket is at 5 and "0378 " goes to the parser. Without a closing
  // bracket at the end the text stays whole, so a half-deleted note is not dropped silently.
  if (const size_t note = text.find('('); note != std::string_view::npos && text.back() == ')') text = text.substr(0, note);
  const std::optional<double> value = gui::ParseTypedNumber(text, gui::HexField(highest));
  if (!value) return std::nullopt;
  // The callers' limits, 0x7FF and 0xFF, lie far inside 32 bits, so the number cannot overflow the
  // cast.
  return static_cast<uint32_t>(*value);
}

// The base address the edit names: 0 for the BIOS's (item 0), else 0x10 to 0x7FF; nothing for any
// other text.
std::optional<uint16_t> TypedBaseAddress(const gui::ControlState& base) {
  // Item 0 is tried before parsing because its text, for example "BIOS (0378)" once FormCreate has
  // run, is not a number.
  if (ShowsItem(base, 0)) return 0;
  const std::optional<uint32_t> address = TypedHex(base.text, 0x7FF);
  // A typed 0 means the same as the BIOS item. "000F" is 15 and refused, "0010" is 16 and fits.
  if (!address || !(*address == 0 || *address >= 0x10)) return std::nullopt;
  return static_cast<uint16_t>(*address);
}

// The control register value the edit names: -1 for the default (item 0), else 0 to 0xFF.
std::optional<int32_t> TypedControlValue(const gui::ControlState& control) {
  // -1 lies outside the typed range of 0 to 0xFF, so the default cannot be confused with a real
  // value, 0 included.
  if (ShowsItem(control, 0)) return -1;
  const std::optional<uint32_t> value = TypedHex(control.text, 0xFF);
  if (!value) return std::nullopt;
  return static_cast<int32_t>(*value);
}

}  // namespace

// Sets the fixed texts and lists; nothing of the port is read until FormCreate, which also
// replaces the star in the caption.
SetupFormPresenter::SetupFormPresenter(tCommunication& table, int port) : table_(table), port_(port) {
  view_.caption = "Properties of *";
  view_["GeneralPage"].text = "General";
  view_["LptPage"].text = "LPT Properties";
  view_["ComPage"].text = "COM Properties";
  view_["HidePort"].text = "&Hide port from Quorvik Device Manager";
  view_["BaseAddressLabel"].text = "I/O Base &Address:";
  // Item 0 has to stay the BIOS entry: FormCreate rewrites it with the address found, and
  // TypedBaseAddress compares the edit with it.
  view_["BaseAddress"].items = {"BIOS", "0378", "0278", "03bc"};
  view_["PortTypeLabel"].text = "Port T&ype:";
  view_["PortType"].items = {kPortTypes[0], kPortTypes[1], kPortTypes[2]};
  view_["ControlPortValueLabel"].text = "&Control Port Value:";
  view_["ControlPortValue"].items = {"Default", "04", "24", "44", "64", "84", "a4", "c4", "e4"};
  view_["UseEPP"].text = "&Use EPP mode if possible";
  view_["IgnoreWindowsAPI"].text = "Do not use &Windows file system to open port";
  view_["SavePortAccess"].text = "&Save I/O access (for all LPT ports)";
  view_["TimeoutGroup"].text = " &Timeout values (for all LPT ports) ";
  view_["NibbleTimeoutLabel"].text = "&Nibble Mode:";
  view_["EppTimeoutLabel"].text = "E&PP Mode:";
  view_["ComGroup"].text = " Settings for all COM ports ";
  view_["ComByteModeCheckBox"].text = "Transmit byte by byte instead of sequences of bytes";
  view_["ComAlternativeTimeoutCheckBox"].text = "Use alternative timeout handling";
  view_["Button1"].text = "&OK";
  view_["Button1"].is_default = true;
  view_["Button2"].text = "Cancel";
}

// Meant to run once per presenter: it appends to the address list and uses up the caption's star,
// so a second call would list the LPT addresses twice.
void SetupFormPresenter::FormCreate() {
  const std::optional<tCommTag> port = table_.Port(port_);
  const std::string name = port ? port->name : std::string();
  if (const size_t star = view_.caption.find('*'); star != std::string::npos) view_.caption.replace(star, 1, name);
  const char first = name.empty() ? '\0' : name[0];
  // The first letter decides: "COM1" is serial, "LPT1" parallel. An absent port has an empty name
  // and gets None.
  kind_ = first == 'C'   ? PortKind::Serial
          : first == 'L' ? PortKind::Parallel
          : first == 'P' ? PortKind::UsbLogger
                         : PortKind::None;
  if (!port) return;
  view_["HidePort"].checked = port->suspended;
  const LinkSettings& settings = table_.Settings();

  if (kind_ == PortKind::Parallel) {
    view_["ComPage"].visible = false;
    const DirectPortAccess& access = table_.PortAccess();
    gui::ControlState& base = view_["BaseAddress"];
    // Skips the three letters: "LPT2" gives 2, and the address of that port then appears in the
    // BIOS item.
    const uint32_t own = static_cast<uint32_t>(StrToInt32C(name.c_str() + 3, nullptr, 10));
    base.items[0] = "BIOS (" + Hex(access.GetLptBase(own), 4) + ")";
    // A base of 0 adds no item. The others follow the fixed ones, for example "0378 (LPT1)"; the
    // fourth carries a question mark inside its brackets, where TypedHex cuts it off with the rest
    // of the note.
    for (uint32_t n = 1; n <= 4; ++n)
      if (const uint16_t address = access.GetLptBase(n); address != 0)
        base.items.push_back(Hex(address, 4) + " (LPT" + std::to_string(n) + (n == 4 ? " ?" : "") + ")");
    // A port with an address of its own gets no selected item: the index is -1 and the text alone
    // carries the value, such as "0378" for 0x378.
    base.item_index = port->lpt.base_address == 0 ? 0 : -1;
    base.text = port->lpt.base_address == 0 ? base.items[0] : Hex(port->lpt.base_address, 4);

    // Flag 4 is tested before 2, so a type of 6 shows as ECP; with neither flag the port shows as
    // Standard.
    view_["PortType"].item_index = (port->lpt.port_type & 4) ? 2 : (port->lpt.port_type & 2) ? 1 : 0;

    gui::ControlState& control = view_["ControlPortValue"];
    control.item_index = port->lpt.control_value < 0 ? 0 : -1;
    control.text = port->lpt.control_value < 0 ? control.items[0]
                                               : Hex(static_cast<uint32_t>(port->lpt.control_value), 2);

    view_["UseEPP"].checked = (port->lpt.port_mode & 2) != 0;
    view_["IgnoreWindowsAPI"].checked = port->lpt.ignore_windows;
    view_["SavePortAccess"].checked = settings.SavePortAccess;
    view_["NibbleTimeout"].text = std::to_string(settings.LptNibbleTimeout);
    view_["EppTimeout"].text = std::to_string(settings.LptEppTimeout);
  } else if (kind_ == PortKind::Serial) {
    view_["LptPage"].visible = false;
    view_["ComByteModeCheckBox"].checked = settings.ComByteMode;
    view_["ComAlternativeTimeoutCheckBox"].checked = settings.ComAlternativeTimeout;
  } else if (kind_ == PortKind::UsbLogger) {
    view_["LptPage"].visible = false;
    view_["ComPage"].visible = false;
  }
}

// Parses the four texts first, then walks them in the order of the table and stops at the first
// misfit, so one press of OK brings up at most one message. It changes colours and focus but no
// settings.
bool SetupFormPresenter::ParallelFieldsFit() {
  struct Field {
    const char* edit;
    bool fits;
    const char* rule;
  };
  auto timeout_fits = [this](const char* edit) {
    return gui::ParseTypedNumber(view_[edit].text, kTimeoutField).has_value();
  };
  const Field fields[] = {
      {"BaseAddress", TypedBaseAddress(view_["BaseAddress"]).has_value(),
       "no I/O base address: it is BIOS or hexadecimal from 0010 to 07FF"},
      {"ControlPortValue", TypedControlValue(view_["ControlPortValue"]).has_value(),
       "no control port value: it is Default or hexadecimal from 00 to FF"},
      {"NibbleTimeout", timeout_fits("NibbleTimeout"), "no time-out: it is a whole number from 0 to 4294967295"},
      {"EppTimeout", timeout_fits("EppTimeout"), "no time-out: it is a whole number from 0 to 4294967295"},
  };
  for (const Field& field : fields) {
    gui::ControlState& state = view_[field.edit];
    if (field.fits) {
      // Takes away the red that an earlier refusal may have left.
      state.color = gui::ControlColor::Normal;
      continue;
    }
    state.color = gui::ControlColor::Red;
    view_.focus = field.edit;
    // The rule completes the sentence, as in "'9999' is no I/O base address: it is BIOS or
    // hexadecimal from 0010 to 07FF."
    const std::string refusal = "'" + state.text + "' is " + field.rule + ".";
    CurrentUserInterface().MessageBox(refusal, view_.caption, MB_OK | MB_ICONERROR);
    return false;
  }
  return true;
}

bool SetupFormPresenter::Button1Click() {
  const std::optional<tCommTag> port = table_.Port(port_);
  // The port is no longer in the table: there is nothing to save, and the dialog may close.
  if (!port) return true;
  // Has to precede the writes below, the one for HidePort included: a refusal must leave registry
  // and table as they were.
  if (kind_ == PortKind::Parallel && !ParallelFieldsFit()) return false;
  const bool hide = view_["HidePort"].checked;
  if (hide != port->suspended) {
    WriteMachine(PortKey(port->name), {{"Suspended", hide ? 1 : 0}});
    table_.SetSuspended(port_, hide);
  }
  if (kind_ == PortKind::Parallel) WriteParallel(*port);
  if (kind_ == PortKind::Serial) WriteSerial();
  return true;
}

void SetupFormPresenter::WriteParallel(const tCommTag& port) {
  // Starts from the stored parameters, so what the controls do not cover is kept, such as the
  // other bits of port_mode.
  LptParameters lpt = port.lpt;

  lpt.base_address = TypedBaseAddress(view_["BaseAddress"]).value_or(lpt.base_address);
  lpt.control_value = TypedControlValue(view_["ControlPortValue"]).value_or(lpt.control_value);

  const int type = view_["PortType"].item_index;
  // The reverse of FormCreate's choice: index 1 gives 2, index 2 gives 4, and anything else, -1
  // included, gives 1.
  lpt.port_type = type == 1 ? 2 : type == 2 ? 4 : 1;
  lpt.port_mode = view_["UseEPP"].checked ? (lpt.port_mode | 2) : (lpt.port_mode & ~2);
  lpt.ignore_windows = view_["IgnoreWindowsAPI"].checked;

  LinkSettings& settings = table_.Settings();
  // Both fit: ParallelFieldsFit has refused any other text.
  const auto nibble = static_cast<uint32_t>(gui::ParseTypedNumber(view_["NibbleTimeout"].text, kTimeoutField).value_or(0));
  const auto epp = static_cast<uint32_t>(gui::ParseTypedNumber(view_["EppTimeout"].text, kTimeoutField).value_or(0));
  const bool save_access = view_["SavePortAccess"].checked;
  // The three are saved as a group: one change writes them all. A time-out above 2147483647 passes
  // through int32_t as a negative number with the same 32 bits, so 4294967295 goes as -1.
  if (nibble != settings.LptNibbleTimeout || epp != settings.LptEppTimeout || save_access != settings.SavePortAccess) {
    WriteMachine(kDeviceManagerKey, {{"LptNibbleTimeout", static_cast<int32_t>(nibble)},
                                     {"LptEppTimeout", static_cast<int32_t>(epp)},
                                     {"SavePortAccess", save_access ? 1 : 0}});
    settings.LptNibbleTimeout = nibble;
    settings.LptEppTimeout = epp;
    settings.SavePortAccess = save_access;
  }

  const LptParameters& old = port.lpt;
  // One differing value is enough to write all five and hand the whole set to the table; with
  // none, the port's parameters are left alone.
  if (lpt.base_address != old.base_address || lpt.control_value != old.control_value ||
      lpt.ignore_windows != old.ignore_windows || lpt.port_type != old.port_type || lpt.port_mode != old.port_mode) {
    WriteMachine(PortKey(port.name), {{"BaseAddr", lpt.base_address},
                                      {"ControlPortValue", lpt.control_value},
                                      {"IgnoreWindowsAPI", lpt.ignore_windows ? 1 : 0},
                                      {"LptType", lpt.port_type},
                                      {"LptModes", lpt.port_mode}});
    table_.SetLptParameters(port_, lpt);
  }
}

// These settings belong to the table rather than to port_, so a change made from one serial port
// counts for the others. The two are compared and written separately, unlike the group in
// WriteParallel.
void SetupFormPresenter::WriteSerial() {
  LinkSettings& settings = table_.Settings();
  const bool byte_mode = view_["ComByteModeCheckBox"].checked;
  if (byte_mode != settings.ComByteMode) {
    settings.ComByteMode = byte_mode;
    WriteMachine(kDeviceManagerKey, {{"ComByteMode", byte_mode ? 1 : 0}});
  }
  const bool alternative = view_["ComAlternativeTimeoutCheckBox"].checked;
  if (alternative != settings.ComAlternativeTimeout) {
    settings.ComAlternativeTimeout = alternative;
    WriteMachine(kDeviceManagerKey, {{"ComAlternativeTimeout", alternative ? 1 : 0}});
  }
}

}  // namespace qv
