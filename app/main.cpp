// KORAX, the main program: normal mode shows the main window with the device manager's client and
// opens the documents named on the command line; a first argument beginning with "--" is batch mode
// (no window, no display, no device manager); a first argument naming a compiled script runs script
// mode. The program is put together in korax_program.h.
#include "app/ui/qt/korax_program.h"

int main(int argc, char* argv[]) { return qv::app::RunKorax(argc, argv); }
