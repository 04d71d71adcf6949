// The settings part of a device's channel items: what the user edits on an item's page, as opposed
// to the channel part that the driver description fixes (label, channel number, kind code, index,
// tree node) and the data derived from the settings. Reordering items exchanges settings parts, so
// that every channel keeps its label, its number and its node.
#pragma once

#include "model/device/device_items.h"

namespace qv {

// Exchange the common input settings and the kind's own settings of two inputs of one kind. Analog
// inputs and calculated signals then recompute their derived data (for an analog input also its
// table signal and the nodes of its multiplexed sub-inputs); the other kinds carry none.
void ExchangeSettings(tAnalogIn& a, tAnalogIn& b);
void ExchangeSettings(tDigitalIn& a, tDigitalIn& b);
void ExchangeSettings(tRS232In& a, tRS232In& b);
void ExchangeSettings(tCalc& a, tCalc& b);

// Exchange the common output settings (flag and source name) and the kind's own settings.
void ExchangeSettings(tAnalogOut& a, tAnalogOut& b);
void ExchangeSettings(tDigitalOut& a, tDigitalOut& b);
void ExchangeSettings(tPortOut& a, tPortOut& b);
void ExchangeSettings(tDisplayItem& a, tDisplayItem& b);

}  // namespace qv
