// Uniquely named files in the temporary folder that clean up after themselves.
#pragma once

#include <string>

#include "model/files/binary_file.h"

namespace qv {

// A unique file name in the temporary folder ($TMPDIR, else /tmp, as the environment says when the
// name is picked). The file is created empty when the name is picked, so the name stays unique, and
// removed by the destructor unless kept.
class tTemporaryFileName {
 public:
  tTemporaryFileName() = default;
  ~tTemporaryFileName();
  tTemporaryFileName(const tTemporaryFileName&) = delete;
  tTemporaryFileName& operator=(const tTemporaryFileName&) = delete;

  // Stores the keep flag and picks a new name. When no name can be had, the name stays empty and
  // the flag is set, so that nothing is removed later.
  void CreateName(bool keep);
  // The name, picked first when there is none yet.
  const std::string& GetName();

  // Owners keep the file when they hand it on.
  void SetKeep(bool keep) { keep_ = keep; }
  bool Keep() const { return keep_; }

 private:
  bool keep_ = false;
  std::string name_;
};

// A temporary name together with the binary file written to it. The file is closed before the name
// goes (and with it the file, unless kept).
class tTemporaryFile : public tTemporaryFileName, public tBinaryFile {
 public:
  ~tTemporaryFile();
  // Creates the file empty for writing (picking a name first when there is none).
  bool Create();
};

}  // namespace qv
