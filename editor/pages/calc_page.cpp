#include "editor/pages/calc_page.h"

#include <algorithm>
#include <string>

#include "model/device/calc_sources.h"
#include "model/document/document.h"

namespace qv::editor {
namespace {

constexpr const char* kSourceBoxes[3] = {"CalcItemSource1", "CalcItemSource2", "CalcItemSource3"};
constexpr const char* kConstants[3] = {"CalcItemConst1", "CalcItemConst2", "CalcItemConst3"};

}  // namespace

CalcItemPage::CalcItemPage(gui::ViewModel& view, const PageServices& services) : PageBase(view, services) {
  Control("CalcItemOperation").items.assign(std::begin(CalcOperationNames), std::end(CalcOperationNames));
  // The characteristic-curve label is shown but never chosen here.
  EnableEditor("CalcItemLabel1", false);
}

void CalcItemPage::Fill(Document& document, TreeNode& node) {
  const tDevice& device = *document.GetDevice(&node);
  if (node.Data()->ItemIndex() >= device.Calc.size()) return;
  const tCalc& calc = device.Calc[node.Data()->ItemIndex()];
  Control("CalcItemName").text = Text(calc.Name);
  Control("CalcItemUnit").text = Text(calc.Unit);
  CalcItemUnitChange();
  ShowNumber("CalcItemPhys0", calc.Phys0);
  ShowNumber("CalcItemPhys1", calc.Phys1);
  ShowNumber("CalcItemBit0", calc.Bit0);
  ShowNumber("CalcItemBit1", calc.Bit1);
  ShowNumber("CalcItemRange0", calc.Range0);
  ShowNumber("CalcItemRange100", calc.Range100);
  Control("CalcItemOperation").item_index = static_cast<int>(calc.Operation);
  for (size_t k = 0; k < 3; ++k) {
    // The names as the device last listed them; a stored name not among them shows no choice.
    gui::ControlState& box = Control(kSourceBoxes[k]);
    box.items = *device.InputNames;
    const auto found = std::find(box.items.begin(), box.items.end(), Text(calc.Sources[k].Source));
    box.item_index = found == box.items.end() ? -1 : static_cast<int>(found - box.items.begin());
    ShowNumber(kConstants[k], k == 0 ? calc.Const1 : k == 1 ? calc.Const2 : calc.Const3);
  }
  Control("CalcItemComment").text = Text(calc.Comment);
}

ReadBackOutcome CalcItemPage::ReadBack(Document& document, TreeNode& node) {
  tDevice& device = *document.GetDevice(&node);
  const auto n = static_cast<int32_t>(node.Data()->ItemIndex());
  if (static_cast<size_t>(n) >= device.Calc.size()) return {};
  tCalc& calc = device.Calc[static_cast<size_t>(n)];
  const double phys0 = ReadNumber("CalcItemPhys0"), phys1 = ReadNumber("CalcItemPhys1");
  const double bit0 = ReadNumber("CalcItemBit0"), bit1 = ReadNumber("CalcItemBit1");
  const double range0 = ReadNumber("CalcItemRange0"), range100 = ReadNumber("CalcItemRange100");
  const int32_t operation = Control("CalcItemOperation").item_index;
  const double constants[3] = {ReadNumber(kConstants[0]), ReadNumber(kConstants[1]), ReadNumber(kConstants[2])};
  const std::string name = ReadName("CalcItemName");

  PageChecks checks(view_, "CalcItemPageControl", "CalcItemCalc");
  const int32_t used = CalcOperationSourceCount(operation);
  for (int32_t k = 3; k >= 1; --k) {
    const std::string source = SelectedItem(kSourceBoxes[k - 1]);
    const bool missing = source.empty() && used >= k;
    checks.Check(!missing && IsValidCalcSource(&device, device.Calc, n, source, operation, k - 1),
                 {kSourceBoxes[k - 1]});
  }
  checks.SetTabSheet("CalcItemPar");
  checks.Pair(range0, range100, "CalcItemRange0", "CalcItemRange100");
  checks.Pair(bit0, bit1, "CalcItemBit0", "CalcItemBit1");
  checks.Pair(phys0, phys1, "CalcItemPhys0", "CalcItemPhys1");
  checks.Check(device.IsUniqueInputName(&calc, Name(name)), {"CalcItemName"});
  // Text where a number belongs is refused, never read as 0.
  checks.SetTabSheet("CalcItemCalc");
  checks.Numbers({kConstants[0], kConstants[1], kConstants[2]});
  checks.SetTabSheet("CalcItemPar");
  checks.Numbers({"CalcItemPhys0", "CalcItemPhys1", "CalcItemBit0", "CalcItemBit1", "CalcItemRange0",
                  "CalcItemRange100"});
  if (checks.Refused()) return checks.Outcome();

  // The sources the operation does not use become none.
  if (used >= 0) {
    for (int32_t k = used + 1; k <= 3; ++k) Control(kSourceBoxes[k - 1]).item_index = 0;
  }

  const std::string old_name = Text(calc.Name);
  const bool renamed = name != old_name;
  if (renamed) {
    // Renames the outputs and sources that named the signal as well.
    device.RenameInput(&calc, Name(name));
    device.SetModified();
  }
  StoreNote(document, calc.Unit, Name(TextOf("CalcItemUnit")));
  StoreSetting(device, calc.Phys0, phys0);
  StoreSetting(device, calc.Phys1, phys1);
  StoreSetting(device, calc.Bit0, bit0);
  StoreSetting(device, calc.Bit1, bit1);
  StoreNote(document, calc.Range0, range0);
  StoreNote(document, calc.Range100, range100);
  if (operation >= 0) StoreSetting(device, calc.Operation, static_cast<uint32_t>(operation));
  // A procedure yields no signal of its own and is shown without a name; the stored name stays.
  if (IsCalcProcedure(static_cast<int32_t>(calc.Operation)) && !TextOf("CalcItemName").empty()) {
    Control("CalcItemName").text.clear();
    device.SetModified();
  }
  for (size_t k = 0; k < 3; ++k) {
    std::string source = SelectedItem(kSourceBoxes[k]);
    // The box still shows the name the signal had before this apply renamed it (a condition may
    // name itself); the rename has already moved that reference to the new name.
    if (renamed && !old_name.empty() && source == old_name) source = name;
    StoreSetting(device, calc.Sources[k].Source, Name(source));
  }
  StoreSetting(device, calc.Const1, constants[0]);
  StoreSetting(device, calc.Const2, constants[1]);
  StoreSetting(device, calc.Const3, constants[2]);
  StoreNote(document, calc.Comment, Name(TextOf("CalcItemComment")));
  if (document.Modified) calc.Update();
  return checks.Outcome();
}

}  // namespace qv::editor
