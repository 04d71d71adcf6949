#include "model/document/recording_options.h"

namespace qv {

// Starts with the default member values declared in the struct.
tOnlineRecordingOptions OnlineRecordingOptions;

}  // namespace qv
