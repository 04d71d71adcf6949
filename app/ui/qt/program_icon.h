// KORAX's icon: the main window, its document windows, dialogs and chart windows carry it in their
// title bars, and the Info dialog shows it.
#pragma once

#include <QIcon>

namespace qv::app {

// A trace over a grid on a blue ground, drawn for the sizes title bars, task bars and the Info dialog
// ask for.
QIcon KoraxIcon();

}  // namespace qv::app
