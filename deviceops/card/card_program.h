// The processing program of a card logger: the byte code it runs on its channels (conditioning of
// processed analog inputs, digital input reads, signals taken out of received CAN frames and put
// into transmitted ones, characteristic tables, de-multiplexing, the calculations and up to eight
// triggers), generated from the device parameter file into the 2048-byte program area of the
// recording parameters block, followed by the table area, 20 zero bytes and the start values of
// the virtual channels. The bytes are the contract with the logger's interpreter.
#pragma once

#include <cstdint>
#include <string>

#include "deviceops/card/card_image.h"

namespace qv {

// The byte codes the generator emits.
namespace CardOp {
constexpr uint8_t kEnd = 0x00;
constexpr uint8_t kToNumber = 0x02;
constexpr uint8_t kSkip = 0x09;
constexpr uint8_t kSkipWhenFalse = 0x0B;
constexpr uint8_t kFunction = 0x10;
constexpr uint8_t kDeviceFunction = 0x11;
constexpr uint8_t kExtractBits = 0x1C;
constexpr uint8_t kInsertBits = 0x1D;
constexpr uint8_t kIsZero = 0x20;
constexpr uint8_t kLess = 0x24;
constexpr uint8_t kLessOrEqual = 0x26;
constexpr uint8_t kGreaterOrEqual = 0x2A;
constexpr uint8_t kEqual = 0x2C;
constexpr uint8_t kNotEqual = 0x2E;
constexpr uint8_t kAdd = 0x54;
constexpr uint8_t kIncrement = 0x55;
constexpr uint8_t kDecrement = 0x59;
constexpr uint8_t kAnd = 0x62;
constexpr uint8_t kXor = 0x64;
constexpr uint8_t kOr = 0x66;
constexpr uint8_t kMap = 0x70;
constexpr uint8_t kPush = 0x81;
constexpr uint8_t kPush32 = 0x82;
constexpr uint8_t kSwapBytes = 0x8C;
constexpr uint8_t kMirrorBits = 0x90;
constexpr uint8_t kSelectTable = 0xC0;
constexpr uint8_t kCounterStore = 0xC2;
constexpr uint8_t kLoad = 0xD9;
constexpr uint8_t kLoad32 = 0xDA;
constexpr uint8_t kStore = 0xE9;
constexpr uint8_t kStore32 = 0xEA;
}  // namespace CardOp

// The bit position of a Motorola signal's start bit p in a frame of a bytes, counted from the end
// of an eight-byte window.
uint32_t CanBitPosition(uint32_t a, uint32_t p);

// Generates the program, the table area and the constant area into the recording parameters block
// (and its format word 0x0201 with the first CAN output frame). False, with the sentence that says
// what is too large, when they do not fit the program area or a demultiplexer line has more items
// than its count byte can hold.
bool WriteCardProgram(const CardProgramContext& context, uint8_t* recording_block, bool& triggers,
                      std::string* error = nullptr);

}  // namespace qv
