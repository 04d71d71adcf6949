// Path handling for file names that may come from stored Windows-style paths: readers accept both
// '\\' and '/' as separators; everything written uses '/'.
#pragma once

#include <string>
#include <string_view>

#include "platform/ascii_text.h"

namespace qv {

bool IsPathSeparator(char c);

// Replaces every '\\' with '/'.
std::string NormalizeSeparators(std::string_view path);

// Joins two parts with exactly one '/' between them; an absolute second part stands alone.
std::string JoinPath(std::string_view directory, std::string_view name);

// The part after the last separator ("a/b.txt" -> "b.txt").
std::string FileNamePart(std::string_view path);
// The part before the last separator, without it ("a/b.txt" -> "a"; "b.txt" -> "").
std::string DirectoryPart(std::string_view path);
// The extension of the file name with its dot (".krx"), or "" when there is none.
std::string ExtensionPart(std::string_view path);
// The path with its extension replaced (extension given with its dot, or "" to remove it).
std::string ChangeExtension(std::string_view path, std::string_view extension);
// Removes trailing separators, except from the root "/".
std::string WithoutTrailingSeparator(std::string_view path);

// Whether the path's extension is the given one (with its dot), compared without regard to case.
bool HasExtension(std::string_view path, std::string_view extension);

// The absolute, lexically normalised path ("." and ".." resolved, no symlinks followed).
std::string AbsolutePath(std::string_view path);

// The directory of the running program.
std::string ProgramDirectory();

// The folder of the data files a program reads at start (configuration INI files, driver lists,
// converter definitions): "<folder>/../share/quorvik" when that folder exists, as it does in an
// install and in the build tree (programs in bin/, data in share/quorvik/); else the program's folder
// itself, for files kept beside the program.
std::string DataDirectoryFor(const std::string& program_directory);
// The same for the running program.
std::string ProgramDataDirectory();
// The path whose folder is the running program's data folder and whose name is the program's: the
// configuration file rules written as "the program's path with another extension" apply to it.
std::string ProgramDataPath(const std::string& program_path);

// A help page of the suite: the page of that name in the "help" folder of a data folder (share/quorvik/help
// of the install), which the desktop's browser shows.
std::string HelpPagePath(const std::string& data_directory, std::string_view page);

// Whether the path names a regular file (links followed); false for "" and on any error.
bool FileExists(const std::string& path);

// Why the path cannot be read as a file, as the end of a sentence about it: "does not exist", "is a
// folder, not a file", or "cannot be read: " and the system's reason. Empty when it can be read.
std::string WhyFileIsUnreadable(const std::string& path);

// Why no file can be saved under the path: a sentence naming its folder when that folder is missing
// or does not let this user create a file in it (a save writes a new file there and renames it over
// the old one). Empty when the folder takes new files.
std::string WhyFileCannotBeSaved(const std::string& path);

// The regular file folder/<name><extension> (extension with its dot), the extension matched without
// regard to case, as a listing of that folder's files by extension offers them; the exact spelling
// first. Empty when the folder has none.
std::string FindFileByName(const std::string& folder, std::string_view name, std::string_view extension);

}  // namespace qv
