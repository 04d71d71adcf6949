// Which of the device's signals the online chart of View > Diagram on a device document shows.
#pragma once

#include <string>
#include <vector>

namespace qv {
class tDevice;
}

namespace qv::app {

// The names of the signals an online chart shows: those of signal group [choice] in order, or with
// choice -1 every named input of the device in input order. A negative choice takes the first group
// when the device has groups; a choice past the last group means every named input. False when the
// device has no named input (its input names are refreshed first).
bool OnlineSignalNames(tDevice& device, int choice, std::vector<std::string>& names);

}  // namespace qv::app
