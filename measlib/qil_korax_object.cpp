#include <vector>

#include "measlib/krx_reader.h"
#include "measlib/qil_krx_tree.h"
#include "measlib/qil_object.h"

namespace qv::measlib {

bool QilKoraxObject::Load(const QilString& path) {
  std::vector<measlib::KrxMeasurement> measurements;
  measlib::ReadKrxMeasurements(std::string(path.NarrowView()), measlib::ReaderFlavour::kImportLibrary,
                               measurements);
  if (measurements.empty()) return false;
  path_ = path;
  BuildKoraxTree(RenewContents(), measurements, path);
  return true;
}

}  // namespace qv::measlib
