// Sets the process-wide port time-outs for one test and puts the defaults back afterwards.
#pragma once

#include "devaccess/ppproxy/lpt_routines.h"

namespace qv::ppproxy {

class LptTimeoutsScope {
 public:
  LptTimeoutsScope(uint32_t nibble, uint32_t epp) : nibble_(NibbleTimeout()), epp_(EppTimeout()) {
    SetLptTimeouts(nibble, epp);
  }
  ~LptTimeoutsScope() { SetLptTimeouts(nibble_, epp_); }
  LptTimeoutsScope(const LptTimeoutsScope&) = delete;
  LptTimeoutsScope& operator=(const LptTimeoutsScope&) = delete;

 private:
  uint32_t nibble_;
  uint32_t epp_;
};

}  // namespace qv::ppproxy
