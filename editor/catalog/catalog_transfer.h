// Moving an input page's scaling settings into a catalog entry and back. Both work on the shown
// page's controls, never on the item: the catalog's opener applies the page before and after, so
// loaded values reach the item exactly like values typed by the user and meet the page's checks.
//
// Texts go into the entry as typed; list choices, check marks and the track bar as numbers. On
// loading, number fields are read with StrToNumber and shown again in the general format (a
// missing key or a text without digits shows "0"); numbers for lists, bits and positions are cut
// to their whole part. Analog table keys are written only with a table chosen, the digital pulse
// keys only while the page shows its pulse-duration tab, and read under the same conditions.
#pragma once

#include "model/base/variant.h"

namespace qv {
class TreeNode;
namespace gui {
class ViewModel;
}
}  // namespace qv

namespace qv::editor {

class AnalogInPage;
class DigitalInPage;
class SerialInItemPage;

// The window's controls and the input pages whose change handlers setting a field's text runs.
struct CatalogPages {
  gui::ViewModel* view = nullptr;
  AnalogInPage* analog = nullptr;
  DigitalInPage* digital = nullptr;
  SerialInItemPage* serial = nullptr;
  char decimal_point = '.';
};

// Sets the keys of the node's page kind (analog, digital or serial input) in the map; false, with
// the map unchanged, for any other node.
bool SaveToCatalogEntry(const CatalogPages& pages, const TreeNode* node, tVariantMap& map);
// Sets the page's controls from the map; false, with nothing set, for any other node.
bool LoadFromCatalogEntry(const CatalogPages& pages, const TreeNode* node, const tVariantMap& map);

}  // namespace qv::editor
