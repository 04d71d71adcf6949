// What the item pages share: the services the document window hands to its pages, and the steps
// their fill and read-back steps have in common: numbers shown in the general format and read with
// the typed number parse, names trimmed, editors coloured by their checks, the refused editor with its tab
// sheet reported to the page frame, and the integer conversion that fails on text that is no
// integer.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "editor/window/item_page.h"
#include "gui/core/str_to_number.h"
#include "gui/core/view_model.h"
#include "model/device/device.h"
#include "tool/simple_string.h"

namespace qv {
class DriverDirectory;
class GpsSettingsPresenter;
}  // namespace qv

namespace qv::editor {

struct PageServices {
  // The add-device dialog's drivers and connected devices (the device page's port list and the
  // device names); null without a device manager, where only "offline" is offered.
  const DriverDirectory* drivers = nullptr;
  // The user's decimal separator in the numbers shown.
  char decimal_point = '.';
  // A date and time (a day count) in the user's short date and long time format; without one,
  // "yyyy-mm-dd hh:mm:ss".
  std::function<std::string(double days)> date_time_text;
  // The window's page frame, for handlers that apply the node's page before they act (false when
  // an entry is refused) and show it again afterwards.
  std::function<bool(TreeNode* node)> apply_changes;
  std::function<bool(TreeNode* node)> show_item;
  // Shows the GPS receiver settings dialog modally and returns its modal result.
  std::function<int32_t(GpsSettingsPresenter& dialog)> show_gps_dialog;
};

// The text of a stored name, and a name from a text.
inline std::string Text(const tSimpleString& text) { return std::string(text.text(), text.length()); }
inline tSimpleString Name(const std::string& text) {
  return tSimpleString(text.data(), static_cast<uint32_t>(text.size()));
}

// Stores a setting the logger needs when it differs from the stored one: the device is then marked
// for programming (and its document modified). True when it was stored.
template <typename Field, typename Value>
bool StoreSetting(tDevice& device, Field& field, const Value& value) {
  if (field == value) return false;
  field = value;
  device.SetModified();
  return true;
}

// The order of the sorted lists and boxes: by text without regard to case.
bool SortsBefore(const std::string& a, const std::string& b);
// Inserts the text behind the entries that sort before it or equal to it.
void InsertSorted(std::vector<std::string>& items, const std::string& text);

// Stores a setting the logger does not need (units, working ranges, comments, names of settings)
// when it differs from the stored one: only the document becomes modified.
template <typename Field, typename Value>
void StoreNote(Document& document, Field& field, const Value& value) {
  if (field == value) return;
  field = value;
  document.MarkModified();
}

// A stored number whose 11 exponent bits are all ones (an infinity or a NaN) is overwritten with the
// fallback before it is shown; every other value is left alone.
void ReplaceInvalidDouble(double* value, double fallback);

// The whole part of a number toward zero, for integer fields; beyond the 64-bit range the nearest
// end, a NaN 0.
int64_t TruncatedInteger(double value);

// A whole number typed (gui::ParseTypedInteger) into value; false, and the value untouched, for any
// other text (an empty one too).
bool ReadDecimalInteger(std::string_view text, int32_t& value);

// Collects a read-back step's checks: each check colours its editors (red when it refuses, the
// normal colour when it accepts, unless an earlier check of the same step refused them); a refusal
// makes the check's first editor the invalid control and the working tab sheet its tab, so the last
// refusing check is the one reported.
class PageChecks {
 public:
  PageChecks(gui::ViewModel& view, std::string page_control, std::string tab_sheet = {})
      : view_(view), page_control_(std::move(page_control)), tab_sheet_(std::move(tab_sheet)) {}

  // The working tab sheet of the checks that follow.
  void SetTabSheet(std::string tab_sheet) { tab_sheet_ = std::move(tab_sheet); }
  // Colours the editors; false when refused. `takes` says what the first editor takes, for the
  // refusal's sentence.
  bool Check(bool accepted, std::initializer_list<std::string_view> editors, std::string_view takes = {});
  // The two ends of a pair are refused together when they are equal, saying that the first must
  // differ from the second.
  bool Pair(double first, double second, std::string_view first_editor, std::string_view second_editor) {
    return Check(first != second, {first_editor, second_editor}, gui::FieldTakesOtherThan(second));
  }
  // Reports the editor as refused and colours it red (a conversion that failed).
  void Refuse(std::string_view editor, std::string_view takes = {});
  // A conversion of the editor's text: refused as above when it failed; when it succeeded, an editor
  // still red from an earlier refusal gets the colour of its state again. Returns `converted`.
  bool Converted(bool converted, std::string_view editor, std::string_view takes = {});
  // Refuses the editor when its text is not what the field takes (gui::ParseTypedNumber: its kind and
  // range), naming what it takes; a disabled editor is passed over. False when refused.
  bool Number(std::string_view editor, const gui::NumberField& field);
  // Refuses each editor whose text is no number (gui::ParseTypedNumber: empty, "abc", "12abc", too large),
  // which reading would otherwise take as 0 or as part of what was typed; false when one is refused.
  // Given last, so that the first such editor of the list is the one reported; disabled editors are
  // passed over.
  bool Numbers(std::initializer_list<std::string_view> editors);

  bool Refused() const { return !outcome_.invalid_control.empty(); }
  const ReadBackOutcome& Outcome() const { return outcome_; }

 private:
  gui::ViewModel& view_;
  std::string page_control_;
  std::string tab_sheet_;
  ReadBackOutcome outcome_;
  std::vector<std::string> refused_;  // the editors refused so far, which stay red
};

// The base of the item pages: the window's view-model, the services, and the usual steps.
class PageBase : public ItemPage {
 protected:
  PageBase(gui::ViewModel& view, const PageServices& services) : view_(view), services_(services) {}

  gui::ControlState& Control(std::string_view name) { return view_[name]; }
  const std::string& TextOf(std::string_view name) { return view_[name].text; }
  // The text of the item chosen in a drop-down list; empty when none is chosen.
  std::string SelectedItem(std::string_view name);
  // A number in the general format with the user's decimal separator.
  std::string NumberText(double value) const;
  // Shows the number in the edit and remembers it, so that the edit read back unchanged gives the
  // value itself rather than its 15-digit rounding.
  void ShowNumber(std::string_view control, double value);
  // The edit's number (gui::ParseTypedNumber; 0 for a text that is none, which PageChecks::Numbers
  // refuses); the number ShowNumber showed when the text is still the one it showed.
  double ReadNumber(std::string_view control);
  // An optional whole number: -1 (none) for an empty or blank text, else a whole number from 0 to
  // 2147483647 (kOptionalIntegerField); false, and the value untouched, for any other text ("abc",
  // "2.5", "-5", a number beyond 32 bits), which is refused rather than cut or wrapped into it.
  bool ReadOptionalInteger(std::string_view control, int32_t& value);
  static constexpr gui::NumberField kOptionalIntegerField = gui::WholeField(0, 2147483647.0);
  // What such a field takes, for the refusal's sentence.
  static std::string OptionalIntegerTakes() { return gui::FieldTakes(kOptionalIntegerField) + ", or nothing"; }
  // Shows an optional whole number: nothing for a negative one (none).
  void ShowOptionalInteger(std::string_view control, int32_t value) {
    view_[control].text = value < 0 ? std::string() : std::to_string(value);
  }
  // The edit's text without blanks at either end, written back into the edit.
  std::string ReadName(std::string_view control);
  // Enables or disables an editor with its colour: normal when enabled, button face when not.
  void EnableEditor(std::string_view control, bool enabled);
  // Captions of the check boxes, radio buttons and buttons that the page sets or that the user
  // clicks: they live in the view-model with the rest of the control's state.
  void SetCaptions(std::initializer_list<std::pair<std::string_view, std::string_view>> captions);
  // Copies the text of one control into the labels that repeat it (units shown beside values).
  void CopyText(std::string_view from, std::initializer_list<std::string_view> to);
  // The framework's message box for a text that is no integer.
  static void ReportIntegerConversion(std::string_view text);

  gui::ViewModel& view_;
  const PageServices& services_;

 private:
  // The text and the value ShowNumber last put into each edit. An unchanged page applied would
  // otherwise store a value of more digits than the edit shows as a changed one, marking the
  // document modified and the logger as needing programming.
  struct ShownNumber {
    std::string text;
    double value;
  };
  std::map<std::string, ShownNumber, std::less<>> shown_numbers_;
};

}  // namespace qv::editor
