// Uniquely named files in the temporary folder that clean up after themselves, and the removal of
// those that a process left behind when it was killed.
//
// Every temporary file this process names stays locked (an open file description lock) for as long
// as the process may use it: until it is removed through this unit, or gone or renamed. A process
// that ends, however it ends, lets go of its locks; a temporary file nobody holds a lock on is stale.
#pragma once

#include <cstddef>
#include <string>

#include "model/files/binary_file.h"

namespace qv {

// Where new temporary names go and how they begin: names are <folder>/<prefix>XXXXXX.TMP, six
// letters and digits chosen at random. An empty folder is the temporary folder the environment
// names when the name is picked ($TMPDIR, else /tmp); an empty prefix is "TMP".
struct TemporaryFileNaming {
  std::string folder;
  std::string prefix;
};
// Installs a naming for all names picked from now on (a program sets its own at start); returns the
// previous one.
TemporaryFileNaming SetTemporaryFileNaming(TemporaryFileNaming naming);

// A unique file name in the temporary folder. The file is created empty when the name is picked, so
// the name stays unique, and removed by the destructor unless kept.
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

  // Owners keep the file when they hand it on; whoever then owns it removes it with
  // RemoveTemporaryFile.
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

// Removes a temporary file that was kept and handed on, and lets go of its lock. False when the
// file could not be removed (it may be gone already).
bool RemoveTemporaryFile(const std::string& name);

// Removes the files of the current naming (folder, prefix and form) that belong to this user and
// that no process holds: those left by a process that was killed or crashed. Files of another
// form, of another user, and every file a running process holds stay. Returns how many went.
size_t RemoveStaleTemporaryFiles();

}  // namespace qv
