// Creating the folders the program keeps its files in, at start-up. Stored paths may separate their
// parts with '\' or '/'; both are accepted.
#pragma once

#include <string>

namespace qv::app {

// True when the path names an existing directory.
bool DirectoryExists(const std::string& path);

// Creates the folder and, first, every missing folder above it. Failures are ignored: the caller
// finds out when it uses the folder.
void CreateDirectoryPath(const std::string& path);

// Creates the folder (and those above it) when it does not exist. A null or empty path, or one of
// 260 characters or more, does nothing; one trailing separator is ignored.
void ForceDirectory(const char* path);

}  // namespace qv::app
