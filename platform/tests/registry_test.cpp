/*
 * Checks the settings registry, which keeps a tree of keys and typed values for each supported
 * root in a text file called a hive. Direct changes reach the file before the call returns, while
 * an object set to write behind holds them for a short time. Registry objects in one process see
 * each other's changes, and several processes may share one file. The tests therefore look from
 * three sides: through a second object, at the raw file, and from forked children. Damage, failed
 * file calls and replacement by another writer must not lose settings.
 */
#include "platform/registry.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process.h"
#include "platform/safe_file.h"
#include "platform/scoped_override.h"
#include "testing/environment_scope.h"
#include "testing/file_call_failure.h"
#include "testing/scratch_directory.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Points both hives at a scratch folder for one test and collects reported problems.
class RegistryTest : public ::testing::Test {
 protected:
  // The handler captures this, so it is installed only once the fixture is fully built.
  void SetUp() override {
    collecting_.emplace(SetRegistryProblemHandler, [this](const std::string& p) { problems_.push_back(p); });
  }
  // Members are destroyed in reverse order, problems_ before collecting_. Removing the handler
  // here keeps it from being called on a vector that is already gone.
  void TearDown() override { collecting_.reset(); }

  testing::ScratchDirectory scratch_;
  // Must stand after scratch_, whose path its initialiser reads.
  testing::EnvironmentScope registry_dir_{"QUORVIK_REGISTRY_DIR", scratch_.path().c_str()};
  std::optional<ScopedOverride<RegistryProblemHandler>> collecting_;
  std::vector<std::string> problems_;
};

TEST_F(RegistryTest, TypedValuesSurviveInAnotherObject) {
  // The length is given because the zero byte would otherwise end the text after "a".
  const std::string binary("a\0b\xff", 4);
  // A quote, a backslash, a line break, a control character and a byte outside ASCII all need care
  // in a hive of text lines. The string serves below as both name and data.
  const std::string odd_text = "quote\" back\\slash\nline\x01 \xe4";
  {
    Registry reg(HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKey("Software\\Quorvik\\Test", true));
    EXPECT_TRUE(reg.WriteString("Text", "hello"));
    EXPECT_TRUE(reg.WriteInteger("Count", -5));
    EXPECT_TRUE(reg.WriteBinary("Blob", binary));
    EXPECT_TRUE(reg.WriteExpandString("Path", "%HOME%\\x"));
    EXPECT_TRUE(reg.WriteValue("Multi", REG_MULTI_SZ, std::string("a\0b\0", 4)));
    // The empty name is a valid one and holds the key's default value.
    EXPECT_TRUE(reg.WriteString("", "default"));
    EXPECT_TRUE(reg.WriteString(odd_text, odd_text));
  }
  Registry reg(HKEY_CURRENT_USER);
  // Key and value names are found whatever their case.
  ASSERT_TRUE(reg.OpenKey("software\\QUORVIK\\test", false));
  EXPECT_EQ(reg.CurrentPath(), "Software\\Quorvik\\Test");  // stored as first written
  std::string text;
  int32_t number = 0;
  EXPECT_TRUE(reg.ReadString("TEXT", text));
  EXPECT_EQ(text, "hello");
  EXPECT_TRUE(reg.ReadInteger("count", number));
  EXPECT_EQ(number, -5);
  EXPECT_TRUE(reg.ReadBinary("Blob", text));
  EXPECT_EQ(text, binary);
  EXPECT_TRUE(reg.ReadString("Path", text));  // expandable strings read as they are
  EXPECT_EQ(text, "%HOME%\\x");
  EXPECT_TRUE(reg.ReadString("", text));
  EXPECT_EQ(text, "default");
  EXPECT_TRUE(reg.ReadString(odd_text, text));
  EXPECT_EQ(text, odd_text);
  EXPECT_EQ(reg.GetDataType("Multi"), int64_t{REG_MULTI_SZ});
  EXPECT_EQ(reg.GetDataSize("Multi"), 4);
  EXPECT_EQ(reg.GetDataType("Blob"), int64_t{REG_BINARY});
  // For both type and size, -1 means that there is no such value.
  EXPECT_EQ(reg.GetDataType("Missing"), -1);
  EXPECT_EQ(reg.GetDataSize("Missing"), -1);
  // Wrong types are refused, not converted.
  EXPECT_FALSE(reg.ReadString("Count", text));
  EXPECT_FALSE(reg.ReadInteger("Text", number));
  EXPECT_FALSE(reg.ReadInteger("Missing", number));
}

TEST_F(RegistryTest, EnumerationKeepsCreationOrder) {
  Registry reg;
  ASSERT_TRUE(reg.OpenKey("Order", true));
  for (const char* name : {"zeta", "Alpha", "mid"}) {
    // The leading backslash starts at the root, so the current key stays Order. Each path also
    // makes a Deep key, which must not show up in Order's own list or count.
    ASSERT_TRUE(reg.CreateKey(std::string("\\Order\\") + name + "\\Deep"));
    ASSERT_TRUE(reg.WriteInteger(name, 1));
  }
  ASSERT_TRUE(reg.WriteInteger("ALPHA", 2));  // rewriting keeps place and spelling
  EXPECT_EQ(reg.GetKeyNames(), (std::vector<std::string>{"zeta", "Alpha", "mid"}));
  EXPECT_EQ(reg.GetValueNames(), (std::vector<std::string>{"zeta", "Alpha", "mid"}));
  RegistryKeyInfo info;
  ASSERT_TRUE(reg.GetKeyInfo(info));
  EXPECT_EQ(info.sub_keys, 3u);
  // The longest direct child is "Alpha" with five letters.
  EXPECT_EQ(info.max_sub_key_length, 5u);
  EXPECT_EQ(info.values, 3u);
  int32_t number = 0;
  EXPECT_TRUE(reg.ReadInteger("alpha", number));
  EXPECT_EQ(number, 2);
}

TEST_F(RegistryTest, PathsAreRelativeToTheCurrentKeyUnlessRooted) {
  Registry reg;
  EXPECT_FALSE(reg.OpenKey("A\\B", false));
  EXPECT_FALSE(reg.KeyExists("A"));  // a failed open makes nothing
  // One trailing separator is accepted; the doubled ones tried below are refused.
  ASSERT_TRUE(reg.OpenKey("A\\B\\", true));
  ASSERT_TRUE(reg.OpenKey("C", true));
  EXPECT_EQ(reg.CurrentPath(), "A\\B\\C");
  ASSERT_TRUE(reg.OpenKey("\\A", false));
  EXPECT_EQ(reg.CurrentPath(), "A");
  // Even with creation allowed, a path with an empty part fails, and the current key stays where
  // it was.
  for (const char* bad : {"A\\\\B", "\\\\A", "A\\B\\\\"}) EXPECT_FALSE(reg.OpenKey(bad, true)) << bad;
  EXPECT_EQ(reg.CurrentPath(), "A");
  ASSERT_TRUE(reg.OpenKey("\\", false));  // the root itself
  EXPECT_EQ(reg.CurrentPath(), "");
  // After closing there is no current key, so reads and writes fail instead of falling back to the
  // root.
  reg.CloseKey();
  std::string text;
  EXPECT_FALSE(reg.ReadString("x", text));
  EXPECT_FALSE(reg.WriteString("x", "y"));
}

TEST_F(RegistryTest, DeletingKeysTakesTheirWholeTree) {
  Registry reg;
  ASSERT_TRUE(reg.OpenKey("Answers\\Sub\\Deeper", true));
  ASSERT_TRUE(reg.WriteInteger("x", 1));
  ASSERT_TRUE(reg.OpenKey("\\Answers", false));
  ASSERT_TRUE(reg.WriteInteger("UpdateQDM", 1));
  ASSERT_TRUE(reg.CreateKey("\\Kept"));
  EXPECT_TRUE(reg.DeleteKey("\\answers"));
  EXPECT_FALSE(reg.KeyExists("\\Answers"));
  EXPECT_FALSE(reg.KeyExists("\\Answers\\Sub"));
  EXPECT_TRUE(reg.KeyExists("\\Kept"));
  EXPECT_FALSE(reg.DeleteKey("\\Answers"));
  // The root itself cannot be deleted.
  EXPECT_FALSE(reg.DeleteKey("\\"));
  std::string text;
  EXPECT_FALSE(reg.ReadString("UpdateQDM", text));  // the current key went with it

  ASSERT_TRUE(reg.OpenKey("\\Kept", false));
  ASSERT_TRUE(reg.WriteString("v", "1"));
  EXPECT_TRUE(reg.DeleteValue("V"));
  EXPECT_FALSE(reg.ValueExists("v"));
  EXPECT_FALSE(reg.DeleteValue("v"));
}

TEST_F(RegistryTest, EachRootHasItsOwnStore) {
  Registry user(HKEY_CURRENT_USER), machine(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(user.OpenKey("K", true));
  ASSERT_TRUE(user.WriteString("v", "user"));
  EXPECT_FALSE(machine.OpenKey("K", false));
  ASSERT_TRUE(machine.OpenKey("K", true));
  ASSERT_TRUE(machine.WriteString("v", "machine"));
  std::string text;
  ASSERT_TRUE(user.ReadString("v", text));
  EXPECT_EQ(text, "user");
  EXPECT_EQ(fs::path(RegistryHiveFile(HKEY_CURRENT_USER)).parent_path(), fs::path(scratch_.path()));
  EXPECT_EQ(fs::path(RegistryHiveFile(HKEY_LOCAL_MACHINE)).parent_path(), fs::path(scratch_.path()));

  // Only the current user and the local machine have a store. Other roots refuse even a creating
  // open and leave a message.
  for (HKEY root : {HKEY_CLASSES_ROOT, HKEY_USERS, HKEY_PERFORMANCE_DATA, HKEY_CURRENT_CONFIG, HKEY_DYN_DATA}) {
    Registry other(root);
    EXPECT_FALSE(other.OpenKey("K", true));
    EXPECT_FALSE(other.LastError().empty());
  }
}

TEST_F(RegistryTest, WithoutTheOverrideTheUserHiveFollowsXdg) {
  // Takes away the fixture's folder so that the default places show. The user hive then follows
  // XDG_CONFIG_HOME, while the machine hive has a fixed place.
  testing::EnvironmentScope no_override("QUORVIK_REGISTRY_DIR", nullptr);
  testing::EnvironmentScope config("XDG_CONFIG_HOME", "/x/config");
  EXPECT_EQ(RegistryHiveFile(HKEY_CURRENT_USER), "/x/config/quorvik/current_user.hive");
  EXPECT_EQ(RegistryHiveFile(HKEY_LOCAL_MACHINE), "/etc/quorvik/local_machine.hive");
}

TEST_F(RegistryTest, DamagedHiveIsKeptAsideAndDefaultsServe) {
  Registry reg;
  ASSERT_TRUE(reg.OpenKey("Options", true));
  ASSERT_TRUE(reg.WriteString("Old", "value"));
  std::string hive = RegistryHiveFile(HKEY_CURRENT_USER);
  std::string damaged;
  ASSERT_TRUE(ReadWholeFile(hive, damaged));
  // A quote that is never closed makes the file invalid as a whole, although the lines before it
  // are sound.
  damaged += "value \"unterminated\n";
  ASSERT_TRUE(ReplaceFileContents(hive, damaged));

  Registry reader;
  EXPECT_FALSE(reader.OpenKey("Options", false));
  EXPECT_NE(reader.LastError().find("damaged"), std::string::npos);
  // The damage is reported once, and the report names the file.
  ASSERT_EQ(problems_.size(), 1u);
  EXPECT_NE(problems_[0].find(hive), std::string::npos);
  std::string now;
  ASSERT_TRUE(ReadWholeFile(hive, now));
  EXPECT_EQ(now, damaged);  // reading leaves it alone

  // Opening for creation and writing is what sets the damaged file aside and starts a new hive.
  // "Old" is therefore missing from the new one but still there in the copy.
  ASSERT_TRUE(reader.OpenKey("Options", true));
  ASSERT_TRUE(reader.WriteString("New", "1"));
  std::string text;
  EXPECT_FALSE(reader.ReadString("Old", text));
  EXPECT_TRUE(reader.ReadString("New", text));
  int aside = 0;
  // Exactly one copy must exist, holding the damaged bytes unchanged.
  for (const auto& entry : fs::directory_iterator(scratch_.path())) {
    if (entry.path().filename().string().find(".damaged-") == std::string::npos) continue;
    ++aside;
    std::string kept;
    ASSERT_TRUE(ReadWholeFile(entry.path().string(), kept));
    EXPECT_EQ(kept, damaged);
  }
  EXPECT_EQ(aside, 1);
}

// Each file call of reading and changing a hive, failed in turn: a hive that could not be read is
// not a damaged one. The operation fails and says so, the file stays as it was (nothing moved
// aside), and once the calls work again every setting is there.
TEST_F(RegistryTest, EveryFailedCallOfAReadOrChangeKeepsTheHive) {
  const std::string hive = RegistryHiveFile(HKEY_CURRENT_USER);
  std::string original, expected;
  size_t failures_reported = 0;
  // The second function below sets these and the third one reads them, to know which state the
  // file should be in.
  bool read = false, written = false;
  // The first function builds a fresh hive with fifty values, the second does the read and the
  // change under test, and the third checks the outcome. All three share the variables above.
  size_t calls = testing::FailEachFileCall(
      [&] {
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(scratch_.path()))
          fs::remove_all(entry.path(), ignored);
        Registry reg;
        ASSERT_TRUE(reg.OpenKey("Software\\Quorvik\\Test", true));
        for (int i = 0; i < 50; ++i) ASSERT_TRUE(reg.WriteString("Value" + std::to_string(i), std::to_string(i)));
        ASSERT_TRUE(ReadWholeFile(hive, original));
        // Only problems from the run under test may count in the check.
        problems_.clear();
      },
      [&] {
        // A program whose read failed goes on with its defaults and writes.
        Registry reg;
        std::string text;
        read = reg.OpenKey("Software\\Quorvik\\Test", false) && reg.ReadString("Value7", text);
        if (read) {
          EXPECT_EQ(text, "7");
        }
        // The write is tried even when the read failed. If it succeeds then, it must have started
        // from the stored settings and not from an empty tree.
        Registry writer;
        written = writer.OpenKey("Software\\Quorvik\\Test", true) && writer.WriteString("New", "x");
        return read && written;
      },
      [&](std::optional<testing::InjectedFailure> failure, bool reported) {
        const std::string trace = failure ? failure->Describe() : "no failure";
        SCOPED_TRACE(trace);
        std::string now;
        ASSERT_TRUE(ReadWholeFile(hive, now));
        // The run without a failure supplies the bytes of a complete change. A failed run that
        // still wrote is compared with them, so this one has to come first.
        if (!failure) {
          ASSERT_TRUE(reported);
          expected = now;
        }
        if (!reported) ++failures_reported;
        // The file holds either the old bytes or the complete new ones, according to what the
        // write returned. A half-written hive or a change behind a reported failure would match
        // neither.
        EXPECT_TRUE(now == (written ? expected : original)) << "written " << written << ":\n" << now;
        for (const auto& entry : fs::directory_iterator(scratch_.path()))
          EXPECT_EQ(entry.path().filename().string().find(".damaged-"), std::string::npos) << entry.path();
        for (const std::string& problem : problems_) EXPECT_EQ(problem.find("damaged"), std::string::npos) << problem;
        Registry reg;
        std::string text;
        ASSERT_TRUE(reg.OpenKey("Software\\Quorvik\\Test", false));
        EXPECT_TRUE(reg.WriteString("New", "x"));
        for (int i = 0; i < 50; ++i) {
          EXPECT_TRUE(reg.ReadString("Value" + std::to_string(i), text));
          EXPECT_EQ(text, std::to_string(i));
        }
      });
  EXPECT_GT(calls, 8u);
  // Guards against a run in which the injected failures never reach the registry's result.
  EXPECT_GT(failures_reported, 4u);
}

// Many sibling keys and values: each is found through the key's index, also after deletions.
TEST_F(RegistryTest, LargeKeysFindEveryKeyAndValueByName) {
  Registry reg;
  // Holding the changes spares a file write for each of the 400 changes in the loop.
  reg.SetWriteBehind(true);
  ASSERT_TRUE(reg.OpenKey("Big", true));
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(reg.CreateKey("Sub" + std::to_string(i)));
    ASSERT_TRUE(reg.WriteInteger("V" + std::to_string(i), i));
  }
  ASSERT_TRUE(reg.DeleteKey("sub17"));
  ASSERT_TRUE(reg.DeleteValue("v42"));
  ASSERT_TRUE(FlushRegistry());
  Registry reader;
  ASSERT_TRUE(reader.OpenKey("BIG", false));
  int32_t number = 0;
  EXPECT_TRUE(reader.ReadInteger("v199", number));
  EXPECT_EQ(number, 199);
  EXPECT_FALSE(reader.ValueExists("V42"));
  EXPECT_TRUE(reader.ValueExists("V43"));
  EXPECT_FALSE(reader.KeyExists("\\Big\\Sub17"));
  EXPECT_TRUE(reader.KeyExists("\\Big\\SUB18"));
  EXPECT_EQ(reader.GetKeyNames().size(), 199u);
  // V0 to V41 fill places 0 to 41; with V42 deleted, V43 moves up to place 42.
  EXPECT_EQ(reader.GetValueNames()[42], "V43");  // creation order stays
}

TEST_F(RegistryTest, DamagedFilesOfEveryKindAreRefused) {
  // Each body breaks one rule of the format, among them a missing header, a value before any key
  // line, a number one above the 32-bit range, an odd count of hex digits, an unknown escape and
  // text after the data.
  const char* bodies[] = {
      "",
      "not a hive\n",
      "QUORVIK-REGISTRY 1\nkey \"A\"\n\x01\n",
      "QUORVIK-REGISTRY 1\nvalue \"v\" sz \"no key line before\"\n",
      "QUORVIK-REGISTRY 1\nkey\nvalue \"v\" dword 4294967296\n",
      "QUORVIK-REGISTRY 1\nkey\nvalue \"v\" binary 0f0\n",
      "QUORVIK-REGISTRY 1\nkey\nvalue \"v\" type 4 \"abc\"\n",
      "QUORVIK-REGISTRY 1\nkey \"a\\\\b\"\n",
      "QUORVIK-REGISTRY 1\nkey\nvalue \"v\" sz \"bad \\q escape\"\n",
      "QUORVIK-REGISTRY 1\nkey\nvalue \"v\" sz \"x\" trailing\n",
  };
  std::string hive = RegistryHiveFile(HKEY_CURRENT_USER);
  for (const char* body : bodies) {
    ASSERT_TRUE(ReplaceFileContents(hive, body));
    Registry reg;
    EXPECT_FALSE(reg.OpenKey("A", false)) << body;
    EXPECT_NE(reg.LastError().find("damaged"), std::string::npos) << body;
  }
  // Windows line ends and blank lines are accepted. 4294967295 is the largest 32-bit number and
  // reads as -1 through the signed interface.
  ASSERT_TRUE(ReplaceFileContents(hive, "QUORVIK-REGISTRY 1\r\n\r\nkey \"A\"\r\nvalue \"v\" dword 4294967295\r\n"));
  Registry reg;
  int32_t number = 0;
  ASSERT_TRUE(reg.OpenKey("A", false));
  ASSERT_TRUE(reg.ReadInteger("v", number));
  EXPECT_EQ(number, -1);
}

// Another program replaces the hive twice in quick succession with files of the same size. The
// second file may get the inode the first one freed and, where file times move only with the clock
// tick, the same times: the stamp alone cannot tell the files apart.
TEST_F(RegistryTest, QuickSameSizedReplacementsByAnotherWriterAreSeen) {
  Registry reg;
  ASSERT_TRUE(reg.OpenKey("Options", true));
  ASSERT_TRUE(reg.WriteInteger("Flag", 1));
  const std::string hive = RegistryHiveFile(HKEY_CURRENT_USER);
  std::string first;
  ASSERT_TRUE(ReadWholeFile(hive, first));
  // The digit stands six places after the start of "dword 1", so one byte can be changed without
  // changing the size.
  const size_t at = first.find("dword 1");
  ASSERT_NE(at, std::string::npos);
  auto replace = [&hive, &first, at](char digit) {
    std::string bytes = first;
    bytes[at + 6] = digit;
    {
      // The stream lives in its own block so that it is closed, with all bytes written, before the
      // rename puts the file in place.
      std::ofstream out(hive + ".other", std::ios::binary | std::ios::trunc);
      out << bytes;
    }
    return std::rename((hive + ".other").c_str(), hive.c_str()) == 0;
  };
  // Whether inode and times coincide is a matter of timing, hence many rounds. Each starts again
  // from the first bytes, which have no "Other" value.
  for (int round = 0; round < 20; ++round) {
    int32_t value = 0;
    ASSERT_TRUE(replace('1'));
    ASSERT_TRUE(reg.ReadInteger("Flag", value));
    EXPECT_EQ(value, 1);
    // No read comes between the two replacements, so the object last saw the file holding 1 and
    // must now find 3.
    ASSERT_TRUE(replace('2'));
    ASSERT_TRUE(replace('3'));
    ASSERT_TRUE(reg.ReadInteger("Flag", value));
    EXPECT_EQ(value, 3) << round;
    // A write goes on from what the file holds now, not from what was read before.
    ASSERT_TRUE(reg.WriteInteger("Other", round));
    ASSERT_TRUE(reg.ReadInteger("Flag", value));
    EXPECT_EQ(value, 3) << round;
  }
}

// Key trees are walked recursively (written out, freed): their depth is held to the registry's 512
// levels, both for keys made through the interface and for key lines in a hive file.
TEST_F(RegistryTest, KeysDeeperThan512LevelsAreRefused) {
  // Builds a path of the given number of levels: three give K\K\K.
  auto path = [](int levels) {
    std::string text = "K";
    for (int i = 1; i < levels; ++i) text += "\\K";
    return text;
  };
  Registry reg;
  EXPECT_TRUE(reg.OpenKey(path(512), true));
  EXPECT_FALSE(reg.OpenKey("\\" + path(513), true));
  EXPECT_TRUE(reg.OpenKey("\\" + path(512), false));
  // The current key is at level 512, so even a single name would make level 513.
  EXPECT_FALSE(reg.OpenKey("K", true));  // relative to the current key: one level too deep

  // Every quoted name on a key line is one level, so this single line asks for 100000. It must be
  // refused as damage before a tree that deep is walked.
  std::string hive = "QUORVIK-REGISTRY 1\nkey";
  for (int i = 0; i < 100000; ++i) hive += " \"A\"";
  ASSERT_TRUE(ReplaceFileContents(RegistryHiveFile(HKEY_CURRENT_USER), hive + "\n"));
  Registry reader;
  EXPECT_FALSE(reader.OpenKey("A", false));
  EXPECT_NE(reader.LastError().find("damaged"), std::string::npos);
}

TEST_F(RegistryTest, TwoProcessesWritingTheSameHiveLoseNothing) {
  constexpr int kWrites = 40;
  pid_t children[2];
  for (int child = 0; child < 2; ++child) {
    children[child] = ::fork();
    ASSERT_GE(children[child], 0);
    // The child leaves through _exit, which runs no destructors or exit handlers. Otherwise it
    // could remove the scratch folder that the parent and the other child still use. Its result
    // reaches the parent only as an exit status.
    if (children[child] == 0) {
      Registry reg;
      bool ok = reg.OpenKey("Shared", true);
      for (int i = 0; ok && i < kWrites; ++i)
        ok = reg.WriteInteger("P" + std::to_string(child) + "_" + std::to_string(i), i);
      ::_exit(ok ? 0 : 1);
    }
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  Registry reg;
  ASSERT_TRUE(reg.OpenKey("Shared", false));
  // The names carry the child's number, so none overwrite each other: 2 x 40 = 80 values. Fewer
  // would mean that one process wrote back a tree it had read before the other's change.
  EXPECT_EQ(reg.GetValueNames().size(), 2u * kWrites);
  EXPECT_TRUE(problems_.empty());
}

// ---- Writing behind ---------------------------------------------------------------------------------

bool HiveHolds(const std::string& text) {
  std::string bytes;
  return ReadWholeFile(RegistryHiveFile(HKEY_CURRENT_USER), bytes) && bytes.find(text) != std::string::npos;
}

TEST_F(RegistryTest, HeldChangesAreSeenAtOnceAndReachTheFileAfterTheLastOne) {
  Registry behind;
  behind.SetWriteBehind(true);
  ASSERT_TRUE(behind.OpenKey("Loop", true));
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(behind.WriteInteger("Counter", i));
  // This object does not write behind itself, yet it must see the latest held value, whether or
  // not the file has it.
  Registry reader;
  int32_t value = -1;
  ASSERT_TRUE(reader.OpenKey("Loop", false));
  ASSERT_TRUE(reader.ReadInteger("Counter", value));
  EXPECT_EQ(value, 999);
  // The writer takes them a moment later without being asked.
  for (int wait = 0; wait < 1000 && !HiveHolds("\"Counter\" dword 999"); ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The loop above waits at most 1000 x 10 ms, ten seconds, and stops as soon as the text is in
  // the file.
  EXPECT_TRUE(HiveHolds("\"Counter\" dword 999"));
  EXPECT_TRUE(problems_.empty());
}

TEST_F(RegistryTest, HeldChangesJoinWhatAnotherProcessWroteMeanwhile) {
  Registry behind;
  behind.SetWriteBehind(true);
  ASSERT_TRUE(behind.OpenKey("Shared", true));
  ASSERT_TRUE(behind.WriteString("Mine", "1"));
  // The child writes directly while the parent's change may still be held.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Registry other;
    ::_exit(other.OpenKey("Shared", true) && other.WriteString("Theirs", "2") ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The flush has to add "Mine" to what the file holds now. Writing out the tree as the parent
  // last knew it would drop "Theirs".
  ASSERT_TRUE(FlushRegistry());
  Registry reader;
  std::string text;
  ASSERT_TRUE(reader.OpenKey("Shared", false));
  EXPECT_TRUE(reader.ReadString("Mine", text));
  EXPECT_TRUE(reader.ReadString("Theirs", text));
}

TEST_F(RegistryTest, ADirectChangeWritesTheHeldOnesWithIt) {
  Registry behind;
  behind.SetWriteBehind(true);
  ASSERT_TRUE(behind.OpenKey("Order", true));
  ASSERT_TRUE(behind.WriteInteger("X", 1));
  ASSERT_TRUE(behind.WriteInteger("Y", 1));
  Registry direct;
  ASSERT_TRUE(direct.OpenKey("Order", false));
  // X was held as 1 before this direct write of 2. The held changes must go out no later than it,
  // or a later write would bring the old 1 back.
  ASSERT_TRUE(direct.WriteInteger("X", 2));
  EXPECT_TRUE(HiveHolds("\"X\" dword 2"));
  EXPECT_TRUE(HiveHolds("\"Y\" dword 1"));
  // With the held changes already written, this flush must leave X at 2.
  ASSERT_TRUE(FlushRegistry());
  int32_t value = 0;
  ASSERT_TRUE(direct.ReadInteger("X", value));
  EXPECT_EQ(value, 2);
}

TEST_F(RegistryTest, ChangesAreHeldOnlyForAFolderThatCanBeWritten) {
  // No folder can be made below a plain file, so the registry folder named next can never exist.
  ASSERT_TRUE(ReplaceFileContents(scratch_.File("blocker"), "a file, not a folder"));
  testing::EnvironmentScope blocked("QUORVIK_REGISTRY_DIR", scratch_.File("blocker/registry").c_str());
  Registry behind;
  behind.SetWriteBehind(true);
  // The failure must come from this call, where the caller can still see it, and not later from
  // the background writer.
  EXPECT_FALSE(behind.OpenKey("Key", true));
  EXPECT_FALSE(behind.LastError().empty());
  // The refused change was not queued, so there is nothing to write and the flush succeeds.
  EXPECT_TRUE(FlushRegistry());
}

TEST_F(RegistryTest, HeldChangesAreWrittenBeforeAnotherProgramStarts) {
  Registry behind;
  behind.SetWriteBehind(true);
  ASSERT_TRUE(behind.OpenKey("Spawn", true));
  ASSERT_TRUE(behind.WriteString("Value", "seen by the child"));
  int exit_code = -1;
  // Nothing here asks for a flush, so RunProgram has to see to it before the child starts. grep
  // reads the file itself and returns 0 only if the text is there.
  ASSERT_TRUE(RunProgram("/bin/grep", {"-q", "seen by the child", RegistryHiveFile(HKEY_CURRENT_USER)}, exit_code));
  EXPECT_EQ(exit_code, 0);
}

TEST_F(RegistryTest, HeldChangesAreWrittenWhenTheProcessEnds) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Registry behind;
    behind.SetWriteBehind(true);
    const bool ok = behind.OpenKey("Exit", true) && behind.WriteString("Value", "kept");
    // Unlike _exit, std::exit runs the exit handlers and static destructors, which gives the held
    // change its chance to be written. It does not destroy local objects, so the write cannot
    // depend on the destructor of behind, and the child leaves the fixture's scratch folder in
    // place.
    std::exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  Registry reader;
  std::string text;
  ASSERT_TRUE(reader.OpenKey("Exit", false));
  ASSERT_TRUE(reader.ReadString("Value", text));
  EXPECT_EQ(text, "kept");
}

}  // namespace
}  // namespace qv
