/*
 * Turns stored or typed serial line settings into termios settings and back, with the DCB record
 * in the middle. A text goes through BuildCommDCB, which normalises it and hands a copy of the
 * record to one of two parsers; a stored record goes through DCB::Decode and back through Encode.
 * TermiosFromDcb then checks speed, byte size, parity and stop bits before it builds anything, and
 * DcbFromTermios does the reverse with some loss. The text parsers accept speeds that termios
 * lacks, so a parsed record can still fail at that later step. Nothing is shared between calls but
 * a constant speed table.
 */
#include "devman/link/line_settings.h"

#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "platform/byte_order.h"

namespace qv {
namespace {

struct SpeedEntry {
  uint32_t baud;
  speed_t code;
};

// Both lookups scan this table. B0, the hang-up code, is left out so that 0 can mean "no such
// speed".
constexpr SpeedEntry kSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

// The cast to unsigned char matters: std::tolower is undefined for negative char values, which
// bytes above 0x7F may be.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The second loop stops at b, so a text of blanks alone gives an empty string.
std::string Trim(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
  return std::string(text.substr(b, e - b));
}

// Takes plain digits only: a sign, a blank or an empty text gives nothing. The limit of nine
// digits keeps the largest value, 999999999, inside 32 bits, so the sum below cannot overflow.
std::optional<uint32_t> Decimal(const std::string& text) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  uint32_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint32_t>(c - '0');
  }
  return v;
}

// Values outside the list pass through unchanged: 96 becomes 9600, 9600 stays 9600, and 57 stays
// 57, which SpeedCode later rejects.
uint32_t ExpandShortBaud(uint32_t baud) {
  switch (baud) {
    case 11: return 110;
    case 15: return 150;
    case 30: return 300;
    case 60: return 600;
    case 12: return 1200;
    case 24: return 2400;
    case 48: return 4800;
    case 96: return 9600;
    case 19: return 19200;
    default: return baud;
  }
}

// Expects lower case, which BuildCommDCB has already made. The codes are the ones TermiosFromDcb
// switches on.
std::optional<uint8_t> ParityCode(const std::string& text) {
  if (text == "n") return 0;
  if (text == "o") return 1;
  if (text == "e") return 2;
  if (text == "m") return 3;
  if (text == "s") return 4;
  return std::nullopt;
}

std::optional<uint8_t> StopCode(const std::string& text) {
  if (text == "1") return 0;
  if (text == "1.5") return 1;
  if (text == "2") return 2;
  return std::nullopt;
}

std::optional<uint8_t> DataBits(const std::string& text) {
  auto v = Decimal(text);
  if (!v || *v < 5 || *v > 8) return std::nullopt;
  return static_cast<uint8_t>(*v);
}

// Keeps empty parts, because the short form tells its fields by position: "96,,8" gives "96", ""
// and "8". There is at least one part even for an empty text, so a caller may read the first
// without a check.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(separator, start);
    parts.push_back(Trim(std::string_view(text).substr(start, end == std::string::npos ? std::string::npos : end - start)));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// An empty or absent field leaves its setting alone, except for the last one. "96,e,7,2,p" gives
// 9600 baud, parity 2, 7 data bits, stop code 2 and hardware handshake. On failure dcb may be half
// changed, so the caller passes a copy.
bool ApplyShortForm(const std::string& text, DCB& dcb) {
  std::vector<std::string> fields = Split(text, ',');
  if (fields.size() > 5) return false;
  auto baud = Decimal(fields[0]);
  if (!baud || *baud == 0) return false;
  dcb.BaudRate = ExpandShortBaud(*baud);
  if (fields.size() > 1 && !fields[1].empty()) {
    auto p = ParityCode(fields[1]);
    if (!p) return false;
    dcb.Parity = *p;
  }
  if (fields.size() > 2 && !fields[2].empty()) {
    auto d = DataBits(fields[2]);
    if (!d) return false;
    dcb.ByteSize = *d;
  }
  if (fields.size() > 3 && !fields[3].empty()) {
    auto s = StopCode(fields[3]);
    if (!s) return false;
    dcb.StopBits = *s;
  }
  // A missing retry field counts as an empty one, so a bare "96" also turns flow control off and
  // sets DTR and RTS to 1.
  std::string retry = fields.size() > 4 ? fields[4] : std::string();
  if (!retry.empty() && retry != "x" && retry != "p") return false;
  dcb.fOutX = dcb.fInX = retry == "x";
  dcb.fOutxCtsFlow = dcb.fOutxDsrFlow = retry == "p";
  dcb.fDtrControl = retry == "p" ? 2 : 1;
  dcb.fRtsControl = retry == "p" ? 2 : 1;
  return true;
}

std::optional<bool> OnOff(const std::string& value) {
  if (value == "on") return true;
  if (value == "off") return false;
  return std::nullopt;
}

// Words may come in any order, and a later one overrides an earlier one with the same key. Blanks
// around the equals sign are not accepted: in "baud = 96" the word "baud" has no '=' and the text
// fails. As in the short form, a failure may leave dcb half changed.
bool ApplyKeywordForm(const std::string& text, DCB& dcb) {
  std::vector<std::string> words;
  // Runs of blanks split into empty parts, which are dropped here.
  for (const std::string& word : Split(text, ' '))
    if (!word.empty()) words.push_back(word);
  for (const std::string& word : words) {
    // Only the first '=' separates, so "baud=96=1" has the value "96=1", which Decimal refuses.
    size_t equals = word.find('=');
    if (equals == std::string::npos) return false;
    std::string key = word.substr(0, equals);
    std::string value = word.substr(equals + 1);
    if (key == "baud") {
      auto v = Decimal(value);
      if (!v || *v == 0) return false;
      dcb.BaudRate = ExpandShortBaud(*v);
    } else if (key == "parity") {
      auto v = ParityCode(value);
      if (!v) return false;
      dcb.Parity = *v;
    } else if (key == "data") {
      auto v = DataBits(value);
      if (!v) return false;
      dcb.ByteSize = *v;
    } else if (key == "stop") {
      auto v = StopCode(value);
      if (!v) return false;
      dcb.StopBits = *v;
    } else if (key == "dtr" || key == "rts") {
      uint8_t mode;
      if (value == "off") mode = 0;
      else if (value == "on") mode = 1;
      else if (value == "hs") mode = 2;
      else if (value == "tg" && key == "rts") mode = 3;
      else return false;
      (key == "dtr" ? dcb.fDtrControl : dcb.fRtsControl) = mode;
    } else {
      // The value is checked before the key, so the remaining keys, "to" included, fail on
      // anything but on or off.
      auto v = OnOff(value);
      if (!v) return false;
      if (key == "xon") dcb.fOutX = dcb.fInX = *v;
      else if (key == "octs") dcb.fOutxCtsFlow = *v;
      else if (key == "odsr") dcb.fOutxDsrFlow = *v;
      else if (key == "idsr") dcb.fDsrSensitivity = *v;
      else if (key != "to") return false;  // the infinite time-out is not a line setting
    }
  }
  return true;
}

}  // namespace

// Reads offsets 0 to 25 and checks no values; a bad byte size or parity is caught only in
// TermiosFromDcb. Bytes 12, 13, 26 and 27 are not kept.
DCB DCB::Decode(const uint8_t bytes[kSize]) {
  DCB d;
  d.DCBlength = LoadLE32(bytes);
  d.BaudRate = LoadLE32(bytes + 4);
  // DTR and RTS control take two bits each, the other flags one. For example 0x1011 means fBinary,
  // fDtrControl 1 and fRtsControl 1, which are the defaults of a new DCB.
  uint32_t f = LoadLE32(bytes + 8);
  d.fBinary = f & 1;
  d.fParity = (f >> 1) & 1;
  d.fOutxCtsFlow = (f >> 2) & 1;
  d.fOutxDsrFlow = (f >> 3) & 1;
  d.fDtrControl = (f >> 4) & 3;
  d.fDsrSensitivity = (f >> 6) & 1;
  d.fTXContinueOnXoff = (f >> 7) & 1;
  d.fOutX = (f >> 8) & 1;
  d.fInX = (f >> 9) & 1;
  d.fErrorChar = (f >> 10) & 1;
  d.fNull = (f >> 11) & 1;
  d.fRtsControl = (f >> 12) & 3;
  d.fAbortOnError = (f >> 14) & 1;
  d.XonLim = LoadLE16(bytes + 14);
  d.XoffLim = LoadLE16(bytes + 16);
  d.ByteSize = bytes[18];
  d.Parity = bytes[19];
  d.StopBits = bytes[20];
  d.XonChar = static_cast<char>(bytes[21]);
  d.XoffChar = static_cast<char>(bytes[22]);
  d.ErrorChar = static_cast<char>(bytes[23]);
  d.EofChar = static_cast<char>(bytes[24]);
  d.EvtChar = static_cast<char>(bytes[25]);
  return d;
}

void DCB::Encode(uint8_t bytes[kSize]) const {
  // Clearing first gives the bytes and flag bits that have no field a fixed value of 0, so
  // whatever a decoded record held there is not written back.
  for (size_t i = 0; i < kSize; ++i) bytes[i] = 0;
  StoreLE32(bytes, DCBlength);
  StoreLE32(bytes + 4, BaudRate);
  // The masks keep an oversized control value from spilling into the neighbouring flags.
  uint32_t f = uint32_t(fBinary) | uint32_t(fParity) << 1 | uint32_t(fOutxCtsFlow) << 2 |
               uint32_t(fOutxDsrFlow) << 3 | uint32_t(fDtrControl & 3) << 4 | uint32_t(fDsrSensitivity) << 6 |
               uint32_t(fTXContinueOnXoff) << 7 | uint32_t(fOutX) << 8 | uint32_t(fInX) << 9 |
               uint32_t(fErrorChar) << 10 | uint32_t(fNull) << 11 | uint32_t(fRtsControl & 3) << 12 |
               uint32_t(fAbortOnError) << 14;
  StoreLE32(bytes + 8, f);
  StoreLE16(bytes + 14, XonLim);
  StoreLE16(bytes + 16, XoffLim);
  bytes[18] = ByteSize;
  bytes[19] = Parity;
  bytes[20] = StopBits;
  bytes[21] = static_cast<uint8_t>(XonChar);
  bytes[22] = static_cast<uint8_t>(XoffChar);
  bytes[23] = static_cast<uint8_t>(ErrorChar);
  bytes[24] = static_cast<uint8_t>(EofChar);
  bytes[25] = static_cast<uint8_t>(EvtChar);
}

bool BuildCommDCB(std::string_view text, DCB& dcb) {
  std::string lower = Trim(Lower(text));
  if (lower.empty()) return false;
  // The parsers work on a copy, so a text that fails halfway leaves the caller's record untouched.
  DCB result = dcb;
  bool ok = lower.find('=') != std::string::npos ? ApplyKeywordForm(lower, result) : ApplyShortForm(lower, result);
  if (!ok) return false;
  result.DCBlength = DCB::kSize;
  result.fBinary = true;
  dcb = result;
  return true;
}

speed_t SpeedCode(uint32_t baud) {
  for (const SpeedEntry& e : kSpeeds)
    if (e.baud == baud) return e.code;
  return 0;
}

uint32_t SpeedValue(speed_t code) {
  for (const SpeedEntry& e : kSpeeds)
    if (e.code == code) return e.baud;
  return 0;
}

// Writes out only on success, so a refused record leaves the caller's settings as they were.
bool TermiosFromDcb(const DCB& dcb, const termios& base, termios& out) {
  speed_t speed = SpeedCode(dcb.BaudRate);
  if (speed == 0) return false;
  tcflag_t size;
  switch (dcb.ByteSize) {
    case 5: size = CS5; break;
    case 6: size = CS6; break;
    case 7: size = CS7; break;
    case 8: size = CS8; break;
    default: return false;
  }
  // Needed because the parity switch below would quietly treat an unknown code as no parity.
  if (dcb.Parity > 4 || dcb.StopBits > 2) return false;
  termios t = base;
  cfmakeraw(&t);
  // cfmakeraw does not clear all of these, and base may carry them from earlier settings.
  t.c_iflag &= ~tcflag_t(INPCK | IXON | IXOFF | IXANY);
  // The size bits must go before the new size is OR-ed in: CS7 added to the CS8 that cfmakeraw
  // sets would still read as CS8.
  t.c_cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  // CLOCAL makes the port ignore the modem control lines, and CREAD enables the receiver.
  t.c_cflag |= size | CLOCAL | CREAD;
  // CMSPAR fixes the parity bit: with PARODD it is mark, without it space.
  switch (dcb.Parity) {
    case 1: t.c_cflag |= PARENB | PARODD; break;
    case 2: t.c_cflag |= PARENB; break;
    case 3: t.c_cflag |= PARENB | PARODD | CMSPAR; break;
    case 4: t.c_cflag |= PARENB | CMSPAR; break;
    default: break;
  }
  if (dcb.fParity && dcb.Parity != 0) t.c_iflag |= INPCK;
  if (dcb.StopBits != 0) t.c_cflag |= CSTOPB;
  // One termios flag covers both directions, so either request turns on both.
  if (dcb.fOutxCtsFlow || dcb.fRtsControl == 2) t.c_cflag |= CRTSCTS;
  if (dcb.fOutX) t.c_iflag |= IXON;
  if (dcb.fInX) t.c_iflag |= IXOFF;
  t.c_cc[VSTART] = static_cast<cc_t>(dcb.XonChar);
  t.c_cc[VSTOP] = static_cast<cc_t>(dcb.XoffChar);
  // Reads are timed by the port itself (poll), never by the driver.
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  cfsetispeed(&t, speed);
  cfsetospeed(&t, speed);
  out = t;
  return true;
}

// Not an exact inverse of TermiosFromDcb: stop code 1 is set as CSTOPB and comes back as 2, and
// either half of the hardware handshake comes back as both.
DCB DcbFromTermios(const termios& s) {
  DCB d;
  d.DCBlength = DCB::kSize;
  // Only the output speed is read. One outside the table gives 0, and converting that record back
  // then fails.
  d.BaudRate = SpeedValue(cfgetospeed(&s));
  switch (s.c_cflag & CSIZE) {
    case CS5: d.ByteSize = 5; break;
    case CS6: d.ByteSize = 6; break;
    case CS7: d.ByteSize = 7; break;
    default: d.ByteSize = 8; break;
  }
  if (s.c_cflag & PARENB) {
    bool odd = s.c_cflag & PARODD;
    if (s.c_cflag & CMSPAR) d.Parity = odd ? 3 : 4;
    else d.Parity = odd ? 1 : 2;
  }
  d.fParity = s.c_iflag & INPCK;
  d.StopBits = (s.c_cflag & CSTOPB) ? 2 : 0;
  if (s.c_cflag & CRTSCTS) {
    d.fOutxCtsFlow = true;
    d.fRtsControl = 2;
  }
  d.fOutX = s.c_iflag & IXON;
  d.fInX = s.c_iflag & IXOFF;
  d.XonChar = static_cast<char>(s.c_cc[VSTART]);
  d.XoffChar = static_cast<char>(s.c_cc[VSTOP]);
  return d;
}

}  // namespace qv
