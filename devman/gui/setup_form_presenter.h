// The port properties dialog (`TSetupForm`) without its window: hiding (suspending) the port, the
// parallel-port parameters of the port, and the link settings shared by all parallel or all serial
// ports. OK writes what changed to the registry and into the port table at once; the values take
// effect at the port's next opening.
//
// Texts typed by the user are read as the dialog always read them: base address and control value
// in hexadecimal (a prefix of hex digits, anything unreadable 0), time-outs as typed numbers, each a
// whole number of 32 bits (any other text is refused, red and named, and OK writes nothing). A base
// address from 1 to 15 or of 0x800 and more, and a control value outside -1 to 255, keep the old
// value.
#pragma once

#include "devman/ports/port_table.h"
#include "gui/core/view_model.h"

namespace qv {

class SetupFormPresenter {
 public:
  enum class PortKind { None, Serial, Parallel, UsbLogger };

  SetupFormPresenter(tCommunication& table, int port);

  gui::ViewModel& view() { return view_; }
  PortKind Kind() const { return kind_; }

  void FormCreate();
  // OK: false, with nothing written, when a time-out is refused; the dialog stays open.
  bool Button1Click();
  void Button2Click() {}

 private:
  bool TimeoutsFit();
  void WriteParallel(const tCommTag& port);
  void WriteSerial();

  tCommunication& table_;
  int port_;
  PortKind kind_ = PortKind::None;
  gui::ViewModel view_;
};

}  // namespace qv
