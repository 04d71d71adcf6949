#include <vector>

#include "measlib/krx_reader.h"
#include "measlib/qil_krx_tree.h"
#include "measlib/qil_object.h"

namespace qv::measlib {

bool QilKoraxObject::Load(const QilString& path) {
  std::vector<measlib::KrxMeasurement> measurements;
  const bool whole = measlib::ReadKrxMeasurements(std::string(path.NarrowView()),
                                                  measlib::ReaderFlavour::kImportLibrary, measurements);
  if (measurements.empty()) return false;
  // The measurements before a cut or a damaged record are shown; the caller learns from root/3/4
  // that the document holds more than it could read.
  load_incomplete_ = !whole;
  path_ = path;
  BuildKoraxTree(RenewContents(), measurements, path);
  return true;
}

}  // namespace qv::measlib
