#include "devman/service/termination.h"

#include <QDBusConnection>

#include <csignal>

namespace qv {
namespace {

volatile std::sig_atomic_t signalled = 0;

}  // namespace

void NoteTerminationSignal() { signalled = 1; }

bool TerminationSignalled() { return signalled != 0; }

// The bus library notes the connection's end on the thread that serves it, without the event loop
// of the thread the method runs on.
bool ServingToStop(const QDBusConnection& bus) { return TerminationSignalled() || !bus.isConnected(); }

}  // namespace qv
