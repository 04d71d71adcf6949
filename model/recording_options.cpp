/*
 * Defines one global options object, which lives for the whole program.
 */
#include "model/recording_options.h"

namespace qv {

tOnlineRecordingOptions OnlineRecordingOptions;

}  // namespace qv
