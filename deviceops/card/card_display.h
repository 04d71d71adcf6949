// The text display of a card logger (4 lines of 20 characters): its start text, the 16 display
// items with their scaling, the list of the channels they show and the refresh rates, filled into
// the card configuration image from the parameter file's "InitText", "Display%d" and refresh-rate
// lines. Texts go through the display's own character set.
#pragma once

#include <cstdint>
#include <string>

namespace qv {

class IniFile;

// Changes the 8-bit text in place: control characters become blanks, characters from 0x80 up the
// display's characters for them.
void FoldDisplayText(std::string& text);

// The fraction num/den closest to x among those whose terms stay within limit.
void ApproximateRatio(double x, uint32_t& numerator, uint32_t& denominator, uint32_t limit);

// The index of the channel in the display channel list of the recording parameters block, entering
// it in the first free entry; -1 when all 16 entries hold other channels.
int GetDisplayChannelSlot(uint8_t* recording_block, uint16_t channel);

// Fills the start text, the display items and the refresh rates of the logger settings block and
// the display channel list of the recording parameters block.
void WriteCardDisplay(IniFile& parameters, uint8_t* settings_block, uint8_t* recording_block);

}  // namespace qv
