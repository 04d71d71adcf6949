/*
 * Runs the save dialog's decisions against a host that supplies the file dialog, messages and
 * document window. SaveMeasurement asks again after each refused or failed file and ends only with
 * a saved file or a cancelled dialog. The button methods add whether the recording is then
 * dropped.
 */
#include "chartwin/online/save_recording.h"

#include <fcntl.h>
#include <unistd.h>

#include "model/settings/settings.h"
#include "platform/paths.h"

namespace qv::chartwin {

bool CanWriteFile(const std::string& file) {
  if (file.empty()) return false;
  if (access(file.c_str(), F_OK) == 0) {
    // Without O_CREAT and O_TRUNC the open tests the permission and leaves the contents alone.
    const int fd = open(file.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    close(fd);
    return true;
  }
  std::string folder = DirectoryPart(file);
  // A bare name such as "x.krx" has no folder part and lands in the working directory.
  if (folder.empty()) folder = ".";
  return access(folder.c_str(), W_OK) == 0;
}

bool SaveRecording::SaveMeasurement() {
  for (;;) {
    const std::optional<std::string> chosen = host_.AskFile(GetDirectory("OpenMeasurement"));
    if (!chosen) return false;
    const std::string& file = *chosen;
    if (!CanWriteFile(file)) {
      host_.Error("Cannot overwrite file!", "Fehler");
      continue;
    }
    if (host_.OpenElsewhere(file)) {
      // The literal is split because a hex escape would take in the two following f's as digits.
      host_.Error("Datei ist bereits in KORAX ge\xF6" "ffnet!", "Error");
      continue;
    }
    SetDirectory("OpenMeasurement", DirectoryPart(file));
    // The typed comment goes into the saved file only.
    std::string old_comment = measurement_.Comment;
    measurement_.Comment = Comment;
    const bool saved = host_.SaveDocument(file);
    // Restored before the result is looked at, so a failed save leaves the old comment too.
    measurement_.Comment = std::move(old_comment);
    if (!saved) {
      host_.Error("Cannot save measurement!", "Error");
      continue;
    }
    host_.SetFileName(file);
    return true;
  }
}

bool SaveRecording::SaveNewButtonClick() {
  if (!SaveMeasurement()) return false;
  host_.DetachData();
  return true;
}

bool SaveRecording::SaveAnalyzeButtonClick() { return SaveMeasurement(); }

bool SaveRecording::DiscardButtonClick() {
  if (!host_.Confirm("Really discard measurement?", "Discard measurement")) return false;
  host_.DetachData();
  return true;
}

}  // namespace qv::chartwin
