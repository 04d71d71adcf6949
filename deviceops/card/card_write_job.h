// Writing a configuration into a card file without holding the window: the image is built and the
// recording's room reserved on a thread of its own, while the calling (window's) thread steps a
// progress window counted in bytes of the reserve, so that painting and keys go on and Cancel stops
// the reserve. What the card file then holds is told in one sentence.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace qv {

// What writing the configuration came to.
struct CardWriteOutcome {
  bool prepared = false;   // what goes before the card was done (the job's `before`)
  bool opened = false;     // the card file could be opened or created
  bool written = false;    // the configuration image is on the card
  bool cancelled = false;  // the user stopped the reserve before it was done
  bool short_of_space = false;  // the reserve ended before the room asked for: the card is full
  bool reserved = false;   // the reserve grew the file (an existing larger file stays as it is)
  uint32_t image_end = 0;  // where the image ends and the recording's room begins
  uint32_t file_size = 0;  // the card file's size afterwards
  uint32_t asked = 0;      // the file size the reserve was asked for (0xFFFFFFFF: all free space)
  uint32_t planned = 0;    // the size the free space allowed
  std::string error;       // why the card file could not be opened or written, when the system said
};

// The reserve's progress window appears once it has this many bytes to write, or once the work has
// taken kCardWriteQuietMs without it (a slow card): a short write shows none.
inline constexpr uint32_t kCardWriteProgressFrom = 0x800000;
inline constexpr int kCardWriteQuietMs = 30;
// How often the window's thread steps the progress window while the writer works.
inline constexpr int kCardWriteStepMs = 15;

// On a thread of its own: runs before (the files the card's image is made of: the parameter file
// and the document's copy; false ends the job there, with nothing done to the card), then opens the
// card file (creating it only where none exists) and builds the configuration of the parameter file
// into it, while this thread steps a progress window of the current user interface until the writer
// is done. busy shows the hourglass until the progress window takes over (may be empty).
CardWriteOutcome WriteCardConfiguration(const std::string& card_file, const std::string& parameter_file,
                                        const std::function<void(bool)>& busy = {},
                                        const std::function<bool()>& before = {});

// The sentence that says what the card file holds afterwards: the logger's configuration, the file,
// its size and the room for the recording; also when the card had no room for all of it, or when
// the user stopped the reserve (and how to finish it).
std::string CardWriteSentence(const std::string& logger, const std::string& card_file, const CardWriteOutcome& outcome);

}  // namespace qv
