// The device manager program's entry: the command-line switches, the activation file, one instance
// per session bus, the manager on the bus, and the closing order.
#pragma once

#include <functional>
#include <memory>

#include "devman/service/device_manager.h"

namespace qv {

// Builds the manager's window once the manager runs; show says whether it starts shown. Without a
// factory (or when it gives none) the manager runs without a window.
using ManagerWindowFactory = std::function<std::unique_ptr<ManagerWindow>(DeviceManager& manager, bool show)>;

// Runs the program; the exit code.
//  1. "-RegServer" / "-UnregServer": write / remove the activation file and end.
//  2. Other starts without "-Automation" or "-Embedding" refresh the activation file.
//  3. Connect to the session bus, put the object on it, and ask for the name without queueing.
//     When another instance holds it: with "-show" ask it to show its window (DirectControl 1);
//     end.
//  4. Read the registry, probe the ports, publish the first configuration handle; run until closed
//     (a manager started by the bus closes after its last client; a termination signal or the end of
//     the bus connection ends the session at once).
//  5. Give up the name, then close down: the scan threads end before the port table goes.
int RunDeviceManager(int argc, char** argv, ManagerWindowFactory window_factory = {});

}  // namespace qv
