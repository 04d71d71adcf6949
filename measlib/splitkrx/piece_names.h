// Names of the pieces: the file name mask with its tags <NAME> (the source's name without its
// extension) and <NR> (the piece number with at least Width digits) expanded, placed in the source's
// folder unless the mask names a folder of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "measlib/splitkrx/split_settings.h"

namespace qv::measlib::splitkrx {

class PieceNaming {
 public:
  // Text of the mask between its tags, or the place of a piece number.
  struct Part {
    std::string text;
    bool number = false;
  };

  // Null when the width cannot be used for a name (not a number, or wider than any path).
  static std::optional<PieceNaming> Make(const std::string& measurement_path, const SplitSettings& settings);

  // The name of piece number n; null when it would be longer than the system allows for a path or
  // for one of its components (the name is refused rather than cut).
  std::optional<std::string> NameOf(uint32_t number) const;

  // Deletes the earlier pieces: every plain file of the pieces' folder whose name has the pieces'
  // form with any characters in place of the number digits. Hidden files (a leading '.'), links,
  // folders, read-only files and the file at keep (the document being split, which a mask without
  // <NAME> can match) stay.
  void DeleteOldPieces(const std::string& keep) const;

  const std::string& source_directory() const { return directory_; }
  const std::string& name() const { return name_; }
  const std::vector<Part>& parts() const { return parts_; }
  int width() const { return width_; }

 private:
  std::string directory_;  // up to and including the source's last '/'; empty without one
  std::string name_;
  std::vector<Part> parts_;
  int width_ = 4;
};

// The number in decimal with at least width digits, zeros in front ("%0*u").
std::string FormatPieceNumber(uint32_t number, int width);

// Splits a mask at its tags: "<" up to the next ">", compared without regard to case: a tag that
// begins with NAME stands for name, one that begins with NR for the number, any other for nothing.
// A "<" without a later ">" is kept as text.
std::vector<PieceNaming::Part> ParseFileNameMask(const std::string& mask, const std::string& name);

// True when the folder has an entry of that name, whatever it is (also a link to nothing or a file
// nobody may read): a piece never replaces anything.
bool NameIsTaken(const std::string& path);

// False when the path is longer than the system allows, or one of its components is.
bool FitsSystemPathLimits(const std::string& path);

}  // namespace qv::measlib::splitkrx
