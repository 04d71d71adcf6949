// Test support of the page tests: a document with a device made from the test description that
// holds every item (or the same description for a driver outside the "F6B" family, whose timing
// the device page lets the user edit), the window's view-model, and showing and applying a node's
// page as the page frame does.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "editor/pages/page_support.h"
#include "model/driver/add_device.h"
#include "model/ui/ui_services.h"
#include "testing/described_device.h"
#include "testing/settings_scope.h"

namespace qv::editor::testing {

inline constexpr const char* kPlainDriverId = "PLAIN100";

class PageFixture : public ::testing::Test {
 protected:
  PageFixture() {
    std::string plain = qv::testing::EveryItemDescription();
    plain.replace(plain.find("Id=EVERY100\nDriver=F6B"), 22, "Id=PLAIN100\nDriver=F7X");
    maker.client.AddDriverText(maker.scratch.File("plain.dat"), plain);
    maker.drivers.ReadDriverList();
    services.drivers = &maker.drivers;
  }

  // The device with every item, of the "F6B" family; the first one added is also the first device.
  tDevice* EveryItemDevice() { return maker.Add(document); }
  // A device of the same description from the driver "PLAIN100".
  tDevice* PlainDevice() {
    TreeNode* node = AddDevice(document, maker.drivers, kPlainDriverId, &maker.error);
    return node ? document.GetDevice(node) : nullptr;
  }

  // The n-th node of the kind below the device's node, in tree order.
  static TreeNode* NodeOf(const tDevice& device, int32_t kind, size_t n = 0) {
    TreeNode* found = nullptr;
    Find(device.Node, kind, n, found);
    return found;
  }

  // Shows the node's page (the tree selects the node first).
  void Show(ItemPage& page, TreeNode* node) {
    ASSERT_NE(node, nullptr);
    document.Select(node);
    page.Fill(document, *node);
    document.Modified = 0;
  }
  ReadBackOutcome Apply(ItemPage& page, TreeNode* node) { return page.ReadBack(document, *node); }

  gui::ControlState& operator[](std::string_view control) { return view[control]; }

  qv::testing::SettingsScope settings;
  ScriptedUserInterface ui;
  UserInterfaceScope ui_scope{ui};
  qv::testing::DescribedDeviceMaker maker;
  Document document;
  gui::ViewModel view;
  PageServices services;

 private:
  static void Find(TreeNode* node, int32_t kind, size_t& n, TreeNode*& found) {
    for (size_t i = 0; node && !found && i < node->ChildCount(); ++i) {
      TreeNode* child = node->Child(i);
      if (child->Kind() == kind && n-- == 0) {
        found = child;
        return;
      }
      Find(child, kind, n, found);
    }
  }
};

}  // namespace qv::editor::testing
