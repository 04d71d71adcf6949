// The progress window of a card measurement's conversion, counted in bytes of the card file and
// updated once every step bytes (a hundredth of the data, at most 10 MiB), not per sector.
#pragma once

#include <cstdint>
#include <memory>

namespace qv {

class TProgressForm;

// Owns the window (none: it only counts).
class TCfProgress {
 public:
  TCfProgress(std::unique_ptr<TProgressForm> form, uint32_t end_of_data);
  ~TCfProgress();
  TProgressForm* Form() const { return form_.get(); }
  // Sets the window to the start position; what is left is counted from there.
  bool Begin(uint32_t position);
  // Counts n more bytes; false once the user has cancelled.
  bool Advance(uint32_t n);
  // The bytes not yet counted up to the end of the data.
  uint32_t Remaining() const { return remaining_; }

 private:
  std::unique_ptr<TProgressForm> form_;
  uint32_t end_of_data_ = 0;
  uint32_t step_ = 0;
  uint32_t accumulated_ = 0;
  uint32_t remaining_ = 0;
};

}  // namespace qv
