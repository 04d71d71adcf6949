#include <gtest/gtest.h>

#include <filesystem>

#include "candesc/core/lorbic_directories.h"
#include "candesc/core/tests/lorbic_fixture.h"
#include "testing/script_assembler.h"

namespace qv::candesc {
namespace {

// A conversion script that writes the given bytes into its second argument, the output file.
std::string ConverterListing(const std::string& bytes) {
  std::string data;
  for (unsigned char c : bytes) {
    char escape[5];
    std::snprintf(escape, sizeof escape, "\\x%02X", c);
    data += escape;
  }
  return "  .module builtins\n  .string mode \"wb\"\n  .string data \"" + data +
         "\"\n  .global h\n  .global r\n"
         ".function main\n  args 2\n"
         "  push0\n  rtop 0\n  pushloc 1\n  pushabs mode\n  setn 2\n  ext 0:100\n  popabs h\n"
         "  push0\n  rtop 0\n  pushabs h\n  pushabs data\n  setn 2\n  ext 0:103\n  popabs r\n"
         "  push0\n  rtop 0\n  pushabs h\n  setn 1\n  ext 0:101\n  popabs r\n"
         "  ret 2\n";
}

class ImportTest : public LorbicTest {
 protected:
  ImportTest() { core_.SetScriptDirectory(scripts_.path()); }

  std::string Script() const { return scripts_.File("canconv.sx"); }
  void WriteScript(const std::string& bytes) { ASSERT_TRUE(ReplaceFileContents(Script(), bytes)); }
  void WriteConverter(const std::string& can_bytes) {
    testing::AssembledListing listing = testing::AssembleListing(ConverterListing(can_bytes));
    ASSERT_TRUE(listing.ok) << listing.error;
    WriteScript(listing.Build());
  }
  // Imports the file through the File menu's command.
  void Import(const std::string& input) {
    ui_.AnswerText(input);
    core_.Importieren1Click();
  }
  // Temporary files of the import left in the temporary folder.
  int LeftOver() const {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(LorbicDirectory("Temp")))
      count += entry.path().filename().string().rfind("CAN", 0) == 0;
    return count;
  }

  testing::ScratchDirectory scripts_;
};

// The conversion script is an outside file: without it the import says so before any question or
// dialog, and the document stays as it was, modified and all.
TEST_F(ImportTest, AMissingScriptIsSaidFirstAndLeavesTheDocumentAsItWas) {
  AddMessage("Old", "1");
  ASSERT_TRUE(core_.Modified());
  core_.Importieren1Click();
  ASSERT_EQ(ui_.shown().size(), 1u);
  const std::string& text = ui_.shown()[0].text;
  EXPECT_EQ(text.rfind("Cannot find script file \"" + Script() + "\"!\n", 0), 0u) << text;
  EXPECT_NE(text.find("outside file, not part of this suite"), std::string::npos) << text;
  EXPECT_EQ(ui_.shown()[0].caption, "Error");
  EXPECT_EQ(Texts(Root()), (std::vector<std::string>{"Old", "<New Message>"}));
  EXPECT_TRUE(core_.Modified());
  EXPECT_EQ(LeftOver(), 0);
}

// The import checks again for itself, since the script may go between the command's check and the
// run: it names the script and ends without a document to read.
TEST_F(ImportTest, TheImportItselfNamesAMissingScript) {
  EXPECT_TRUE(core_.ImportFile(scratch_.File("in.dbc")));
  ASSERT_EQ(ui_.shown().size(), 1u);
  EXPECT_EQ(ui_.shown()[0].text, "Cannot find script file \"" + Script() + "\"!");
  EXPECT_EQ(LeftOver(), 0);
}

TEST_F(ImportTest, TheScriptsFileIsReadAsAnUntitledDocument) {
  const std::string converted = scratch_.File("converted.can");
  WriteHeaderlessCanFile(converted);
  WriteConverter(Bytes(converted));
  for (int run = 0; run < 2; ++run) {
    Import(scratch_.File("data base.dbc"));
    EXPECT_EQ(Texts(Root()), (std::vector<std::string>{"M", "<New Message>"}));
    EXPECT_EQ(Texts(Message(0)), (std::vector<std::string>{"S", "<New Signal>"}));
    EXPECT_EQ(core_.View().caption, "CAN Editor");
    EXPECT_TRUE(core_.Untitled());
    EXPECT_FALSE(core_.Modified());
    EXPECT_EQ(LeftOver(), 0);
  }
  EXPECT_EQ(ui_.shown().size(), 2u);  // the two file dialogs only
}

TEST_F(ImportTest, AFailedConversionIsReportedAndLeavesAnEmptyDocument) {
  // The script writes nothing: the read fails on the magic.
  WriteConverter("");
  const std::string input = scratch_.File("in.dbc");
  Import(input);
  EXPECT_EQ(ui_.shown().back().text, "Cannot import " + input);
  EXPECT_EQ(Texts(Root()), std::vector<std::string>{"<New Message>"});
  EXPECT_EQ(LeftOver(), 0);

  // A script that does not load: the run time's message first, then the import's.
  WriteScript("not a script");
  Import(input);
  const auto& shown = ui_.shown();
  ASSERT_GE(shown.size(), 2u);
  EXPECT_EQ(shown[shown.size() - 2].flags, 0x50010u);
  EXPECT_EQ(shown[shown.size() - 2].text.rfind("Error ", 0), 0u) << shown[shown.size() - 2].text;
  EXPECT_EQ(shown.back().text, "Cannot import " + input);
  EXPECT_EQ(LeftOver(), 0);
}

}  // namespace
}  // namespace qv::candesc
