// The RTM* interface: null objects, loading by name with the ".sx" fall-back, the script path,
// sticky error numbers and the message texts.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "script/run_time_module.h"
#include "script/tests/test_values.h"
#include "testing/scratch_directory.h"
#include "testing/script_assembler.h"

namespace {

using qv::script::testing::Show;
using qv::script::testing::Value;
using qv::testing::ScriptAssembler;
namespace t = qv::testing;

using RtmPointer = std::unique_ptr<pcRunTimeModule, decltype(&RTMDestroy)>;
// Tying the object to RTMDestroy releases it even when a failed ASSERT leaves the test early.
RtmPointer NewRtm() { return RtmPointer(RTMCreate(), RTMDestroy); }

// Three functions; function 1 has an argument check for one parameter.
std::string ThreeFunctions() {
  ScriptAssembler a;
  a.BeginFunction();
  a.Emit(t::kReturn);
  a.BeginFunction();
  a.Emit(t::kArgCheck, 1);
  a.Emit(t::kReturn, 1);
  a.BeginFunction();
  a.Emit(t::kReturn);
  return a.Build();
}

// Binary mode keeps the bytes unchanged, and the temporary stream closes at the end of the
// statement, so the file is complete before a test loads it.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Error 0 asks for the object's last error; another number asks for the text of that number,
// whatever state the object is in.
std::string Message(pcRunTimeModule* rtm, int32_t error, std::string* caption = nullptr) {
  Value message, captionValue;
  RTMLastErrMsg(rtm, error, message.get(), captionValue.get());
  if (caption) *caption = SimpleStringText(captionValue->string);
  return std::string(SimpleStringText(message->string), SimpleStringLength(message->string));
}

TEST(Rtm, NullObjectIsRefusedEverywhere) {
  // There is no object to keep an error number in, so 200 is the answer to the null pointer
  // itself. Its message comes without the "Error 200: " prefix that other numbers get.
  EXPECT_EQ(RTMLastErrNo(nullptr), 200u);
  std::string caption;
  EXPECT_EQ(Message(nullptr, 0, &caption), "Invalid RTM object");
  EXPECT_EQ(caption, "Quorvik Script Run Time Module");
  EXPECT_FALSE(RTMLoadFile(nullptr, "x"));
  EXPECT_FALSE(RTMExecute(nullptr, 0, nullptr, 0, nullptr));
  EXPECT_FALSE(RTMCallBack(nullptr, 1, nullptr, 0, nullptr));
  char buffer[8];
  EXPECT_FALSE(RTMScriptFileName(nullptr, buffer, sizeof buffer));
  // The calls from here on return nothing to check; the test only needs them to come back without
  // touching the null object.
  RTMDestroy(nullptr);
  RTMSetInitialStackSize(nullptr, 1, 1);
  RTMUserDef(nullptr, "KORAX", 1, nullptr);
  RTMLastErrMsg(nullptr, 0, nullptr, nullptr);
}

TEST(Rtm, LoadFallsBackToSxAndReportsTheFullPath) {
  qv::testing::ScratchDirectory dir;
  WriteFile(dir.File("x.sx"), ThreeFunctions());
  RtmPointer rtm = NewRtm();
  ASSERT_TRUE(RTMLoadFile(rtm.get(), dir.File("x").c_str()));
  std::string path = dir.File("x.sx");
  // One byte more than the path, for the terminator. The 'z' filling would show up in the
  // comparison below if the terminator were not written; a size equal to the path's length must be
  // refused.
  std::string buffer(path.size() + 1, 'z');
  EXPECT_FALSE(RTMScriptFileName(rtm.get(), buffer.data(), static_cast<uint32_t>(path.size())));
  ASSERT_TRUE(RTMScriptFileName(rtm.get(), buffer.data(), static_cast<uint32_t>(buffer.size())));
  EXPECT_STREQ(buffer.c_str(), path.c_str());

  // A name that exists as given is taken before the ".sx" one.
  WriteFile(dir.File("x"), "not a script");
  RtmPointer second = NewRtm();
  // The valid x.sx is still there, so error 202 proves that a bad file under the exact name ends
  // the search and does not lead on to the fall-back.
  EXPECT_FALSE(RTMLoadFile(second.get(), dir.File("x").c_str()));
  EXPECT_EQ(RTMLastErrNo(second.get()), 202u);
}

TEST(Rtm, LoadErrorsQuoteTheScriptPath) {
  qv::testing::ScratchDirectory dir;
  RtmPointer rtm = NewRtm();
  std::string missing = dir.File("missing.sx");
  EXPECT_FALSE(RTMLoadFile(rtm.get(), missing.c_str()));
  EXPECT_EQ(RTMLastErrNo(rtm.get()), 202u);
  EXPECT_EQ(Message(rtm.get(), 0), "Error 202: '" + missing + "' is not a valid script file");
  // A file that is no script is refused at its header, even one without end.
  EXPECT_FALSE(RTMLoadFile(rtm.get(), "/dev/zero"));
  EXPECT_EQ(Message(rtm.get(), 0), "Error 202: '/dev/zero' is not a valid script file");

  // A path far longer than any fixed message area is quoted whole.
  std::string deep = dir.path();
  // Each round adds 27 characters, so the loop ends with a path of 700 to 726. The levels are made
  // one by one because create_directory does not create missing parents.
  while (deep.size() < 700) {
    deep += "/directory_with_a_long_name";
    std::filesystem::create_directory(deep);
  }
  std::string script = deep + "/version.sx";
  std::string bytes = ThreeFunctions();
  // The byte after the three magic bytes carries the version. Changing it alone keeps the file
  // recognisable as a script, which gives 203 instead of 202.
  bytes[3] = 1;
  WriteFile(script, bytes);
  EXPECT_FALSE(RTMLoadFile(rtm.get(), script.c_str()));
  EXPECT_EQ(Message(rtm.get(), 0), "Error 203: New file format of '" + script + "' is not supported");
}

TEST(Rtm, MessagesUseTheStringTable) {
  RtmPointer rtm = NewRtm();
  EXPECT_EQ(Message(rtm.get(), 0), "Error 0: ");
  // No error has happened on this object: the text is looked up by number alone, and a number
  // without a text leaves only the prefix, as 12345 shows below.
  EXPECT_EQ(Message(rtm.get(), 302), "Error 302: Too many nested function calls");
  EXPECT_EQ(Message(rtm.get(), 201), "Error 201: Exception occured");
  EXPECT_EQ(Message(rtm.get(), 100), "Error 100: Out of memory");
  EXPECT_EQ(Message(rtm.get(), 12345), "Error 12345: ");
  EXPECT_EQ(Message(rtm.get(), -1), "Error -1: ");
  // The frame's own number names a text that cannot take the error argument: it stands as it is.
  EXPECT_EQ(Message(rtm.get(), 51), "Error 51: Error %d: %s");
  EXPECT_EQ(Message(rtm.get(), 50), "Error 50: Quorvik Script Run Time Module");
}

TEST(Rtm, ErrorNumbersAreStickyAndRunsReturnTrue) {
  qv::testing::ScratchDirectory dir;
  WriteFile(dir.File("s.sx"), ThreeFunctions());
  RtmPointer rtm = NewRtm();
  ASSERT_TRUE(RTMLoadFile(rtm.get(), dir.File("s.sx").c_str()));
  // The 9 is a marker: it must survive the call, because a function that cannot be started leaves
  // the result untouched.
  Value result(9);
  // The script has functions 0 to 2. The call returns true all the same, so a caller learns of the
  // failure only from the error number.
  EXPECT_TRUE(RTMExecute(rtm.get(), 5, nullptr, 0, result.get()));
  EXPECT_EQ(RTMLastErrNo(rtm.get()), 300u);
  EXPECT_EQ(Show(result.get()), "9");
  EXPECT_EQ(Message(rtm.get(), 0), "Error 300: Attempt to call an undefined function");

  Value two[2];
  // Function 1 checks for one argument, so two give 301 and the single one below passes. The two
  // Values are read as consecutive pcVariables, which requires both types to have the same size.
  EXPECT_TRUE(RTMExecute(rtm.get(), 1, two[0].get(), 2, nullptr));
  EXPECT_EQ(RTMLastErrNo(rtm.get()), 301u);
  EXPECT_TRUE(RTMExecute(rtm.get(), 1, two[0].get(), 1, nullptr));  // a clean run keeps 301
  EXPECT_EQ(RTMLastErrNo(rtm.get()), 301u);
}

TEST(Rtm, InitialStackSizeOnlyCountsBeforeTheFirstLoad) {
  RtmPointer rtm = NewRtm();
  // Lies above kValueStackLimit to show that the limit does not cut down a requested initial size.
  uint32_t big = qv::script::kValueStackLimit + 1000;
  RTMSetInitialStackSize(rtm.get(), big, 60);
  ASSERT_TRUE(rtm->LoadBytes(ThreeFunctions()));
  EXPECT_EQ(rtm->stack.capacity(), big);
  EXPECT_GE(rtm->frames.capacity(), 60u);
  RTMSetInitialStackSize(rtm.get(), 10, 10);
  ASSERT_TRUE(rtm->LoadBytes(ThreeFunctions()));
  EXPECT_EQ(rtm->stack.capacity(), big);
  // A vector does not shrink by itself, so the capacity alone would not prove that the second
  // request was ignored; the stored setting does.
  EXPECT_EQ(rtm->initialValueCapacity, big);
}

TEST(Rtm, ExecuteWithoutAScriptIsAnUndefinedFunction) {
  RtmPointer rtm = NewRtm();
  EXPECT_TRUE(RTMExecute(rtm.get(), 0, nullptr, 0, nullptr));
  EXPECT_EQ(RTMLastErrNo(rtm.get()), 300u);
}

TEST(Rtm, ExceptionsFromHostFunctionsStayInside) {
  ScriptAssembler a;
  // The built-ins take module number 0, which makes HOST number 1, the number used in the external
  // call below.
  a.AddModule("builtins");
  a.AddModule("HOST", 1);
  a.BeginFunction();
  a.Emit(t::kPushZero);
  a.Emit(t::kResultTop, 0);
  a.Emit(t::kSetArgCount, 0);
  a.Emit(t::kExternal, ScriptAssembler::External(1, 0));
  a.Emit(t::kReturn, 1);
  RtmPointer rtm = NewRtm();
  RTMUserDef(rtm.get(), "HOST", 1,
             [](pcRunTimeModule*, uint16_t, const pcVariable*, uint32_t, pcVariable*) { throw std::runtime_error("x"); });
  ASSERT_TRUE(rtm->LoadBytes(a.Build()));
  // The exception ends the run as error 201, and the call still returns true like other failed
  // runs.
  EXPECT_TRUE(RTMExecute(rtm.get(), 0, nullptr, 0, nullptr));
  EXPECT_EQ(RTMLastErrNo(rtm.get()), 201u);
  // The aborted run must leave no frames, and the stack must be cut back to where the globals end,
  // so that a later run starts from the same state as after loading.
  EXPECT_TRUE(rtm->frames.empty());
  EXPECT_EQ(rtm->stack.size(), rtm->firstFree);
}

}  // namespace
