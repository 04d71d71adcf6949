/*
 * Provides the shared text, number and colour handling with which pages fill controls and read
 * them back. ShowNumber remembers the exact value behind each text it displays, and ReadNumber
 * returns that value while the text is unchanged. PageChecks gathers refusals over one read-back:
 * it colours the editors and keeps the outcome for the page to return, with a later refusal
 * replacing the reported one.
 */
#include "editor/pages/page_support.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <iterator>
#include <limits>

#include "gui/core/number_text.h"
#include "gui/core/str_to_number.h"
#include "model/ui/ui_services.h"
#include "platform/ascii_text.h"

namespace qv::editor {

// The empty string sorts before all others, and "abc" and "ABC" are equivalent, so neither sorts
// before the other.
bool SortsBefore(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return AsciiLower(x) < AsciiLower(y); });
}

// The items must already be in SortsBefore order; an equivalent entry keeps its place ahead of the
// new one.
void InsertSorted(std::vector<std::string>& items, const std::string& text) {
  items.insert(std::upper_bound(items.begin(), items.end(), text, SortsBefore), text);
}

void ReplaceInvalidDouble(double* value, double fallback) {
  // The bits are tested rather than the value, so a NaN is found whatever the compiler assumes.
  constexpr uint64_t kExponent = 0x7FF0000000000000u;
  // An exponent of all ones marks infinities as well as NaNs, so both are replaced; every finite
  // value stays.
  if ((std::bit_cast<uint64_t>(*value) & kExponent) == kExponent) *value = fallback;
}

// Drops the fraction toward zero, so 2.9 gives 2 and -2.9 gives -2. The limits are handled first
// because converting a double outside the int64_t range is undefined.
int64_t TruncatedInteger(double value) {
  if (std::isnan(value)) return 0;
  constexpr double kLimit = 9223372036854775807.0;  // rounds to 2^63
  if (value >= kLimit) return std::numeric_limits<int64_t>::max();
  if (value <= -kLimit) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(value);
}

// On failure value keeps what the caller put there.
bool ReadDecimalInteger(std::string_view text, int32_t& value) {
  const std::optional<int32_t> typed = gui::ParseTypedInteger(text);
  if (typed) value = *typed;
  return typed.has_value();
}

// An editor refused once stays red for the life of this object: if a range check refuses it and a
// later check accepts it, the later one does not reset the colour. Only the first editor listed is
// reported.
bool PageChecks::Check(bool accepted, std::initializer_list<std::string_view> editors, std::string_view takes) {
  for (std::string_view editor : editors) {
    const bool refused_before = std::find(refused_.begin(), refused_.end(), editor) != refused_.end();
    if (!accepted && !refused_before) refused_.emplace_back(editor);
    view_[editor].color = accepted && !refused_before ? gui::ControlColor::Normal : gui::ControlColor::Red;
  }
  if (!accepted && editors.size() > 0) Refuse(*editors.begin(), takes);
  return accepted;
}

bool PageChecks::Number(std::string_view editor, const gui::NumberField& field) {
  if (!view_[editor].enabled) return true;
  return Check(gui::ParseTypedNumber(view_[editor].text, field).has_value(), {editor}, gui::FieldTakes(field));
}

// Number stands left of the && so that it runs for each editor even after one has failed; swapping
// the operands would leave later ones uncoloured.
bool PageChecks::Numbers(std::initializer_list<std::string_view> editors) {
  bool all = true;
  // From the last to the first, so that the first refused editor is the one reported; a disabled
  // editor holds no entry of the user's.
  for (auto editor = std::rbegin(editors); editor != std::rend(editors); ++editor)
    all = Number(*editor, {}) && all;
  return all;
}

void PageChecks::Refuse(std::string_view editor, std::string_view takes) {
  // Every refused entry is shown red, a failed conversion as well as a failed check.
  if (std::find(refused_.begin(), refused_.end(), editor) == refused_.end()) refused_.emplace_back(editor);
  // Overwrites any earlier outcome, so the last refusal decides which control and tab are
  // reported. Callers order their checks accordingly.
  view_[editor].color = gui::ControlColor::Red;
  outcome_.invalid_control = std::string(editor);
  outcome_.page_control = page_control_;
  outcome_.tab_sheet = tab_sheet_;
  outcome_.takes = std::string(takes);
}

// Success clears only a red mark, restoring the colour that fits the enabled state; other colours
// are left alone.
bool PageChecks::Converted(bool converted, std::string_view editor, std::string_view takes) {
  if (!converted) {
    Refuse(editor, takes);
  } else if (gui::ControlState& state = view_[editor]; state.color == gui::ControlColor::Red) {
    state.color = state.enabled ? gui::ControlColor::Normal : gui::ControlColor::ButtonFace;
  }
  return converted;
}

std::string PageBase::NumberText(double value) const { return gui::NumberText(value, services_.decimal_point); }

// An index of -1 or one past the end gives an empty string, which the source boxes treat as no
// source.
std::string PageBase::SelectedItem(std::string_view name) {
  const gui::ControlState& box = view_[name];
  return box.item_index >= 0 && static_cast<size_t>(box.item_index) < box.items.size()
             ? box.items[static_cast<size_t>(box.item_index)]
             : std::string();
}

void PageBase::ShowNumber(std::string_view control, double value) {
  std::string text = NumberText(value);
  view_[control].text = text;
  // Only finite values: what cannot be shown as it is reads back as its text says.
  if (std::isfinite(value)) {
    shown_numbers_.insert_or_assign(std::string(control), ShownNumber{std::move(text), value});
  } else if (const auto it = shown_numbers_.find(control); it != shown_numbers_.end()) {
    // Without this an older finite value could be returned later if the control's text happened to
    // match it again.
    shown_numbers_.erase(it);
  }
}

// Comparing texts avoids rounding a stored value merely by opening and leaving a page. Text that
// does not parse gives 0, so callers that must refuse it need a separate check.
double PageBase::ReadNumber(std::string_view control) {
  const std::string& text = view_[control].text;
  if (const auto it = shown_numbers_.find(control); it != shown_numbers_.end() && it->second.text == text)
    return it->second.value;
  return gui::ParseTypedNumber(text).value_or(0.0);
}

// Blank text succeeds with -1; text the field does not accept returns false and leaves value
// unchanged.
bool PageBase::ReadOptionalInteger(std::string_view control, int32_t& value) {
  if (TrimAsciiSpace(view_[control].text).empty()) {
    value = -1;
    return true;
  }
  if (!gui::ParseTypedNumber(view_[control].text, kOptionalIntegerField)) return false;
  value = static_cast<int32_t>(ReadNumber(control));
  return true;
}

// Trims the control itself too, so the page shows exactly the name that is returned.
std::string PageBase::ReadName(std::string_view control) {
  std::string& text = view_[control].text;
  text = std::string(TrimAsciiSpace(text));
  return text;
}

// Also removes a red mark left by an earlier refusal, since the colour is set anew either way.
void PageBase::EnableEditor(std::string_view control, bool enabled) {
  gui::ControlState& state = view_[control];
  state.enabled = enabled;
  state.color = enabled ? gui::ControlColor::Normal : gui::ControlColor::ButtonFace;
}

void PageBase::SetCaptions(std::initializer_list<std::pair<std::string_view, std::string_view>> captions) {
  for (const auto& [control, caption] : captions) view_[control].text = std::string(caption);
}

void PageBase::CopyText(std::string_view from, std::initializer_list<std::string_view> to) {
  // A copy, not a reference, so the source text stays fixed while the labels are written.
  const std::string text = view_[from].text;
  for (std::string_view label : to) view_[label].text = text;
}

void PageBase::ReportIntegerConversion(std::string_view text) {
  CurrentUserInterface().MessageBox(gui::IntegerConversionError(text), "KORAX", MB_OK | MB_ICONERROR);
}

}  // namespace qv::editor
