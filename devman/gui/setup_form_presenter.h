// The port properties dialog (`TSetupForm`) without its window: hiding (suspending) the port, the
// parallel-port parameters of the port, and the link settings shared by all parallel or all serial
// ports. OK writes what changed to the registry and into the port table at once; the values take
// effect at the port's next opening.
//
// Texts typed by the user: the base address "BIOS" (item 0) or hexadecimal from 0010 to 07FF, the
// control value "Default" (item 0) or hexadecimal from 00 to FF (either may keep the note in
// brackets its list item carries), the time-outs whole numbers of 32 bits. Any other text is refused,
// red and named, and OK writes nothing.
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
  bool ParallelFieldsFit();
  void WriteParallel(const tCommTag& port);
  void WriteSerial();

  tCommunication& table_;
  int port_;
  PortKind kind_ = PortKind::None;
  gui::ViewModel view_;
};

}  // namespace qv
