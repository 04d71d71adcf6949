/*
 * Checks the value layer below the property tree: QilVariant keeps a number in a wide form, and
 * ConvertQilVariant narrows it to a requested type code or refuses. On top of that, the tests
 * build small trees by hand and check how children are found, which properties give texts and
 * which accesses are refused. The last test covers QilString, which shares one buffer between
 * copies and converts between UTF-8 and wide characters.
 */
#include "measlib/qil_property.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "measlib/qil_object.h"

namespace qv::measlib {

namespace {

// One conversion: a stored value, the target type code, whether it succeeds and the expected result
// as long double (integers and floats alike compare exactly here).
struct ConversionCase {
  const char* what;
  QilVariant value;
  uint32_t target;
  bool ok;
  // Not looked at when ok is false; those cases check that the output stays untouched.
  long double expected;
};

// The argument of load serves only to pick the type. Copying the bytes avoids reading the buffer
// through a pointer of another type. Time64 is read as a double, and the default branch serves
// Float80.
long double ReadBack(uint32_t type, const unsigned char* out) {
  auto load = [&](auto v) {
    std::memcpy(&v, out, sizeof v);
    return static_cast<long double>(v);
  };
  switch (type) {
    case kQilInt8: return load(int8_t{});
    case kQilInt16: return load(int16_t{});
    case kQilInt32: return load(int32_t{});
    case kQilInt64: return load(int64_t{});
    case kQilUInt8: return load(uint8_t{});
    case kQilUInt16: return load(uint16_t{});
    case kQilUInt32: return load(uint32_t{});
    case kQilUInt64: return load(uint64_t{});
    case kQilFloat32: return load(float{});
    case kQilFloat64:
    case kQilTime64: return load(double{});
    default: return load((long double){});
  }
}

TEST(ConvertQilVariant, FollowsTheWideningRules) {
  // Integers convert only when the value is kept exactly: 2.5 fails as Int32 while 3.0 passes, and
  // -2^63 fits Int64 while 2^63 does not. Floating targets may round, as 0.1 to Float64 does.
  // Time64 converts to nothing but itself, and numbers do not convert to it. The 2^64 - 1 case
  // needs a long double with 64 bits of precision, as on x86; with fewer it would round to 2^64
  // and no longer fit.
  const ConversionCase cases[] = {
      {"unsigned 300 as UInt8", QilVariant::Unsigned(300), kQilUInt8, false, 0},
      {"unsigned 300 as UInt16", QilVariant::Unsigned(300), kQilUInt16, true, 300},
      {"unsigned 300 as Float32", QilVariant::Unsigned(300), kQilFloat32, true, 300},
      {"unsigned 2^63 as Int64", QilVariant::Unsigned(uint64_t(1) << 63), kQilInt64, false, 0},
      {"unsigned max as UInt64", QilVariant::Unsigned(UINT64_MAX), kQilUInt64, true, (long double)UINT64_MAX},
      {"unsigned as Time64", QilVariant::Unsigned(1), kQilTime64, false, 0},
      {"signed -1 as UInt32", QilVariant::Signed(-1), kQilUInt32, false, 0},
      {"signed -128 as Int8", QilVariant::Signed(-128), kQilInt8, true, -128},
      {"signed -129 as Int8", QilVariant::Signed(-129), kQilInt8, false, 0},
      {"signed 32767 as Int16", QilVariant::Signed(32767), kQilInt16, true, 32767},
      {"signed 65536 as UInt16", QilVariant::Signed(65536), kQilUInt16, false, 0},
      {"signed as Float64", QilVariant::Signed(-7), kQilFloat64, true, -7},
      {"extended 2.5 as Int32", QilVariant::Extended(2.5L), kQilInt32, false, 0},
      {"extended 3.0 as Int32", QilVariant::Extended(3.0L), kQilInt32, true, 3},
      {"extended -3.0 as Int32", QilVariant::Extended(-3.0L), kQilInt32, true, -3},
      {"extended -3.0 as UInt32", QilVariant::Extended(-3.0L), kQilUInt32, false, 0},
      {"extended -2^63 as Int64", QilVariant::Extended(-9223372036854775808.0L), kQilInt64, true,
       -9223372036854775808.0L},
      {"extended 2^64 as UInt64", QilVariant::Extended(18446744073709551616.0L), kQilUInt64, false, 0},
      {"extended 2^64-1 as UInt64", QilVariant::Extended(18446744073709551615.0L), kQilUInt64, true,
       18446744073709551615.0L},
      {"extended NaN as Int64", QilVariant::Extended(NAN), kQilInt64, false, 0},
      {"extended 0.1 as Float80", QilVariant::Extended(0.1L), kQilFloat80, true, 0.1L},
      {"extended 0.1 as Float64", QilVariant::Extended(0.1L), kQilFloat64, true, (long double)0.1},
      {"extended as Time64", QilVariant::Extended(1), kQilTime64, false, 0},
      {"Time64 as Float64", QilVariant::Time(1.5), kQilFloat64, false, 0},
      {"Time64 as Int32", QilVariant::Time(1.5), kQilInt32, false, 0},
      {"Time64 as Time64", QilVariant::Time(1.5), kQilTime64, true, 1.5},
      {"string as Float64", QilVariant::String(QilString("1")), kQilFloat64, false, 0},
      {"empty as Int32", QilVariant(), kQilInt32, false, 0},
      {"unsigned as code 6", QilVariant::Unsigned(1), 6, false, 0},
      {"unsigned as flag code", QilVariant::Unsigned(1), kQilFlag, false, 0},
  };
  for (const ConversionCase& c : cases) {
    // Large enough for the widest target, a long double.
    unsigned char out[16];
    // The pattern makes a write by a refused conversion visible.
    std::memset(out, 0xAB, sizeof out);
    EXPECT_EQ(ConvertQilVariant(c.value, c.target, out), c.ok) << c.what;
    if (c.ok) {
      EXPECT_EQ(ReadBack(c.target, out), c.expected) << c.what;
    } else {
      EXPECT_EQ(out[0], 0xAB) << c.what << ": a failed conversion writes nothing";
    }
  }
}

TEST(QilVariant, SetWidensByTypeCode) {
  QilVariant v;
  const int16_t minus = -5;
  ASSERT_TRUE(v.Set(kQilInt16, &minus));
  EXPECT_EQ(v.kind, QilVariant::kSigned);
  EXPECT_EQ(v.i, -5);
  const float f = 0.5f;
  ASSERT_TRUE(v.Set(kQilFloat32, &f));
  EXPECT_EQ(v.kind, QilVariant::kExtended);
  // A type code that Set cannot take does not leave the old value in place: the variant held 0.5
  // before and is empty afterwards.
  EXPECT_FALSE(v.Set(kQilString, &f));
  EXPECT_EQ(v.kind, QilVariant::kEmpty);
}

TEST(QilProperty, ChildrenAreFoundByIndexAndVectorItemsByPosition) {
  auto root = QilProperty::CreateDetached<QilProperty>(0, kQilNode);
  // Index 7 is created before index 2, so the lookup below cannot succeed by counting children.
  QilProperty* seven = QilProperty::Create<QilProperty>(root.get(), 7, kQilString);
  QilProperty* vector = QilProperty::Create<QilProperty>(root.get(), 2, kQilVector);
  QilProperty* item0 = QilProperty::Create<QilProperty>(vector, 0, kQilNode);
  // Both items carry index 0; in a vector the order of creation decides, not the index.
  QilProperty* item1 = QilProperty::Create<QilProperty>(vector, 0, kQilUInt64);

  uint32_t type = 99;
  EXPECT_EQ(root->GetProperty(7, &type), seven);
  EXPECT_EQ(type, kQilString);
  EXPECT_EQ(root->GetProperty(1, nullptr), nullptr);
  // The node has two children, but only a vector reports a size or gives items by position.
  EXPECT_EQ(root->GetVectorSize(), 0u);
  EXPECT_EQ(root->GetVectorItem(0, nullptr), nullptr);
  EXPECT_EQ(vector->GetVectorSize(), 2u);
  EXPECT_EQ(vector->GetVectorItem(0, nullptr), item0);
  EXPECT_EQ(vector->GetVectorItem(1, &type), item1);
  EXPECT_EQ(type, kQilUInt64);
  EXPECT_EQ(vector->GetVectorItem(2, nullptr), nullptr);
  EXPECT_FALSE(vector->ResizeVector(5));

  // Removes the vector together with its items, so vector, item0 and item1 must not be used after
  // this.
  root->DestroyChild(vector);
  EXPECT_EQ(root->ChildCount(), 1u);
}

TEST(QilProperty, TextsOfStringsAndTimes) {
  auto root = QilProperty::CreateDetached<QilProperty>(0, kQilNode);
  QilProperty* text = QilProperty::Create<QilProperty>(root.get(), 1, kQilString);
  // Value() gives direct access to the stored variant. The public setters refuse these properties,
  // as the calls to SetString and SetValue below show.
  text->Value() = QilVariant::String(QilString("Drehzahl"));
  QilProperty* time = QilProperty::Create<QilProperty>(root.get(), 2, kQilTime64);
  time->Value() = QilVariant::Time(36526.25);
  QilProperty* number = QilProperty::Create<QilProperty>(root.get(), 3, kQilFloat64);
  number->Value() = QilVariant::Extended(1);

  QilString s;
  uint32_t length = 0;
  ASSERT_TRUE(text->GetString(&s));
  EXPECT_STREQ(s.Narrow(), "Drehzahl");
  ASSERT_TRUE(time->GetStringLength(&length));
  // Ten characters of date, a space, eight of time, a point and six digits make 26.
  EXPECT_EQ(length, 26u);
  ASSERT_TRUE(time->GetString(&s));
  EXPECT_STREQ(s.Narrow(), "2000-01-01 06:00:00.000000");
  EXPECT_FALSE(number->GetString(&s));
  EXPECT_FALSE(number->GetStringLength(&length));

  double d = 0;
  // A text is not parsed into a number, and a time is given out only under its own type code.
  EXPECT_FALSE(text->GetValue(kQilFloat64, &d));
  EXPECT_FALSE(time->GetValue(kQilFloat64, &d));
  EXPECT_TRUE(time->GetValue(kQilTime64, &d));
  EXPECT_FALSE(text->SetString(QilString("x")));
  // Refused although the type matches, so the refusal does not come from the conversion.
  EXPECT_FALSE(number->SetValue(kQilFloat64, &d));
  uint32_t size = 0;
  unsigned char buffer[4];
  EXPECT_FALSE(number->GetDataSize(&size));
  EXPECT_FALSE(number->GetData(buffer, sizeof buffer, &size));
}

TEST(QilString, SharesOneBufferAndConvertsBothWays) {
  // The literal is split because a hex escape takes in every hex digit that follows, and the
  // letter e is one. The length -1 means up to the terminating zero.
  QilString a("Gr\xC3\xBC\xC3\x9F" "e", -1);  // "Grüße" in UTF-8: 7 bytes, 5 characters
  EXPECT_EQ(a.NarrowLength(), 7u);
  EXPECT_EQ(a.WideLength(), 5u);
  EXPECT_EQ(a.Length(), 7u);
  EXPECT_EQ(std::wstring(a.Wide()), L"Gr\u00FC\u00DFe");
  {
    QilString b = a;
    // The copy shares the buffer and raises the count; leaving the block gives the reference back.
    EXPECT_EQ(a.RefCount(), 2u);
  }
  EXPECT_EQ(a.RefCount(), 1u);

  QilString wide(L"\u00B0C", -1);
  EXPECT_STREQ(wide.Narrow(), "\xC2\xB0" "C");
  EXPECT_EQ(QilString("abcdef", 3).NarrowView(), "abc");
  // A null pointer gives an empty string even with a length of 5, so nothing is read through it.
  EXPECT_TRUE(QilString(static_cast<const char*>(nullptr), 5).Empty());
  EXPECT_TRUE(QilString("abc", 0).Empty());
  // A malformed byte becomes the replacement character, never a read past the end.
  EXPECT_EQ(std::wstring(QilString("a\xE2\x82", -1).Wide()), L"a\uFFFD\uFFFD");
}

}  // namespace

}  // namespace qv::measlib
