/*
 * Checks the serial line settings in their three forms: a text parsed into a DCB, the 28-byte
 * stored record, and termios. Text parsing writes into a DCB the caller has already filled, so the
 * tests preset fields to see what is kept or replaced. The stored record must survive a decode and
 * encode unchanged, and the termios conversion is followed there and back.
 */
#include "devman/link/line_settings.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qv {
namespace {

TEST(LineSettings, TextsSetTheNamedFields) {
  struct Case {
    const char* text;
    uint32_t baud;
    uint8_t byte_size, parity, stop_bits;
    bool xon, cts;
  };
  // The short form abbreviates speeds, so "96" gives 9600 and "19" gives 19200. Parity n, o, e, m,
  // s is stored as 0 to 4, and stop bits 1, 1.5, 2 as the codes 0, 1, 2.
  const Case cases[] = {
      {"57600,n,8,1", 57600, 8, 0, 0, false, false},
      {"96,E,7,2", 9600, 7, 2, 2, false, false},
      {"19,o,8,1.5,x", 19200, 8, 1, 1, true, false},
      {"115200,m,8,1,p", 115200, 8, 3, 0, false, true},
      {"baud=4800 parity=s data=6 stop=2 xon=on", 4800, 6, 4, 2, true, false},
      {"baud=38400 octs=on to=off", 38400, 7, 2, 0, false, true},  // data and parity stay
  };
  for (const Case& c : cases) {
    DCB dcb;
    // These presets are what the last case expects back, because its text names neither data nor
    // parity.
    dcb.ByteSize = 7;
    dcb.Parity = 2;
    ASSERT_TRUE(BuildCommDCB(c.text, dcb)) << c.text;
    EXPECT_EQ(dcb.DCBlength, DCB::kSize) << c.text;
    EXPECT_EQ(dcb.BaudRate, c.baud) << c.text;
    EXPECT_EQ(dcb.ByteSize, c.byte_size) << c.text;
    EXPECT_EQ(dcb.Parity, c.parity) << c.text;
    EXPECT_EQ(dcb.StopBits, c.stop_bits) << c.text;
    EXPECT_EQ(dcb.fOutX && dcb.fInX, c.xon) << c.text;
    EXPECT_EQ(dcb.fOutxCtsFlow, c.cts) << c.text;
  }
}

TEST(LineSettings, BadTextsLeaveTheSettingsAlone) {
  for (const char* text : {"", "fast", "9600,q,8,1", "9600,n,9,1", "9600,n,8,3", "9600,n,8,1,z,1", "baud=x",
                           "baud=9600 colour=red", "dtr=maybe"}) {
    DCB dcb;
    // Some texts go wrong only after a good speed, such as "9600,n,9,1". Finding 1200 afterwards
    // shows that the speed is not stored before the rest is accepted.
    dcb.BaudRate = 1200;
    EXPECT_FALSE(BuildCommDCB(text, dcb)) << text;
    EXPECT_EQ(dcb.BaudRate, 1200u) << text;
  }
}

TEST(LineSettings, StoredRecordKeepsItsLayout) {
  // Numbers are little-endian: 00 C2 01 00 is 0x1C200, or 115200. In the flags, 0x91 sets bits 0,
  // 4 and 7, and 0x20 puts 2 into the two-bit RTS field at bits 12 and 13.
  uint8_t bytes[DCB::kSize] = {28, 0, 0, 0, 0x00, 0xC2, 0x01, 0x00,  // length, 115200
                               0x91, 0x20, 0, 0,                     // fBinary, DTR on, fTXContinueOnXoff, RTS handshake
                               0, 0, 0x00, 0x08, 0x00, 0x02, 8, 2, 2, 0x11, 0x13, 0, 0, 0, 0, 0};
  DCB dcb = DCB::Decode(bytes);
  EXPECT_EQ(dcb.BaudRate, 115200u);
  EXPECT_TRUE(dcb.fBinary);
  EXPECT_EQ(dcb.fDtrControl, 1);
  EXPECT_TRUE(dcb.fTXContinueOnXoff);
  EXPECT_EQ(dcb.fRtsControl, 2);
  EXPECT_EQ(dcb.XonLim, 0x800);
  EXPECT_EQ(dcb.XoffLim, 0x200);
  EXPECT_EQ(dcb.ByteSize, 8);
  EXPECT_EQ(dcb.Parity, 2);
  EXPECT_EQ(dcb.StopBits, 2);
  uint8_t again[DCB::kSize];
  dcb.Encode(again);
  // Comparing whole records also covers the bytes not checked above, such as 0x11 and 0x13.
  EXPECT_EQ(std::memcmp(bytes, again, DCB::kSize), 0);
}

TEST(LineSettings, TermiosIsRawWithTheLineParameters) {
  termios cooked{};
  cooked.c_lflag = ICANON | ECHO | ISIG;
  cooked.c_iflag = ICRNL;
  cooked.c_oflag = OPOST | ONLCR;
  DCB dcb;
  dcb.BaudRate = 19200;
  dcb.ByteSize = 7;
  dcb.Parity = 1;
  dcb.fParity = true;
  dcb.StopBits = 2;
  termios t;
  ASSERT_TRUE(TermiosFromDcb(dcb, cooked, t));
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(t.c_iflag & ICRNL, 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS7));
  // Parity 1 is odd, which takes PARENB and PARODD together; stop-bit code 2 becomes CSTOPB.
  EXPECT_EQ(t.c_cflag & (PARENB | PARODD | CSTOPB), tcflag_t(PARENB | PARODD | CSTOPB));
  EXPECT_NE(t.c_iflag & INPCK, 0u);
  EXPECT_EQ(cfgetospeed(&t), speed_t(B19200));

  DCB back = DcbFromTermios(t);
  EXPECT_EQ(back.BaudRate, 19200u);
  EXPECT_EQ(back.ByteSize, 7);
  EXPECT_EQ(back.Parity, 1);
  EXPECT_EQ(back.StopBits, 2);

  dcb.BaudRate = 12345;  // no such speed
  EXPECT_FALSE(TermiosFromDcb(dcb, cooked, t));
  // The speed is made valid again so that the byte size alone causes the second refusal.
  dcb.BaudRate = 9600;
  dcb.ByteSize = 9;
  EXPECT_FALSE(TermiosFromDcb(dcb, cooked, t));
}

}  // namespace
}  // namespace qv
