// What the units of opening and saving documents share: the failure shape, the installed
// document hooks, the measurements of a document in tree order and the caption of warnings.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "model/document/document.h"
#include "model/document/document_file.h"
#include "model/measurement/measurement.h"

namespace qv::detail {

inline constexpr char kCaptionWarning[] = "Warning";

inline bool Fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

// The hooks SetDocumentHooks installed.
inline DocumentHooks& Hooks() {
  static DocumentHooks hooks;
  return hooks;
}

inline std::vector<tMeasurementNode*> Measurements(const Document& document) {
  std::vector<tMeasurementNode*> list;
  TreeNode* root = document.MeasurementsRoot();
  for (size_t i = 0; i < root->ChildCount(); ++i) {
    if (auto* m = dynamic_cast<tMeasurementNode*>(root->Child(i)->Data())) list.push_back(m);
  }
  return list;
}

}  // namespace qv::detail
