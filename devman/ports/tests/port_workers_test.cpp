// The ports' workers: one port's jobs in their order, other ports' jobs beside them, and a stop that
// runs what was queued.
#include "devman/ports/port_workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <vector>

namespace qv {
namespace {

using namespace std::chrono_literals;

TEST(PortWorkers, OnePortsJobsKeepTheirOrderWhileAnotherPortsRunBeside) {
  PortWorkers workers;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::mutex mutex;
  std::vector<int> order;
  auto note = [&](int job) {
    std::lock_guard lock(mutex);
    order.push_back(job);
  };
  // Port 0's first job holds its worker, as a long block read does.
  ASSERT_TRUE(workers.Post(0, [&] {
    released.wait();
    note(1);
  }));
  ASSERT_TRUE(workers.Post(0, [&] { note(2); }));
  std::promise<int> other;
  ASSERT_TRUE(workers.Post(1, [&] { other.set_value(PortWorkers::CurrentPort()); }));
  std::future<int> other_ran = other.get_future();
  ASSERT_EQ(other_ran.wait_for(20s), std::future_status::ready) << "port 1 waited for port 0";
  EXPECT_EQ(other_ran.get(), 1);
  EXPECT_FALSE(workers.WaitUntilIdle(50ms));
  {
    std::lock_guard lock(mutex);
    EXPECT_TRUE(order.empty()) << "port 0's second job ran before its first";
  }
  release.set_value();
  ASSERT_TRUE(workers.WaitUntilIdle(20s));
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_EQ(PortWorkers::CurrentPort(), -1);
}

TEST(PortWorkers, AStopRunsTheQueuedJobsTellsTheRunningOneAndTakesJobsAgainAfterwards) {
  PortWorkers workers;
  std::atomic<bool> saw_stopping{false};
  std::atomic<int> ran{0};
  std::promise<void> started;
  ASSERT_TRUE(workers.Post(0, [&] {
    started.set_value();
    // A transfer asks between its chunks whether to stop.
    while (!workers.Stopping()) std::this_thread::sleep_for(1ms);
    saw_stopping = true;
  }));
  ASSERT_TRUE(workers.Post(0, [&] { ++ran; }));
  started.get_future().wait();
  workers.Stop();
  EXPECT_TRUE(saw_stopping);
  EXPECT_EQ(ran, 1) << "a job queued before the stop did not run";
  EXPECT_FALSE(workers.Stopping());
  ASSERT_TRUE(workers.Post(3, [&] { ++ran; }));
  ASSERT_TRUE(workers.WaitUntilIdle(20s));
  EXPECT_EQ(ran, 2);
}

}  // namespace
}  // namespace qv
