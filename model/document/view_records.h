// Property maps and saved chart views as records of a ".krx" document.
//
// A property map is an array field of records (PropertyField: key text, number value, text value);
// only entries with a text key are stored. A view is a record of its name (1), its panels (2, each a
// record whose field 1 is the array of slot records) and its chart state (4).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "model/base/variant.h"
#include "model/document/view_item.h"
#include "model/tff/tagged_file.h"
#include "model/tff/typed_fields.h"

namespace qv {

// Writes the map as the array field id; writes nothing and succeeds when no key is a text.
bool WritePropertyMap(TffObject& object, uint32_t id, const tVariantMap& map);
// When field id of the record being read is present, adds its entries to the map (the last
// element with a key decides its value; an element without a key adds nothing). False only when the
// file is damaged (under the strict rule also when a value has another shape than its field's).
// entry_read (when given) hears the key of each element read, with the cursor before its end mark,
// and where its value's field begins (the position after the key).
bool ReadPropertyMap(TffObject& object, uint32_t id, tVariantMap& map, FieldShapeRule rule = FieldShapeRule::kStrict,
                     const std::function<void(const std::string& key, uint32_t value_at)>& entry_read = {});

// One element of the views array: the record's fields and its closing 0.
bool WriteViewItem(TffObject& object, const tViewItem& view);
bool WriteViewSlotPanel(TffObject& object, const tViewSlotPanel& panel);
bool WriteViewSlot(TffObject& object, const tViewSlot& slot);

// Read the element at the cursor (inside the record, as ReadRecordArray leaves it). A view or panel
// without its array field reads as having no panels or no slots.
bool ReadViewItem(TffObject& object, tViewItem& view);
bool ReadViewSlotPanel(TffObject& object, tViewSlotPanel& panel);
bool ReadViewSlot(TffObject& object, tViewSlot& slot);

}  // namespace qv
