// The pages "SerialIn" (node kind 12: the baud rate of the device's serial port), "SerialInItem"
// (node kind 13: one signal read over the serial port) and "LogicInItem" (node kind 42: one logic
// input with its two address bytes).
//
// Controls: "SerialInBaudrate" (tab "SerialInPar") and "GPSButton"; on "SerialInItemPageControl",
// tab "SerialInItemPar": "SerialInItemName", "SerialInItemPhys0"/"1", "SerialInItemBit0"/"1",
// "SerialInItemUnit" (repeated by "SerialInItemUnit2" to "4"), "SerialInItemRange0"/"100",
// "SerialInItemAddress" (hexadecimal), "Button2"; on "LogicInItemPageControl": "LogicInItemName",
// "LogicInItemAddrLow", "LogicInItemAddrHigh".
#pragma once

#include "editor/pages/page_support.h"

namespace qv::editor {

class SerialInPage : public PageBase {
 public:
  SerialInPage(gui::ViewModel& view, const PageServices& services);

  void Fill(Document& document, TreeNode& node) override;
  ReadBackOutcome ReadBack(Document& document, TreeNode& node) override;
  bool IsSingleLineEdit(std::string_view) const override { return false; }

  // The GPS receiver button (gps_pages.h).
  void GPSButtonClick();

 private:
  Document* document_ = nullptr;
};

class SerialInItemPage : public PageBase {
 public:
  SerialInItemPage(gui::ViewModel& view, const PageServices& services);

  void Fill(Document& document, TreeNode& node) override;
  ReadBackOutcome ReadBack(Document& document, TreeNode& node) override;

  void SerialInItemUnitChange() {
    CopyText("SerialInItemUnit", {"SerialInItemUnit2", "SerialInItemUnit3", "SerialInItemUnit4"});
  }
};

class LogicInItemPage : public PageBase {
 public:
  LogicInItemPage(gui::ViewModel& view, const PageServices& services) : PageBase(view, services) {}

  void Fill(Document& document, TreeNode& node) override;
  ReadBackOutcome ReadBack(Document& document, TreeNode& node) override;
};

}  // namespace qv::editor
