// Each port's work on a thread of that port. The device manager's clients call on their ports
// through the bus: a call on a port is queued to the port's worker, which runs the port's jobs one
// after the other in the order they came, while the window's thread and the other ports' workers go
// on. Closing a port (a client's CloseDevice, its connection leaving, the window's forced
// Disconnect) is a job too, so it queues behind the port's work. A worker's thread starts with its
// port's first job and stays for the next ones.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace qv {

class PortWorkers {
 public:
  PortWorkers() = default;
  ~PortWorkers();
  PortWorkers(const PortWorkers&) = delete;
  PortWorkers& operator=(const PortWorkers&) = delete;

  // Queues the job behind the port's others. False (the job not taken) while the workers stop.
  bool Post(int port, std::function<void()> job);
  // Stops: no job is taken any more, the workers run the jobs already queued (a long transfer asks
  // Stopping between its chunks and ends early) and end; then new jobs are taken again.
  void Stop();
  // Whether the workers are stopping (asked between the chunks of a long transfer). Any thread.
  bool Stopping() const;
  // Waits until every job queued so far has run; false when the time is up first.
  bool WaitUntilIdle(std::chrono::milliseconds timeout);
  // The port whose worker runs the calling thread; -1 on any other thread.
  static int CurrentPort();

 private:
  struct Worker {
    std::deque<std::function<void()>> jobs;
    bool running_job = false;
    std::thread thread;
  };

  void Serve(int port, Worker& worker);

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::map<int, std::unique_ptr<Worker>> workers_;
  bool stopping_ = false;
};

}  // namespace qv
