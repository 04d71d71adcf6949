// File names of the run time: taking paths apart, putting them together and finding files along
// extension and directory lists. Both '/' and '\' separate directories (stored paths may carry
// either); paths this code builds use '/'. A colon ends a drive part.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qv::script {

// Positions inside a path.
size_t pcSkipDrive(std::string_view path);
size_t pcFileNamePart(std::string_view path);
size_t pcExtensionPart(std::string_view path);

std::string pcChangeExtension(std::string_view path, std::string_view extension);
std::string pcFullPath(std::string_view path);
std::string pcDirectoryOf(std::string_view path);
std::string pcDriveOf(std::string_view path);
std::string pcExtensionOf(std::string_view path);
std::string pcFileNameOf(std::string_view path);
std::string pcPathOf(std::string_view path);
std::string pcJoinPath(std::string_view path, std::string_view directory);

// The first candidate that can be opened for reading, or "" when none can. Lists are ';'-separated;
// an empty entry or one starting with '*' stands for the name as given.
std::string pcFindFileWithExtensions(std::string_view name, std::string_view extensions);
std::string pcSearchPathList(std::string_view name, std::string_view extensions, std::string_view directories);

}  // namespace qv::script
