// The three node pages of the main window: filling them from a node, taking them back with their
// checks, and the keys that act on the shown page.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "candesc/core/lorbic_core.h"
#include "candesc/core/page_numbers.h"
#include "gui/core/str_to_number.h"
#include "model/can/can_description.h"
#include "model/ui/ui_services.h"
#include "platform/ascii_text.h"
#include "platform/c_numbers.h"

namespace qv::candesc {
namespace {

using gui::ControlColor;

std::string Trimmed(const std::string& text) { return std::string(TrimAsciiSpace(text)); }

// The item index of a drop-down list, 0 when nothing is chosen.
uint8_t ChosenIndex(const gui::ControlState& state) {
  return static_cast<uint8_t>(state.item_index > 0 ? state.item_index : 0);
}

// Stores value into field when it differs; changed notes that something did.
template <typename T>
void Store(T& field, const T& value, bool& changed) {
  if (field == value) return;
  field = value;
  changed = true;
}

void Store(tSimpleString& field, const std::string& value, bool& changed) {
  if (TextOf(field) == value) return;
  AssignText(field, value);
  changed = true;
}

// Doubles compare by their bits, so that a page shown and taken back unchanged changes nothing.
void StoreNumber(double& field, double value, bool& changed) {
  if (std::memcmp(&field, &value, sizeof value) == 0) return;
  field = value;
  changed = true;
}

// The access boxes of the message page; every other checked field is an edit field.
bool IsCheckBox(std::string_view field) { return field == "FrameReceiveAccess" || field == "FrameTransmitAccess"; }

}  // namespace

std::string LorbicCore::TakeTextSelection() {
  std::string taken;
  taken.swap(text_selection_);
  return taken;
}

void LorbicCore::ClearInvalidEntriesHint() {
  if (!invalid_entries_said_) return;
  invalid_entries_said_ = false;
  CurrentUserInterface().ShowStatusText("");
}

bool LorbicCore::ShowNode(CanTreeNode* node) {
  if (!node || !node->Data()) return true;
  // The page shows stored values again (Esc, or another node): nothing is left to correct.
  ClearInvalidEntriesHint();
  current_ = node;
  gui::ViewModel& v = view_;
  // A page shown anew has none of its fields marked.
  for (const char* field : {"CanMajor", "CanMinor", "CanRevision", "CanBaudrate", "FrameName", "FrameId", "SignalName",
                            "SignalStartBit", "SignalBitLength", "SignalFactor", "SignalOffset", "SignalMin",
                            "SignalMax", "SignalMPId"})
    v[field].color = ControlColor::Normal;
  v["FrameReceiveAccess"].color = v["FrameTransmitAccess"].color = ControlColor::ButtonFace;
  if (const tCanNode* can = node->Can()) {
    v["CanName"].text = TextOf(can->Name);
    v["CanId"].text = TextOf(can->Id);
    v["CanMajor"].text = std::to_string(can->Version.Major);
    v["CanMinor"].text = std::to_string(can->Version.Minor);
    v["CanRevision"].text = std::to_string(can->Version.Revision);
    v["CanComment"].text = TextOf(can->Comment);
    v["CanManufacturer"].text = TextOf(can->Manufacturer);
    v["CanBaudrate"].text = std::to_string(can->Baudrate);
    v["CanBaudrate"].item_index = -1;
    v["Notebook"].text = "Can";
  } else if (const tFrameNode* frame = node->Frame()) {
    v["FrameName"].text = TextOf(frame->Name);
    v["FrameComment"].text = TextOf(frame->Comment);
    v["FrameType"].item_index = frame->Type;
    v["FrameId"].text = FormatC(frame->Type == 0 ? "%03X" : "%08X", frame->Identifier);
    v["FrameSize"].item_index = frame->Length;
    v["FrameReceiveAccess"].checked = (frame->Access & 1) != 0;
    v["FrameTransmitAccess"].checked = (frame->Access & 2) != 0;
    v["Notebook"].text = "Frame";
  } else if (const tSignalNode* signal = node->Signal()) {
    v["SignalName"].text = TextOf(signal->Name);
    v["SignalComment"].text = TextOf(signal->Comment);
    v["SignalStartBit"].text = std::to_string(signal->StartBit);
    v["SignalBitLength"].text = std::to_string(signal->BitLength);
    v["SignalByteOrder"].item_index = signal->ByteOrder;
    v["SignalFormat"].item_index = signal->Format;
    v["SignalFactor"].text = FormatGeneral(signal->Factor);
    v["SignalOffset"].text = FormatGeneral(signal->Offset);
    v["SignalUnit"].text = TextOf(signal->Unit);
    v["SignalMin"].text = FormatGeneral(signal->Min);
    v["SignalMax"].text = FormatGeneral(signal->Max);
    v["SignalMPId"].text = std::to_string(signal->MpxId);
    SignalUnitChange();
    // The multiplexer can be any other named signal of the message that is not multiplexed itself.
    gui::ControlState& mpx = v["SignalMPName"];
    mpx.items = {""};
    mpx.item_index = -1;
    const std::string chosen = TextOf(signal->MpxName);
    const CanTreeNode* message = node->Parent();
    for (size_t i = 0; message && i < message->ChildCount(); ++i) {
      const CanTreeNode* other = message->Child(i);
      const tSignalNode* other_signal = other->Signal();
      if (other == node || !other_signal || other_signal->Name.empty() || !other_signal->MpxName.empty()) continue;
      mpx.items.push_back(TextOf(other_signal->Name));
    }
    for (size_t i = 0; i < mpx.items.size(); ++i)
      if (mpx.items[i] == chosen) mpx.item_index = static_cast<int>(i);
    v["Notebook"].text = "Signal";
  } else {
    v["Notebook"].visible = false;
    controls_.Refresh();
    return true;
  }
  v["Notebook"].visible = true;
  shown_entries_ = PageEntries();
  controls_.Refresh();
  return true;
}

void LorbicCore::SignalUnitChange() {
  view_["SignalUnit2"].text = view_["SignalUnit"].text;
  view_["SignalUnit3"].text = view_["SignalUnit"].text;
}

bool LorbicCore::Checked(const char* pages, const char* first_tab, std::initializer_list<CheckedField> fields_in_priority) {
  const CheckedField* first = nullptr;
  const CheckedField* first_within = nullptr;
  for (const CheckedField& f : fields_in_priority) {
    view_[f.field].color =
        f.ok ? (IsCheckBox(f.field) ? ControlColor::ButtonFace : ControlColor::Normal) : ControlColor::Red;
    if (!f.ok && !f.within_its_sentence && !first) first = &f;
    if (!f.ok && f.within_its_sentence && !first_within) first_within = &f;
  }
  if (!first) first = first_within;
  if (!first) return true;
  const char* first_failed = first->field;
  // Said in the status bar, as the configuration editor's pages do: a command that stores the page
  // first (Export, Save, a move in the tree) would otherwise end without a word.
  CurrentUserInterface().ShowStatusText(first->takes.empty() ? std::string(gui::kInvalidEntriesHint)
                                                             : std::string(gui::kInvalidEntriesHint) + " (" +
                                                                   first->takes + ")");
  invalid_entries_said_ = true;
  view_[pages].text = first_tab;
  view_.focus = first_failed;
  if (!IsCheckBox(first_failed)) text_selection_ = first_failed;
  controls_.Refresh();
  return false;
}

std::string LorbicCore::PageEntries() const {
  std::string entries;
  for (const char* control :
       {"CanName", "CanId", "CanMajor", "CanMinor", "CanRevision", "CanComment", "CanManufacturer", "CanBaudrate",
        "FrameName", "FrameComment", "FrameType", "FrameId", "FrameSize", "FrameReceiveAccess", "FrameTransmitAccess",
        "SignalName", "SignalComment", "SignalStartBit", "SignalBitLength", "SignalByteOrder", "SignalFormat",
        "SignalFactor", "SignalOffset", "SignalUnit", "SignalMin", "SignalMax", "SignalMPId", "SignalMPName"}) {
    const gui::ControlState* state = view_.Find(control);
    if (!state) continue;
    entries += state->text;
    entries += '\0' + std::to_string(state->item_index) + (state->checked ? "\1" : "\2") + '\0';
  }
  return entries;
}

bool LorbicCore::StoreNode(CanTreeNode* node) {
  if (!node || !node->Data() || node != current_) return true;
  bool stored = false;
  if (PageEntries() == shown_entries_) {
    // Left as shown: nothing to store, nothing the user entered to check.
    current_ = nullptr;
    ClearInvalidEntriesHint();
    return true;
  }
  switch (node->Kind()) {
    case CanNodeKind::Can: stored = StoreCan(node); break;
    case CanNodeKind::Frame: stored = StoreFrame(node); break;
    case CanNodeKind::Signal: stored = StoreSignal(node); break;
    default: stored = true; break;
  }
  if (stored) {
    current_ = nullptr;
    ClearInvalidEntriesHint();
  }
  return stored;
}

bool LorbicCore::StoreCan(CanTreeNode* node) {
  tCanNode& can = *node->Can();
  uint32_t baudrate = 0, major = 0, minor = 0, revision = 0;
  const bool baudrate_ok = PageUInt32(view_["CanBaudrate"].text, UINT32_MAX, baudrate) && baudrate != 0;
  const bool major_ok = PageUInt32(view_["CanMajor"].text, UINT8_MAX, major);
  const bool minor_ok = PageUInt32(view_["CanMinor"].text, UINT8_MAX, minor);
  const bool revision_ok = PageUInt32(view_["CanRevision"].text, UINT16_MAX, revision);
  if (!Checked("CanPages", "CanGeneralSheet",
               {{"CanMajor", major_ok, gui::FieldTakes(gui::WholeField(0, UINT8_MAX))},
                {"CanMinor", minor_ok, gui::FieldTakes(gui::WholeField(0, UINT8_MAX))},
                {"CanRevision", revision_ok, gui::FieldTakes(gui::WholeField(0, UINT16_MAX))},
                {"CanBaudrate", baudrate_ok, gui::FieldTakes(gui::WholeField(1, UINT32_MAX))}}))
    return false;
  bool changed = false;
  Store(can.Name, view_["CanName"].text, changed);
  Store(can.Id, view_["CanId"].text, changed);
  Store(can.Version.Major, static_cast<uint8_t>(major), changed);
  Store(can.Version.Minor, static_cast<uint8_t>(minor), changed);
  Store(can.Version.Revision, static_cast<uint16_t>(revision), changed);
  Store(can.Comment, view_["CanComment"].text, changed);
  Store(can.Manufacturer, view_["CanManufacturer"].text, changed);
  Store(can.Baudrate, baudrate, changed);
  if (changed) modified_ = true;
  return true;
}

bool LorbicCore::StoreFrame(CanTreeNode* node) {
  tFrameNode& frame = *node->Frame();
  const std::string old_name = TextOf(frame.Name);
  const std::string name = Trimmed(view_["FrameName"].text);
  uint32_t identifier = 0;
  const bool identifier_fits = ParseHexIdentifier(view_["FrameId"].text, identifier);
  const uint8_t type = ChosenIndex(view_["FrameType"]);
  const uint8_t length = ChosenIndex(view_["FrameSize"]);
  const auto access = static_cast<uint8_t>((view_["FrameReceiveAccess"].checked ? 1 : 0) |
                                           (view_["FrameTransmitAccess"].checked ? 2 : 0));

  bool name_ok = old_name.empty() || !name.empty();
  const gui::NumberField identifier_takes = gui::HexField(type == 0 ? 0x7FF : 0x1FFFFFFF);
  bool identifier_ok = identifier_fits && identifier <= identifier_takes.highest;
  const bool check_duplicate_identifier = !(old_name.empty() && name.empty());
  const CanTreeNode* root = node->Parent();
  for (size_t i = 0; root && i < root->ChildCount(); ++i) {
    const tFrameNode* other = root->Child(i)->Frame();
    if (root->Child(i) == node || !other || other->Name.empty()) continue;
    if (TextOf(other->Name) == name) name_ok = false;
    if (check_duplicate_identifier && other->Identifier == identifier && other->Type == type) identifier_ok = false;
  }
  const bool access_ok = access != 0;
  // A shorter message must still hold every one of its signals: a signal beyond its message's bits
  // would go into files and the database export as a position no message has. A length kept as it
  // was is not checked, so that a file's message whose signals already lie beyond it can be left.
  bool length_ok = true;
  for (size_t i = 0; length != frame.Length && i < node->ChildCount(); ++i) {
    const tSignalNode* signal = node->Child(i)->Signal();
    if (signal && !signal->Name.empty() && !CanSignalFitsMessage(signal->StartBit, signal->BitLength, length))
      length_ok = false;
  }
  if (!Checked("FramePages", "FrameMessageSheet",
               {{"FrameName", name_ok, "a name no other message has"},
                {"FrameId", identifier_ok,
                 gui::FieldTakes(identifier_takes) + (identifier_fits && identifier <= identifier_takes.highest
                                                          ? " that no other message of its type has"
                                                          : "")},
                {"FrameSize", length_ok, "a length that holds every signal of the message"},
                {"FrameReceiveAccess", access_ok}, {"FrameTransmitAccess", access_ok}}))
    return false;

  const bool first_name = old_name.empty() && !name.empty();
  bool changed = false;
  Store(frame.Name, name, changed);
  Store(frame.Comment, view_["FrameComment"].text, changed);
  Store(frame.Type, type, changed);
  Store(frame.Identifier, identifier, changed);
  Store(frame.Length, length, changed);
  Store(frame.Access, access, changed);
  if (!name.empty() && changed) modified_ = true;
  if (!name.empty()) tree_.SetText(node, name);
  // A placeholder that got its name becomes a message: it gets its own placeholder signal, and a new
  // placeholder message follows it.
  if (first_name) {
    if (!node->LastChild() || !node->LastChild()->Unnamed()) tree_.AddPlaceholderSignal(node);
    tree_.Expand(node);
    if (node->NextSibling() == nullptr) tree_.AddPlaceholderMessage();
    if (tree_.Selected()) tree_.Expand(tree_.Selected());
  }
  return true;
}

bool LorbicCore::StoreSignal(CanTreeNode* node) {
  tSignalNode& signal = *node->Signal();
  const CanTreeNode* message = node->Parent();
  const std::string old_name = TextOf(signal.Name);
  const std::string name = Trimmed(view_["SignalName"].text);
  // Read whole: a number beyond the message's bits is refused below, never wrapped into a byte.
  uint32_t start_bit = 0, bit_length = 0, multiplexer_id = 0;
  const bool start_bit_fits = PageUInt32(view_["SignalStartBit"].text, UINT32_MAX, start_bit);
  const bool bit_length_fits = PageUInt32(view_["SignalBitLength"].text, UINT32_MAX, bit_length);
  const bool multiplexer_id_ok = PageUInt32(view_["SignalMPId"].text, UINT32_MAX, multiplexer_id);
  const std::optional<double> factor = gui::ParseTypedNumber(view_["SignalFactor"].text);
  const std::optional<double> offset = gui::ParseTypedNumber(view_["SignalOffset"].text);
  const std::optional<double> minimum = gui::ParseTypedNumber(view_["SignalMin"].text);
  const std::optional<double> maximum = gui::ParseTypedNumber(view_["SignalMax"].text);
  const gui::ControlState& mpx = view_["SignalMPName"];
  const std::string mpx_name = mpx.item_index >= 0 && static_cast<size_t>(mpx.item_index) < mpx.items.size()
                                   ? mpx.items[static_cast<size_t>(mpx.item_index)]
                                   : std::string();

  // A signal lies within its message's data bytes, of which a message holds at most 8: a message
  // read from a file that claims more still takes a signal moved into its first 8 bytes, so that
  // the signal and then the message can be mended. A position kept as the file gave it is not
  // checked, so that the page can be left and the message reached. A position that does not fit
  // marks both fields; the one focused and named is the one whose value lies beyond what the other
  // leaves it (the start bit when both do), so that the sentence names the range of the entry to mend.
  const uint32_t message_length =
      std::min<uint32_t>(message && message->Frame() ? message->Frame()->Length : 0u, kCanFrameMaxLength);
  const bool position_kept = start_bit_fits && bit_length_fits && start_bit == signal.StartBit &&
                             bit_length == signal.BitLength && !old_name.empty();
  const bool position_ok = position_kept || (start_bit_fits && bit_length_fits &&
                                             CanSignalFitsMessage(start_bit, bit_length, message_length));
  const uint32_t message_bits = 8 * message_length;
  const gui::NumberField start_bit_takes =
      gui::WholeField(0, bit_length_fits && bit_length >= 1 && bit_length <= message_bits
                             ? message_bits - bit_length
                             : message_bits == 0 ? 0 : message_bits - 1);
  const gui::NumberField bit_length_takes =
      gui::WholeField(1, start_bit_fits && start_bit < message_bits ? message_bits - start_bit : message_bits);
  bool name_ok = old_name.empty() || !name.empty();
  for (size_t i = 0; message && i < message->ChildCount(); ++i) {
    const tSignalNode* other = message->Child(i)->Signal();
    if (message->Child(i) == node || !other || other->Name.empty()) continue;
    if (TextOf(other->Name) == name) name_ok = false;
  }
  // A text that is no number (empty, "abc", beyond the range of a double) is refused, as no file or
  // database could hold it.
  const bool range_ok = bit_length == 0 || minimum != maximum;
  if (!Checked("SignalPages", "SignalSignalSheet",
               {{"SignalName", name_ok, "a name no other signal of the message has"},
                {"SignalStartBit", position_ok,
                 gui::FieldTakes(start_bit_takes) + " within the message's " + std::to_string(message_length) +
                     " data bytes",
                 start_bit_fits && start_bit <= start_bit_takes.highest},
                {"SignalBitLength", position_ok,
                 gui::FieldTakes(bit_length_takes) + " within the message's " + std::to_string(message_length) +
                     " data bytes",
                 bit_length_fits && bit_length >= 1 && bit_length <= bit_length_takes.highest},
                {"SignalFactor", factor && *factor != 0.0, "a number other than 0"},
                {"SignalOffset", offset.has_value(), gui::FieldTakes({})},
                {"SignalMin", range_ok && minimum,
                 minimum && maximum ? gui::FieldTakesOtherThan(*maximum, "the maximum") : gui::FieldTakes({})},
                {"SignalMax", range_ok && maximum,
                 minimum && maximum ? gui::FieldTakesOtherThan(*minimum, "the minimum") : gui::FieldTakes({})},
                {"SignalMPId", multiplexer_id_ok, gui::FieldTakes(gui::WholeField(0, UINT32_MAX))}}))
    return false;

  if (name != old_name && !old_name.empty()) RenameMultiplexerReferences(node->Parent(), old_name, name);
  const bool first_name = old_name.empty() && !name.empty();
  bool changed = false;
  Store(signal.Name, name, changed);
  Store(signal.Comment, view_["SignalComment"].text, changed);
  Store(signal.StartBit, static_cast<uint8_t>(start_bit), changed);
  Store(signal.BitLength, static_cast<uint8_t>(bit_length), changed);
  Store(signal.ByteOrder, ChosenIndex(view_["SignalByteOrder"]), changed);
  Store(signal.Format, ChosenIndex(view_["SignalFormat"]), changed);
  StoreNumber(signal.Factor, *factor, changed);
  StoreNumber(signal.Offset, *offset, changed);
  Store(signal.Unit, Trimmed(view_["SignalUnit"].text), changed);
  StoreNumber(signal.Min, *minimum, changed);
  StoreNumber(signal.Max, *maximum, changed);
  Store(signal.MpxName, mpx_name, changed);
  Store(signal.MpxId, multiplexer_id, changed);
  if (!name.empty() && changed) modified_ = true;
  if (!name.empty()) tree_.SetText(node, name);
  if (first_name && node->NextSibling() == nullptr) {
    tree_.AddPlaceholderSignal(node->Parent());
    if (tree_.Selected()) tree_.Expand(tree_.Selected());
  }
  return true;
}

void LorbicCore::RenameMultiplexerReferences(CanTreeNode* message, const std::string& old_name,
                                             const std::string& new_name) {
  for (size_t i = 0; message && i < message->ChildCount(); ++i) {
    tSignalNode* signal = message->Child(i)->Signal();
    if (signal && TextOf(signal->MpxName) == old_name) AssignText(signal->MpxName, new_name);
  }
}

bool LorbicCore::TreeChanging(CanTreeNode*) { return StoreNode(tree_.Selected()); }

void LorbicCore::TreeChange(CanTreeNode* node) {
  tree_.Select(node);
  ShowNode(node);
}

void LorbicCore::FormKeyDown(uint16_t& key, gui::ShiftState shift) {
  if (!current_) return;
  switch (key) {
    case gui::VirtualKey::Escape:
      ShowNode(current_);
      controls_.FocusTree();
      key = 0;
      break;
    case gui::VirtualKey::Return:
      if (controls_.TreeFocused()) {
        controls_.FocusNextAfterTree();
        key = 0;
      } else if (!controls_.ActiveControlIsMemo()) {
        CanTreeNode* node = current_;
        if (StoreNode(node)) {
          ShowNode(node);
          controls_.FocusTree();
        }
        key = 0;
      }
      break;
    case gui::VirtualKey::Delete:
      if (controls_.TreeFocused() && tree_.Selected()) {
        DeleteNodeIfAllowed(tree_.Selected());
        ShowNode(tree_.Selected());
        key = 0;
      }
      break;
    case gui::VirtualKey::Up:
    case gui::VirtualKey::Down: {
      CanTreeNode* selected = tree_.Selected();
      if (!shift.alt || !controls_.TreeFocused() || !selected) break;
      // Moving up is moving the entry before it down.
      CanTreeNode* moving = key == gui::VirtualKey::Down ? selected : selected->PreviousSibling();
      if (!moving || !StoreNode(selected)) break;
      if (SwapWithNext(moving)) key = 0;
      ShowNode(selected);
      break;
    }
    default:
      break;
  }
}

void LorbicCore::FormKeyPress(char& key) {
  if (current_ && key == '\r' && !controls_.ActiveControlIsMemo()) key = 0;
}

}  // namespace qv::candesc
