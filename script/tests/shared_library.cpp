// The shared library on its own, as a host uses it: load a compiled script by name, run it, read
// its error number and message through the exports only.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "script/owned_variable.h"
#include "script/rtm.h"
#include "testing/scratch_directory.h"
#include "testing/script_assembler.h"

namespace {

TEST(RtmSharedLibrary, HostLoadsAndRunsAScript) {
  qv::testing::AssembledListing listing = qv::testing::AssembleListing(R"(
    .number three 3
  .function triple          ; (x) -> x * 3
    args 1
    aresult
    pushloc 0
    pushabs three
    mul
    store
    ret 1
  )");
  ASSERT_TRUE(listing.ok) << listing.error;
  qv::testing::ScratchDirectory dir;
  std::ofstream(dir.File("triple.sx"), std::ios::binary) << listing.Build();

  std::unique_ptr<pcRunTimeModule, decltype(&RTMDestroy)> rtm(RTMCreate(), RTMDestroy);
  ASSERT_TRUE(RTMLoadFile(rtm.get(), dir.File("triple").c_str()));
  qv::OwnedVariable argument(14), result;
  EXPECT_TRUE(RTMExecute(rtm.get(), 0, argument.get(), 1, result.get()));
  EXPECT_EQ(pcbVariableGetDouble(result.get()), 42.0);
  EXPECT_EQ(RTMLastErrNo(rtm.get()), 0u);

  EXPECT_TRUE(RTMExecute(rtm.get(), 0, nullptr, 0, result.get()));
  EXPECT_EQ(RTMLastErrNo(rtm.get()), 301u);
  qv::OwnedVariable message, caption;
  RTMLastErrMsg(rtm.get(), 0, message.get(), caption.get());
  EXPECT_STREQ(SimpleStringText(message->string), "Error 301: Function call argument mismatch");
}

}  // namespace
