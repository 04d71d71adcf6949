// Line settings of a serial port. The port configuration stores them as the 28 bytes of a Windows
// device control block (`DCB`) or as a text such as "57600,n,8,1"; both become termios settings here,
// in one place.
//
// Fields of the `DCB` that reach the port:
// - BaudRate: the line speed (a speed termios does not know fails);
// - ByteSize 5 to 8, Parity (0 none, 1 odd, 2 even, 3 mark, 4 space), StopBits (0 one, 1 one and a
//   half, taken as two, 2 two), fParity (input parity check);
// - fOutxCtsFlow or fRtsControl 2 (handshake): hardware flow control (CRTSCTS);
// - fOutX, fInX with XonChar and XoffChar: software flow control;
// - fDtrControl and fRtsControl 0 or 1: the DTR and RTS lines are set low or high after applying.
// The port is always raw (no echo, no line editing, no character translation), as a Windows port is;
// fBinary, fNull, fErrorChar, fAbortOnError, fOutxDsrFlow, fDsrSensitivity, fTXContinueOnXoff, the
// Xon/Xoff limits and the remaining characters are kept in the record but have no termios setting.
#pragma once

#include <termios.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

struct DCB {
  uint32_t DCBlength = 0;
  uint32_t BaudRate = 0;
  bool fBinary = true;
  bool fParity = false;
  bool fOutxCtsFlow = false;
  bool fOutxDsrFlow = false;
  uint8_t fDtrControl = 1;  // 0 disable, 1 enable, 2 handshake
  bool fDsrSensitivity = false;
  bool fTXContinueOnXoff = false;
  bool fOutX = false;
  bool fInX = false;
  bool fErrorChar = false;
  bool fNull = false;
  uint8_t fRtsControl = 1;  // 0 disable, 1 enable, 2 handshake, 3 toggle
  bool fAbortOnError = false;
  uint16_t XonLim = 0;
  uint16_t XoffLim = 0;
  uint8_t ByteSize = 8;
  uint8_t Parity = 0;
  uint8_t StopBits = 0;
  char XonChar = 0x11;
  char XoffChar = 0x13;
  char ErrorChar = 0;
  char EofChar = 0;
  char EvtChar = 0;

  static constexpr size_t kSize = 28;
  // The stored layout: little-endian, the flags packed into one u32 from bit 0 in the order above.
  static DCB Decode(const uint8_t bytes[kSize]);
  void Encode(uint8_t bytes[kSize]) const;
};

// Time-outs of a serial port in milliseconds, with the meaning Windows gives them: a read of n bytes
// ends after ReadTotalTimeoutMultiplier * n + ReadTotalTimeoutConstant, or when ReadIntervalTimeout
// passes between two bytes; an interval of kMaxDword with both read totals 0 returns at once with
// what has come. Zero switches a limit off.
struct COMMTIMEOUTS {
  uint32_t ReadIntervalTimeout = 0;
  uint32_t ReadTotalTimeoutMultiplier = 0;
  uint32_t ReadTotalTimeoutConstant = 0;
  uint32_t WriteTotalTimeoutMultiplier = 0;
  uint32_t WriteTotalTimeoutConstant = 0;
};
constexpr uint32_t kMaxDword = 0xFFFFFFFF;

// Applies a line-settings text to dcb, leaving fields the text does not name as they are. Two forms:
// "baud[,parity[,data[,stop[,retry]]]]" (baud 96 means 9600, 11 means 110 and so on for the two-digit
// forms; parity n, o, e, m, s; stop 1, 1.5, 2; retry x for Xon/Xoff or p for hardware handshake,
// flow control off otherwise), and "baud=B parity=P data=D stop=S [xon=on|off] [octs=on|off]
// [odsr=on|off] [idsr=on|off] [dtr=on|off|hs] [rts=on|off|hs|tg] [to=on|off]". False, with dcb
// unchanged, when the text does not parse.
bool BuildCommDCB(std::string_view text, DCB& dcb);

// The termios settings for dcb, starting from base (for the fields termios has that a DCB does not).
// False when the speed or byte size has no termios equivalent.
bool TermiosFromDcb(const DCB& dcb, const termios& base, termios& out);
// The DCB that describes the termios settings (flags not expressed in termios keep their defaults).
DCB DcbFromTermios(const termios& settings);

// Speeds in bits per second and their termios codes; 0 when there is none.
speed_t SpeedCode(uint32_t baud);
uint32_t SpeedValue(speed_t code);

}  // namespace qv
