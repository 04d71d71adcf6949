// A port link opened on a simulated logger behind a pseudo-terminal.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "devman/link/comm.h"
#include "testing/pty_front_end.h"
#include "testing/simulated_logger.h"

namespace qv {

class LoggerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty_.ok());
    Open(",9600,n,8,1");
  }

  // Opens the link with the given line-settings text. The port record sets its own time-out after
  // opening; a generous one keeps a busy test machine from looking like a silent device.
  void Open(const std::string& line_settings) {
    ASSERT_TRUE(comm_.Open(pty_.path() + line_settings));
    comm_.SetTimeout(1000);
  }

  std::string Received() const { return logger_.Received(); }

  qv::testing::SimulatedLogger logger_;
  qv::testing::PtyFrontEnd pty_{logger_};
  LinkSettings settings_;
  tComm comm_{settings_};
};

}  // namespace qv
