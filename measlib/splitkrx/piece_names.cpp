/*
 * Builds the paths of numbered output pieces from a file name mask and clears away files left
 * under such names. Make splits the mask into literal text and number places; NameOf fills the
 * places with padded digits, and DeleteOldPieces puts wildcards there to match names in the
 * folder. Both work from the same parts and width, so a change to the padding must be carried into
 * both.
 */
#include "measlib/splitkrx/piece_names.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cmath>

#include "platform/c_numbers.h"
#include "platform/paths.h"

namespace qv::measlib::splitkrx {

namespace {

bool BeginsWithIgnoreCase(const std::string& text, size_t at, const char* prefix) {
  const size_t n = std::char_traits<char>::length(prefix);
  // at must not exceed the text length, or the unsigned subtraction would wrap; the mask parser
  // passes the place after a '<' it has found.
  return text.size() - at >= n && qv::EqualsIgnoreCase(std::string_view(text).substr(at, n), prefix);
}

bool HasSeparator(const std::string& text) {
  for (char c : text) {
    if (qv::IsPathSeparator(c)) return true;
  }
  return false;
}

}  // namespace

// Pads with zeros up to width but cuts nothing: width 3 gives 007 for 7 and 1234 for 1234.
std::string FormatPieceNumber(uint32_t number, int width) { return qv::FormatC("%0*u", width, number); }

// For the name run, a mask of the NAME tag, an underscore, the NR tag and .dat gives the text
// run_, a number place and the text .dat. Neighbouring texts are joined into one part. An unknown
// tag is dropped, and a '<' without its '>' stays as text.
std::vector<PieceNaming::Part> ParseFileNameMask(const std::string& mask, const std::string& name) {
  std::vector<PieceNaming::Part> parts;
  auto text = [&](std::string s) {
    if (s.empty()) return;
    if (!parts.empty() && !parts.back().number) {
      parts.back().text += s;
    } else {
      parts.push_back({std::move(s), false});
    }
  };
  size_t at = 0;
  for (;;) {
    const size_t open = mask.find('<', at);
    if (open == std::string::npos) break;
    const size_t close = mask.find('>', open + 1);
    if (close == std::string::npos) break;
    text(mask.substr(at, open - at));
    if (BeginsWithIgnoreCase(mask, open + 1, "NAME")) {
      text(name);
    } else if (BeginsWithIgnoreCase(mask, open + 1, "NR")) {
      parts.push_back({std::string(), true});
    }
    at = close + 1;
  }
  text(mask.substr(at));
  return parts;
}

bool NameIsTaken(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a link whose target is gone still counts as taken.
  return ::lstat(path.c_str(), &st) == 0;
}

bool FitsSystemPathLimits(const std::string& path) {
  // PATH_MAX counts the terminating zero, hence >= here, but > for NAME_MAX below, which does not.
  if (path.empty() || path.size() >= PATH_MAX) return false;
  size_t begin = 0;
  while (begin <= path.size()) {
    size_t end = path.find('/', begin);
    if (end == std::string::npos) end = path.size();
    if (end - begin > NAME_MAX) return false;
    begin = end + 1;
  }
  return true;
}

std::optional<PieceNaming> PieceNaming::Make(const std::string& measurement_path, const SplitSettings& settings) {
  const double width = std::trunc(settings.width + 0.5);
  // Checked before the cast below, since a double outside the int range has no defined conversion.
  if (!std::isfinite(width) || std::fabs(width) >= PATH_MAX) return std::nullopt;
  PieceNaming n;
  n.width_ = static_cast<int>(width);
  const size_t slash = measurement_path.rfind('/');
  n.directory_ = slash == std::string::npos ? std::string() : measurement_path.substr(0, slash + 1);
  n.name_ = measurement_path.substr(slash == std::string::npos ? 0 : slash + 1);
  // Only the last extension goes: run.1.dat leaves run.1.
  if (const size_t dot = n.name_.rfind('.'); dot != std::string::npos) n.name_.resize(dot);
  // A mask that names a folder (stored masks may use '\') is used as it stands; otherwise the
  // pieces go beside the source, whose folder is put in front as literal text (a "<" in a folder
  // name is no tag).
  const std::string& mask = settings.file_name_mask;
  n.parts_ = ParseFileNameMask(qv::NormalizeSeparators(mask), n.name_);
  if (!HasSeparator(mask) && !n.directory_.empty()) {
    if (!n.parts_.empty() && !n.parts_.front().number) {
      n.parts_.front().text.insert(0, n.directory_);
    } else {
      n.parts_.insert(n.parts_.begin(), Part{n.directory_, false});
    }
  }
  return n;
}

std::optional<std::string> PieceNaming::NameOf(uint32_t number) const {
  const std::string digits = FormatPieceNumber(number, width_);
  std::string path;
  for (const Part& p : parts_) path += p.number ? digits : p.text;
  if (!FitsSystemPathLimits(path)) return std::nullopt;
  return path;
}

// With the parts run_, a number place and .dat and a width of 3, the pattern takes run_001.dat and
// also run_abc.dat, but not run_1000.dat, whose length differs.
void PieceNaming::DeleteOldPieces(const std::string& keep) const {
  // The pattern as text with a flag per character: true where any character matches.
  std::string pattern;
  std::vector<bool> wildcard;
  const size_t digits = width_ > 0 ? static_cast<size_t>(width_) : 0;
  for (const Part& p : parts_) {
    if (p.number) {
      pattern.append(digits, '?');
      wildcard.insert(wildcard.end(), digits, true);
    } else {
      pattern += p.text;
      wildcard.insert(wildcard.end(), p.text.size(), false);
    }
  }
  const size_t slash = pattern.rfind('/');
  const size_t name_begin = slash == std::string::npos ? 0 : slash + 1;
  // Folders are named literally: a number place in the folder part matches nothing.
  for (size_t i = 0; i < name_begin; ++i) {
    if (wildcard[i]) return;
  }
  const std::string directory = pattern.substr(0, name_begin);
  const std::string_view name_pattern = std::string_view(pattern).substr(name_begin);
  auto matches = [&](std::string_view name) {
    if (name.size() != name_pattern.size()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
      if (!wildcard[name_begin + i] && name[i] != name_pattern[i]) return false;
    }
    return true;
  };

  struct stat kept;
  const bool keeping = ::stat(keep.c_str(), &kept) == 0;
  DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
  if (!dir) return;
  std::vector<std::string> doomed;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name.empty() || name[0] == '.' || !matches(name)) continue;
    const std::string path = directory + std::string(name);
    struct stat st;
    // A symbolic link is not a regular file to lstat and stays, as do folders.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // A file nobody may write to is read-only and stays.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) continue;
    // Compared by device and inode, so the kept file is recognised under another spelling of its
    // path or through a link.
    if (keeping && st.st_dev == kept.st_dev && st.st_ino == kept.st_ino) continue;
    doomed.push_back(path);
  }
  ::closedir(dir);
  // Deleting waits until the folder has been read, because removing entries during readdir leaves
  // open which of them it still returns.
  for (const std::string& path : doomed) ::unlink(path.c_str());
}

}  // namespace qv::measlib::splitkrx
