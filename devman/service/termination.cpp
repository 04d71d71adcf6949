#include "devman/service/termination.h"

#include <QDBusConnection>

#include <atomic>

namespace qv {
namespace {

// Set in the signal handler, read by the ports' workers between the chunks of a transfer: a
// lock-free atomic is safe in both places, where a volatile flag is safe only for the thread the
// handler interrupts.
std::atomic<bool> signalled{false};
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace

void NoteTerminationSignal() { signalled.store(true, std::memory_order_relaxed); }

bool TerminationSignalled() { return signalled.load(std::memory_order_relaxed); }

// The bus library notes the connection's end on the thread that serves it, without the event loop
// of the thread the method runs on.
bool ServingToStop(const QDBusConnection& bus) { return TerminationSignalled() || !bus.isConnected(); }

}  // namespace qv
