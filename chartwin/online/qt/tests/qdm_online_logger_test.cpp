// The online link through the client library against the real device manager program on a private
// bus, with a simulated F6 logger on a pseudo-terminal. Each test needs a process of its own (the bus
// library reads the session bus address once per process); ctest runs them so.
#include "chartwin/online/qt/qdm_online_logger.h"

#include <gtest/gtest.h>

#include <memory>

#include "devclient/qdm_client.h"
#include "testing/device_manager_on_bus.h"
#include "testing/simulated_logger_memory.h"

namespace qv::chartwin {
namespace {

TEST(QdmOnlineLogger, FindsTheLoggerByPortAndCarriesRequestsAndAnswers) {
  testing::TestApplication();
  auto env = std::make_unique<testing::DeviceManagerOnBus>(QV_QVDEVMAN);
  ASSERT_TRUE(env->ok());
  testing::SimulatedLoggerMemory memory;
  memory.SetIdentity("MX40", 300);
  memory.SetLiveValue(1, 0x1234);
  memory.SetLiveValue(2, 0xBEEF);
  memory.LoadInto(env->loggers[0].logger);
  ASSERT_TRUE(env->StartManager());
  QdmCreate();  // the connection the chart window's program holds
  ASSERT_TRUE(QdmUpdate());
  {
    QdmOnlineLogger nowhere("COM9");
    EXPECT_FALSE(nowhere.Open());
    EXPECT_FALSE(nowhere.IsOpen());
    std::vector<uint8_t> answer{1};
    EXPECT_FALSE(nowhere.Read(answer));
    EXPECT_TRUE(answer.empty());
  }
  QdmOnlineLogger logger("COM1");
  ASSERT_TRUE(logger.Open());
  logger.Purge();
  // An asynchronous sample request: one answer byte per request byte.
  ASSERT_TRUE(logger.Request({0x01, 0xF6, 0x02, 0xF6}));
  std::vector<uint8_t> answer;
  ASSERT_TRUE(logger.Read(answer));
  EXPECT_EQ(answer, (std::vector<uint8_t>{0x34, 0x12, 0xEF, 0xBE}));
  EXPECT_FALSE(logger.Request({}));
  ASSERT_TRUE(logger.Reopen());
  EXPECT_TRUE(logger.IsOpen());
  logger.Close();
  EXPECT_FALSE(logger.Request({0x01, 0xF6}));
  for (int i = 0; i < 8; ++i) QdmDestroy();
  env.reset();
}

}  // namespace
}  // namespace qv::chartwin
