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

// The first library signal (or multiplexer of a received one) that the refresh would give a signal
// of these frames and that does not lie within its library frame, with that frame; null when none.
template <typename Frame>
const tCanDataChan* FirstTakenOutsideItsFrame(const std::vector<Frame>& frames, const tCanData& library,
                                              bool received, const tCanDataFrame*& in_frame) {
  for (const Frame& frame : frames) {
    const tCanDataFrame* library_frame = MatchCanDataFrame(library, frame.Frame);
    if (!library_frame) continue;
    in_frame = library_frame;
    for (const auto& signal : frame.Signals) {
      const tCanDataChan* library_signal = MatchCanDataChan(*library_frame, signal.Signal);
      if (!library_signal) continue;
      if (!CanDataChanFitsFrame(*library_signal, *library_frame)) return library_signal;
      const tCanDataChan* multiplexer = received && !library_signal->MpxName.empty()
                                            ? FindMultiplexerChan(*library_frame, *library_signal)
                                            : nullptr;
      if (multiplexer && !CanDataChanFitsFrame(*multiplexer, *library_frame)) return multiplexer;
    }
  }
  return nullptr;
}

}  // namespace

bool RefreshBusFromLibrary(tCAN& bus, const tCanData& library, std::string* error) {
  if (library.Frames.size() == 0) return false;
  // A damaged library may describe a signal beyond its message: the bus keeps what it has.
  const tCanDataFrame* frame = nullptr;
  const tCanDataChan* outside = FirstTakenOutsideItsFrame(bus.InFrames, library, true, frame);
  if (!outside) outside = FirstTakenOutsideItsFrame(bus.OutFrames, library, false, frame);
  if (outside) {
    if (error)
      *error = CanSignalOutsideFrameText(*outside, *frame) +
               " The bus is not refreshed: correct the CAN library, then refresh the bus again.";
    return false;
  }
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
