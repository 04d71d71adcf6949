/*
 * Checks how ReadLinkSettings fills a LinkSettings from the device manager's registry key. A
 * missing key or a value of the wrong type leaves the numeric defaults, while the two serial modes
 * are switched off when the key is missing. Each test works on a registry directory of its own,
 * set through the environment before anything is read.
 */
#include "devman/link/link_settings.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/registry.h"
#include "testing/environment_scope.h"
#include "testing/scratch_directory.h"

namespace qv {
namespace {

class LinkSettingsFromRegistry : public ::testing::Test {
 protected:
  // Must stay declared before registry_dir_, whose initializer takes its path; it is also
  // destroyed after it.
  qv::testing::ScratchDirectory scratch_;
  qv::testing::EnvironmentScope registry_dir_{"QUORVIK_REGISTRY_DIR", scratch_.path().c_str()};
};

TEST_F(LinkSettingsFromRegistry, MissingKeyLeavesDefaultsAndSwitchesSerialModesOff) {
  LinkSettings settings;
  // Both modes start as true, so finding them false proves that the read wrote them.
  settings.ComByteMode = true;
  settings.ComAlternativeTimeout = true;
  ReadLinkSettings(settings);
  EXPECT_FALSE(settings.ComByteMode);
  EXPECT_FALSE(settings.ComAlternativeTimeout);
  EXPECT_EQ(settings.LptNibbleTimeout, 65536u);
  EXPECT_EQ(settings.LptDefaultControlRegisterValue, 0xE004u);
  EXPECT_FALSE(settings.DisableAlternativeBlkCmds);
}

TEST_F(LinkSettingsFromRegistry, ReadsEachValueByItself) {
  Registry registry(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(registry.OpenKey(kDeviceManagerKey, true));
  ASSERT_TRUE(registry.WriteInteger("ComByteMode", 1));
  // A value of 2 must also read as true, not just 1.
  ASSERT_TRUE(registry.WriteInteger("ComAlternativeTimeout", 2));
  ASSERT_TRUE(registry.WriteInteger("DisableAlternativeBlkCmds", 1));
  ASSERT_TRUE(registry.WriteInteger("LptNibbleTimeout", 1000));
  ASSERT_TRUE(registry.WriteInteger("SavePortAccess", 1));
  ASSERT_TRUE(registry.WriteInteger("LptDefaultControlRegisterValue", 0xFF04));
  // A value of another type keeps the default; the others are read all the same.
  ASSERT_TRUE(registry.WriteString("LptEppTimeout", "5"));

  LinkSettings settings;
  ReadLinkSettings(settings);
  EXPECT_TRUE(settings.ComByteMode);
  EXPECT_TRUE(settings.ComAlternativeTimeout);
  EXPECT_TRUE(settings.DisableAlternativeBlkCmds);
  EXPECT_EQ(settings.LptNibbleTimeout, 1000u);
  // 65536 is the default kept because the stored value is a string.
  EXPECT_EQ(settings.LptEppTimeout, 65536u);
  EXPECT_TRUE(settings.SavePortAccess);
  EXPECT_EQ(settings.LptDefaultControlRegisterValue, 0xFF04u);
}

}  // namespace
}  // namespace qv
