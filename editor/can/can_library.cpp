#include "editor/can/can_library.h"

#include "editor/pages/table_files.h"
#include "model/settings/settings.h"
#include "platform/paths.h"

namespace qv::editor {

std::string GetCANDirectory() { return GetDirectory("CAN"); }

std::string GetCANLibraryPath(const std::string& name) {
  if (name.empty()) return {};
  const std::string found = FindFileByName(GetCANDirectory(), name, ".can");
  return found.empty() ? JoinPath(GetCANDirectory(), name + ".can") : found;
}

std::vector<std::string> ListCANLibraries() {
  std::vector<std::string> names{""};
  ListFiles(names, GetCANDirectory(), ".can");
  return names;
}

namespace {

// Refreshes the frames of one direction. take(signal, library frame, library signal) updates a
// kept signal.
template <typename Frame, typename Take>
void RefreshFrames(std::vector<Frame>& frames, const tCanData& library, Take take) {
  for (size_t f = 0; f < frames.size();) {
    Frame& frame = frames[f];
    const tCanDataFrame* library_frame = MatchCanDataFrame(library, frame.Frame);
    if (library_frame) {
      static_cast<tCanDataFrameDescription&>(frame.Frame) = *library_frame;
      for (size_t s = 0; s < frame.Signals.size();) {
        if (const tCanDataChan* library_signal = MatchCanDataChan(*library_frame, frame.Signals[s].Signal)) {
          take(frame.Signals[s], *library_frame, *library_signal);
          ++s;
        } else {
          frame.Signals.erase(frame.Signals.begin() + static_cast<std::ptrdiff_t>(s));
        }
      }
    }
    // The frame that moves into a removed frame's place is looked at next.
    if (!library_frame || frame.Signals.empty()) {
      frames.erase(frames.begin() + static_cast<std::ptrdiff_t>(f));
    } else {
      ++f;
    }
  }
}

}  // namespace

bool RefreshBusFromLibrary(tCAN& bus, const tCanData& library) {
  if (library.Frames.size() == 0) return false;
  bus.Description = library;
  RefreshFrames(bus.InFrames, library,
                [](tCANIn& signal, const tCanDataFrame& frame, const tCanDataChan& described) {
                  signal.Signal = described;
                  if (!signal.Signal.MpxName.empty()) {
                    if (const tCanDataChan* multiplexer = FindMultiplexerChan(frame, signal.Signal)) {
                      signal.MpxSignal = *multiplexer;
                    } else {
                      signal.Signal.MpxName = tSimpleString();
                      signal.Signal.MpxId = 0;
                    }
                  }
                  signal.Update();
                });
  RefreshFrames(bus.OutFrames, library, [](tCANOut& signal, const tCanDataFrame&, const tCanDataChan& described) {
    signal.Signal = described;
    signal.Update();
  });
  return true;
}

}  // namespace qv::editor
