/*
 * Runs queued jobs on one thread per port, so a slow port does not hold up the others. Post
 * creates a port's worker on demand and appends to its queue, Serve drains the queue, and Stop
 * lets the queues run out and joins the threads. One mutex guards the table, queues and flags;
 * Serve releases it around each job.
 */
#include "devman/ports/port_workers.h"

#include <vector>

namespace qv {
namespace {

thread_local int current_port = -1;

}  // namespace

PortWorkers::~PortWorkers() { Stop(); }

int PortWorkers::CurrentPort() { return current_port; }

bool PortWorkers::Post(int port, std::function<void()> job) {
  std::lock_guard lock(mutex_);
  if (stopping_) return false;
  std::unique_ptr<Worker>& worker = workers_[port];
  if (!worker) {
    worker = std::make_unique<Worker>();
    Worker& started = *worker;
    started.thread = std::thread([this, port, &started] { Serve(port, started); });
  }
  worker->jobs.push_back(std::move(job));
  // The workers share this condition, so waking just one could pick another port's thread and
  // leave this job waiting.
  wake_.notify_all();
  return true;
}

void PortWorkers::Serve(int port, Worker& worker) {
  current_port = port;
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return !worker.jobs.empty() || stopping_; });
    if (worker.jobs.empty()) break;  // stopping, with nothing left to run
    std::function<void()> job = std::move(worker.jobs.front());
    worker.jobs.pop_front();
    // Set under the same lock as the pop, so WaitUntilIdle can't see an empty queue before the job
    // has run.
    worker.running_job = true;
    lock.unlock();
    job();
    job = nullptr;  // what the job holds goes on this thread, outside the lock
    lock.lock();
    worker.running_job = false;
    idle_.notify_all();
  }
}

void PortWorkers::Stop() {
  std::map<int, std::unique_ptr<Worker>> ending;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
    wake_.notify_all();
  }
  // The workers stay in the table while they end: Serve uses their entries.
  std::vector<std::thread*> threads;
  {
    std::lock_guard lock(mutex_);
    for (auto& [port, worker] : workers_) threads.push_back(&worker->thread);
  }
  // Joined without the lock, which a worker needs to finish.
  for (std::thread* thread : threads)
    if (thread->joinable()) thread->join();
  std::lock_guard lock(mutex_);
  ending = std::move(workers_);
  workers_.clear();
  stopping_ = false;
}

bool PortWorkers::Stopping() const {
  std::lock_guard lock(mutex_);
  return stopping_;
}

bool PortWorkers::WaitUntilIdle(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return idle_.wait_for(lock, timeout, [&] {
    for (const auto& [port, worker] : workers_)
      if (!worker->jobs.empty() || worker->running_job) return false;
    return true;
  });
}

}  // namespace qv
