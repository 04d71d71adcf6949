// Test support for the tests that read the project's own files (the include order, the test
// scoping, the folder READMEs): the files below a folder, their text, and failure lists joined into
// one message.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::testing {

// The regular files below folder, as paths relative to it, in name order. A sub-folder for which
// pass_over(its path relative to folder) is true is not entered.
std::vector<std::filesystem::path> FilesBelow(
    const std::filesystem::path& folder,
    const std::function<bool(const std::filesystem::path& relative)>& pass_over = {});

// The C and C++ files (.h, .cpp, .c) of the project's tree at root, relative to root and in name
// order: the build folder and hidden folders at the top are not the project's.
std::vector<std::filesystem::path> ProjectSourceFiles(const std::filesystem::path& root);

bool IsSourceFile(const std::filesystem::path& file);

// A letter, digit or underscore: a character of a C++ name.
bool IsWordCharacter(char c);

// The text without comments and without the contents of string and character literals (raw ones
// too; their line breaks kept, so that line numbers stay), so that only code is searched. A quote
// after a name character is a digit separator, not a literal.
std::string CodeOnly(const std::string& text);

// The whole text of a file; empty when it cannot be read.
std::string FileText(const std::filesystem::path& file);

// Writes text to the file at relative below root, making the folders it needs (for a small tree a
// test builds); false when it cannot be written.
bool WriteFileBelow(const std::filesystem::path& root, const std::filesystem::path& relative, std::string_view text);

// The lines, each ending in a line feed: a list of faults as one failure message.
std::string JoinedLines(const std::vector<std::string>& lines);

}  // namespace qv::testing
