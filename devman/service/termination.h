// Whether a termination signal (SIGTERM, SIGINT, SIGHUP) has come: the handler notes it at once,
// while the manager ends its session only when its event loop takes the signal up, after the method
// it is serving.
#pragma once

class QDBusConnection;

namespace qv {

// Async-signal-safe: called from the signal handler.
void NoteTerminationSignal();
bool TerminationSignalled();

// Whether the manager is to stop the device work of the method it serves at its next safe point: a
// termination signal has come, or its connection to the bus is gone, so that nobody can receive the
// answer. Safe from any thread.
bool ServingToStop(const QDBusConnection& bus);

}  // namespace qv
