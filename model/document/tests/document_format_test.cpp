#include "model/document/document_format.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "model/document/document_file.h"
#include "model/document/measurement_records.h"
#include "model/document/tests/document_sample.h"
#include "model/document/tests/document_test_support.h"
#include "model/document/view_records.h"
#include "model/files/binary_file.h"
#include "model/measurement/double_sample.h"
#include "model/measurement/measurement.h"
#include "model/ui/ui_services.h"
#include "testing/allocation_peak.h"
#include "testing/scratch_directory.h"

namespace qv {
namespace {

using namespace qv::testing;

// The sample document laid out by hand from the record tables.
Bytes GoldenSample(const Bytes& data, size_t& data_position) {
  KrxBytes k;
  k.Start().Header();
  k.Number(3).Number(2);
  // Measurement 1: header.
  k.Number(1).Text(1, "Run").Text(2, "first").Text(3, "DRV").Text(4, "COM1").Text(5, "src").U16(6, 0x1234).U8(7, 1);
  k.Number(8).Raw(Hex("00 00 00 00 00 00 F0 3F FD FF"));  // 1.0, -3
  k.U8(9, 9).U32(10, 100).U32(11, 3).U32(12, 12).U8(18, 18).F64(19, {kSetup}).F64(20, {kSaved}).F64(21, {kStart});
  k.Number(22).Number(1).Text(1, "Operator").Text(3, "Ann").End();
  k.Number(23).Number(2).U32(1, 0).F64(2, {kStart}).End().U32(1, 2).End();
  k.End();
  // Signals.
  k.Number(2).Number(2);
  k.Text(1, "time").Text(2, "t2").F64(3, {1, 2, 3, 4}).Text(4, "s").F64(5, {-1, 1}).F64(6, {0, 0, 1, 1});
  k.Text(7, "ms").U32(8, 7).F64(9, {0.5, 0.25}).U8(10, 6).U8(11, 4).U32(12, 4).U8(13, 8).F64(14, {0, 10});
  k.Number(15).Number(1).Text(1, "Gain").F64(2, {2.0}).End();
  k.End();
  k.Text(1, "u").Text(2, "").F64(3, {0, 0, 1, 1}).Text(4, "").F64(5, {0, 0}).F64(6, {0, 0, 1, 1}).Text(7, "");
  k.U32(8, 0).F64(9, {1, 0}).U8(10, 4).U8(11, 2).U32(12, 0).U8(13, 0).End();
  // Data block.
  k.Number(3).Number(18);
  data_position = k.bytes.size();
  k.Raw(data.data() + 2, 18);
  // Markers.
  k.Number(4).Number(2);
  k.Text(1, "A").U32(2, 1).F64(3, {1.5}).U32(4, 3).Text(5, "peak").U32(6, 45).End();
  k.Text(1, "B").U32(2, 0).F64(3, {-1.0}).U32(4, 0).Text(5, "").U32(7, 5).U8(8, 0).End();
  k.End();
  // Measurement 2: header only, one signal, nothing else.
  k.Number(1).Text(1, "Empty").Text(2, "").Text(3, "").Text(4, "").Text(5, "").U16(6, 0).U8(7, 0);
  k.Number(8).Raw(Bytes(10, 0)).U8(9, 0).U32(10, 0).U32(11, 0).U32(12, 0).U8(18, 0);
  k.F64(19, {0}).F64(20, {0}).F64(21, {0}).End();
  k.Number(2).Number(1).Text(1, "").Text(2, "").F64(3, {0, 0, 1, 1}).Text(4, "").F64(5, {0, 0});
  k.F64(6, {0, 0, 1, 1}).Text(7, "").U32(8, 0).F64(9, {1, 0}).U8(10, 4).U8(11, 2).U32(12, 0).U8(13, 0).End();
  k.End();
  // Recording options.
  tOnlineRecordingOptions o;
  o.UseRingBuffer = false;
  o.MaxDuration = 12.5;
  o.MaxSize = 70000;
  o.ForceAsync = true;
  k.RecordingOptions(o);
  // Views.
  k.Number(5).Number(2);
  k.Text(1, "").Number(2).Number(1).Number(1).Number(2);
  for (uint32_t n = 0; n < 2; ++n) {
    k.U32(1, n).U32(2, 1).U32(3, 2 + n).U32(4, 3).Text(5, "sig" + std::to_string(n)).Text(6, "V").U8(7, 1);
    k.Text(8, "slot").Text(9, "mV").U32(10, uint32_t(-2)).F64(11, {2.5}).F64(12, {-1.0}).U8(13, 1);
    k.U32(14, 0xFF00FF).U32(15, 2).U32(16, 25).F64(17, {1.0}).F64(18, {0.0}).U32(19, uint32_t(-1));
    k.U32(20, uint32_t(-1)).Text(21, "key").F64(22, {-5}).F64(23, {5}).F64(24, {-10}).F64(25, {10});
    k.F64(26, {0.001}).F64(27, {4.0}).Text(28, "title").End();
  }
  k.End();  // panel
  std::string state_c;
  for (unsigned i = 0; i < 72; ++i) state_c.push_back(static_cast<char>(i));
  state_c[64] = 3, state_c[65] = 0, state_c[66] = 0, state_c[67] = 0;
  k.Number(4).Text(1, state_c).U32(2, 10).U32(3, 0xFFFFFFFF).U32(4, 0x00FFFF).End();
  k.End();  // view 1
  k.Text(1, "Brakes\\Front").Number(4).End().End();
  // Document properties in key order; the empty value has neither field 2 nor 3.
  k.Number(6).Number(3).Text(1, "Author").Text(3, "me").End().Text(1, "Count").F64(2, {3.0}).End();
  k.Text(1, "Empty").End();
  k.End();
  return k.bytes;
}

class DocumentFormatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data_file_ = scratch_.File("rows.bin");
    for (int i = 0; i < 20; ++i) data_.push_back(static_cast<unsigned char>(0xA0 + i));
    WriteFileBytes(data_file_, data_);
  }

  bool Write(Document& d, const std::string& path) {
    TffObject object;
    return object.Create(path) && WriteDocumentData(d, object, true, 0) && object.Close();
  }

  std::string Path(const std::string& name) const { return scratch_.File(name); }

  ScratchDirectory scratch_;
  std::string data_file_;
  Bytes data_;
};

TEST_F(DocumentFormatTest, WritesTheHandLaidOutBytesReadsThemBackAndWritesThemAgain) {
  Document d;
  FillSample(d, data_file_);
  ASSERT_TRUE(Write(d, Path("a.krx")));
  size_t data_position = 0;
  const Bytes golden = GoldenSample(data_, data_position);
  const Bytes written = ReadFileBytes(Path("a.krx"));
  ASSERT_EQ(written.size(), golden.size());
  for (size_t i = 0; i < golden.size(); ++i) ASSERT_EQ(written[i], golden[i]) << "first difference at " << i;
  EXPECT_EQ(d.GetFirstMeasurement()->Data.SavedOffset, data_position);

  Document r;
  std::string error;
  ASSERT_TRUE(LoadKrxFile(r, Path("a.krx"), &error)) << error;
  EXPECT_EQ(r.RecordingOptions, d.RecordingOptions);
  EXPECT_EQ(r.Views, d.Views);
  tVariantMap text_keyed = d.Properties;
  text_keyed.erase(tVariant::Number(5));
  ASSERT_EQ(r.Properties.size(), text_keyed.size());
  for (auto a = r.Properties.begin(), b = text_keyed.begin(); a != r.Properties.end(); ++a, ++b) {
    EXPECT_EQ(a->first.text, b->first.text);
    EXPECT_EQ(a->second.kind, b->second.kind);
    EXPECT_EQ(VariantToString(a->second), VariantToString(b->second));
  }
  ASSERT_EQ(r.MeasurementsRoot()->ChildCount(), 2u);
  const tMeasurementNode& a = *r.GetFirstMeasurement();
  const tMeasurementNode& e = *d.GetFirstMeasurement();
  ExpectSameStoredFields(a, e, true);
  EXPECT_EQ(VariantToString(FindVariant(a.Properties, tVariant("Operator"))), "Ann");
  ASSERT_EQ(a.TimeStamps.size(), 2u);
  EXPECT_EQ(a.TimeStamps[0].Time, kStart);
  for (size_t i = 0; i < a.Signals.size(); ++i) {
    EXPECT_EQ(a.Signals[i].Properties.size(), e.Signals[i].Properties.size());
    EXPECT_EQ(a.Signals[i].Number, i);
  }
  // The samples stay in the document: only their place is noted.
  EXPECT_EQ(a.Data.DataFileName, Path("a.krx"));
  EXPECT_EQ(a.Data.DataOffset, data_position);
  EXPECT_EQ(a.Data.DataSize, 18u);
  EXPECT_FALSE(a.Data.OwnsDataFile);
  EXPECT_EQ(r.MeasurementsRoot()->Child(0)->Caption(), "M1: Run");
  EXPECT_EQ(r.MeasurementsRoot()->Child(0)->Child(1)->Caption(), "S2: u");
  const auto* b2 = dynamic_cast<tMeasurementNode*>(r.MeasurementsRoot()->Child(1)->Data());
  ASSERT_NE(b2, nullptr);
  EXPECT_EQ(b2->Signals.size(), 1u);
  EXPECT_EQ(b2->Data.DataSize, 0u);
  EXPECT_TRUE(b2->Properties.empty());

  ASSERT_TRUE(Write(r, Path("b.krx")));
  EXPECT_EQ(ReadFileBytes(Path("b.krx")), golden);
}

// Texts longer than the signal record holds in itself, the second scaling away from its default,
// and properties of both kinds on every signal: read back alike and written again byte for byte.
TEST_F(DocumentFormatTest, SignalsWithEveryFieldSetAndLongTextsWriteTheSameBytesAgain) {
  Document d;
  FillSample(d, data_file_);
  tMeasurementNode& m = *d.GetFirstMeasurement();
  const std::string texts[] = {"", "fifteen bytes..", "sixteen bytes...", std::string(300, 'n') + '\xE4'};
  for (uint32_t i = 0; i < m.Signals.size(); ++i) {
    tMeasSignal& s = m.Signals[i];
    s.Name = texts[(i + 1) % 4] + std::to_string(i);
    s.Text2 = texts[(i + 2) % 4];
    s.Unit = texts[(i + 3) % 4];
    s.Unit2 = texts[i % 4];
    for (int k = 0; k < 4; ++k) s.ScalePoints2[k] = 10.0 * (i + 1) + k;
    s.Properties[tVariant(texts[3])] = tVariant(texts[2]);
    s.Properties[tVariant("Gain")] = tVariant::Number(-0.5 * i);
  }
  ASSERT_TRUE(Write(d, Path("every.krx")));
  Document r;
  std::string error;
  ASSERT_TRUE(LoadKrxFile(r, Path("every.krx"), &error)) << error;
  const tMeasurementNode& a = *r.GetFirstMeasurement();
  ExpectSameStoredFields(a, m, true);
  for (uint32_t i = 0; i < a.Signals.size(); ++i) {
    ASSERT_EQ(a.Signals[i].Properties.size(), 2u);
    EXPECT_EQ(FindVariantString(a.Signals[i].Properties, tVariant(texts[3])), texts[2]);
    EXPECT_EQ(FindVariantDouble(a.Signals[i].Properties, tVariant("Gain"), 1.0), -0.5 * i);
    EXPECT_EQ(r.MeasurementsRoot()->Child(0)->Child(i)->Caption(),
              "S" + std::to_string(i + 1) + ": " + m.Signals[i].Name);
  }
  ASSERT_TRUE(Write(r, Path("again.krx")));
  EXPECT_EQ(ReadFileBytes(Path("again.krx")), ReadFileBytes(Path("every.krx")));
}

// A measurement whose signal records fill more than the reader's buffer: records taken in one step
// and records read field by field (property maps, left-out fields, texts held on the heap) alike,
// also where the buffer ends inside a record. Written again, the document is byte for byte the same.
TEST_F(DocumentFormatTest, ManySignalsOfEveryShapeReadBackAsWritten) {
  constexpr uint32_t kSignals = 12000;
  Document d;
  tMeasurementNode& m = *d.GetMeasurement(d.AddMeasurement(kSignals));
  for (uint32_t i = 0; i < kSignals; ++i) {
    tMeasSignal& s = m.Signals[i];
    s.Name = (i % 7 == 0 ? std::string(20 + i % 30, 'x') : "S") + std::to_string(i);
    s.Unit = i % 2 ? "V" : "";
    s.Channel = i;
    s.Flags = 3 * i;
    s.DataType = i % 10;
    s.SampleSize = i % 9 == 0 ? 0 : std::max<uint32_t>(i % 9, SampleTypeWidth(s.DataType));
    s.Kind = i % 4;
    for (int k = 0; k < 4; ++k) s.ScalePoints[k] = i + 0.25 * k;
    s.Factor = 1.0 / (i + 1);
    if (i % 3 != 0) s.Minimum = -double(i), s.Maximum = double(i);  // else no range: field 14 left out
    if (i % 5 == 0) s.Properties[tVariant("Gain")] = tVariant::Number(i);
  }
  ASSERT_TRUE(Write(d, Path("many.krx")));
  const Bytes written = ReadFileBytes(Path("many.krx"));
  ASSERT_GT(written.size(), size_t{tBinaryFile::kDefaultBufferSize});
  Document r;
  std::string error;
  ASSERT_TRUE(LoadKrxFile(r, Path("many.krx"), &error)) << error;
  const tMeasurementNode& a = *r.GetFirstMeasurement();
  ASSERT_EQ(a.Signals.size(), kSignals);
  ASSERT_EQ(r.MeasurementsRoot()->Child(0)->ChildCount(), kSignals);
  EXPECT_EQ(r.MeasurementsRoot()->Child(0)->Child(kSignals - 1)->Caption(), "S12000: S11999");
  EXPECT_EQ(a.Signals[kSignals - 1].Number, kSignals - 1);
  ASSERT_TRUE(Write(r, Path("again.krx")));
  EXPECT_TRUE(ReadFileBytes(Path("again.krx")) == written);
}

// Field ids out of order: a reader that asks for them in order finds the later field, and steps
// over the earlier one that comes after it.
TEST_F(DocumentFormatTest, SignalFieldsOutOfOrderReadAsAskedInOrder) {
  KrxBytes k;
  k.Start().Header().Number(3).Number(1).Number(1).End().Number(2).Number(2);
  k.U32(8, 7).Text(1, "late").End();
  k.Text(1, "ok").U32(8, 9).End();
  k.End().End();
  WriteFileBytes(Path("order.krx"), k.bytes);
  Document d;
  std::string error;
  ASSERT_TRUE(LoadKrxFile(d, Path("order.krx"), &error)) << error;
  const tMeasurementNode& m = *d.GetFirstMeasurement();
  ASSERT_EQ(m.Signals.size(), 2u);
  EXPECT_EQ(m.Signals[0].Name, "");
  EXPECT_EQ(m.Signals[0].Channel, 7u);
  EXPECT_EQ(m.Signals[1].Name, "ok");
  EXPECT_EQ(m.Signals[1].Channel, 9u);
}

// Signal records damaged in ways the one-step reading of a record meets first: a field id given
// twice, an id the schema does not have, a text whose length runs past the end of the whole file,
// an array the file ends inside, and a count that announces more records than the array holds. Each
// is taken as reading the record field by field takes it: the document is refused with the error,
// or opens with what lies whole before the damage and says it is incomplete; no value lands in
// another signal.
TEST_F(DocumentFormatTest, DamagedSignalRecordsOpenWhatTheyHoldOrFail) {
  const auto signals = [](uint32_t count, const std::function<void(KrxBytes&)>& middle) {
    KrxBytes k;
    k.Start().Header().Number(3).Number(1).Number(1).End().Number(2).Number(count);
    k.Text(1, "first").U32(8, 1).End();
    middle(k);
    k.Text(1, "last").U32(8, 3).End();
    return k.End().End().bytes;
  };
  const std::vector<std::pair<std::string, uint32_t>> whole = {{"first", 1}, {"two", 2}, {"last", 3}};
  struct Case {
    const char* what;
    Bytes bytes;
    bool opens;
    bool incomplete;
    std::vector<std::pair<std::string, uint32_t>> read;  // the first signals read, as name and channel
    const char* refusal = "The document holds a field its own format does not define.";
  };
  const Case cases[] = {
      {"id twice", signals(3, [](KrxBytes& k) { k.Text(1, "two").U32(8, 2).U32(8, 9).End(); }), true, false, whole},
      {"unknown id", signals(3, [](KrxBytes& k) { k.Text(1, "two").U32(40, 2).End(); }), false, false, {}},
      {"text past the end", signals(3, [](KrxBytes& k) { k.Number(1).Number(60000).Raw("two", 3); }), false, false,
       {}, "The document is damaged: a count, length or value in it does not fit the rest of the file."},
      {"scale past the end", signals(3, [](KrxBytes& k) { k.Number(3).Raw("12345678", 8); }), true, true, {}},
      {"count too high", signals(4, [](KrxBytes& k) { k.Text(1, "two").U32(8, 2).End(); }), true, true, whole},
  };
  for (const Case& c : cases) {
    WriteFileBytes(Path("damaged.krx"), c.bytes);
    ScriptedUserInterface ui;
    UserInterfaceScope scope(ui);
    Document d;
    std::string error;
    ASSERT_EQ(LoadKrxFile(d, Path("damaged.krx"), &error), c.opens) << c.what << ": " << error;
    if (!c.opens) {
      EXPECT_EQ(error, c.refusal) << c.what;
      EXPECT_TRUE(ui.shown().empty()) << c.what;
      continue;
    }
    ASSERT_EQ(ui.shown().size(), c.incomplete ? 1u : 0u) << c.what;
    if (c.read.empty()) {
      EXPECT_EQ(d.MeasurementsRoot()->ChildCount(), 0u) << c.what << ": the measurement cut inside is dropped";
      continue;
    }
    const tMeasurementNode& m = *d.GetFirstMeasurement();
    ASSERT_GE(m.Signals.size(), c.read.size()) << c.what;
    for (size_t i = 0; i < c.read.size(); ++i) {
      EXPECT_EQ(std::string(m.Signals[i].Name), c.read[i].first) << c.what;
      EXPECT_EQ(m.Signals[i].Channel, c.read[i].second) << c.what;
    }
  }
}

TEST_F(DocumentFormatTest, HeaderCheck) {
  struct Case {
    const char* creator;
    Bytes version;
    bool accepted;
  } cases[] = {
      {"KORAX", {1, 0, 1, 0}, true},  {"korax", {1, 0, 1, 0}, false}, {"KORAXX", {1, 0, 1, 0}, false},
      {"KORA", {1, 0, 1, 0}, false},  {"KORAX", {1, 0, 0, 0}, false}, {"KORAX", {2, 0, 1, 0}, false},
      {"KORAX", {1, 1, 1, 0}, false}, {"KORAX", {0, 0, 7, 0}, true},  {"KORAX", {1, 0, 0, 1}, true},
  };
  for (const Case& c : cases) {
    KrxBytes k;
    k.Start().Header(c.creator, c.version).RecordingOptions({}).End();
    WriteFileBytes(Path("h.krx"), k.bytes);
    Document d;
    EXPECT_EQ(LoadKrxFile(d, Path("h.krx")), c.accepted) << c.creator << " " << int(c.version[0]) << "."
                                                          << int(c.version[1]) << " build " << int(c.version[2]);
  }
}

TEST_F(DocumentFormatTest, RootWithOnlyRecordingOptionsReadsWithoutHeaderChecks) {
  tOnlineRecordingOptions stored;
  stored.BackgroundRefresh = false;
  stored.CurveDrawingRate = 1.25;
  KrxBytes k;
  k.Start().RecordingOptions(stored).End();
  WriteFileBytes(Path("o.krx"), k.bytes);
  Document d;
  ASSERT_TRUE(LoadKrxFile(d, Path("o.krx")));
  EXPECT_EQ(d.RecordingOptions, stored);
  EXPECT_EQ(d.MeasurementsRoot()->ChildCount(), 0u);
  EXPECT_TRUE(d.Views.empty());

  // Absent settings keep their values: here only field 6 is stored.
  KrxBytes partial;
  partial.Start().Number(4).U32(6, 42).End().End();
  WriteFileBytes(Path("p.krx"), partial.bytes);
  Document e;
  e.RecordingOptions.SamplingRate = 7.0;
  ASSERT_TRUE(LoadKrxFile(e, Path("p.krx")));
  EXPECT_EQ(e.RecordingOptions.MaxSize, 42u);
  EXPECT_EQ(e.RecordingOptions.SamplingRate, 7.0);
}

TEST_F(DocumentFormatTest, RecordingOptionsRecordIsSixtyBytes) {
  TffObject object;
  object.BeginCount();
  ASSERT_TRUE(WriteOnlineRecordingOptions(object, tOnlineRecordingOptions{}));
  EXPECT_EQ(object.byteCount, 1u + 60u);
}

// Header fields 13 to 17 are kept in memory but never written again; neither are an empty
// document's devices, measurements written without their sample data, view field 3 or the view
// state fields 8 to 13.
TEST_F(DocumentFormatTest, FieldsReadButNotWrittenAgainAreLeftOut) {
  KrxBytes k;
  k.Start().Header().Number(3).Number(1);
  k.Number(1).Text(1, "m").U8(13, 1).U8(14, 1).Text(15, "h15").Number(16).Raw(Hex("01 00 00 00 00 00 00 00"));
  k.Number(17).Raw(Hex("02 00 00 00 00 00 00 00")).End();
  k.Number(2).Number(1).Text(1, "s").End();
  k.Number(3).Number(4).Raw(Hex("01 02 03 04"));
  k.End();
  k.Number(5).Number(1).Text(1, "v").Number(2).Number(1).End();
  k.Number(3).Number(1).Text(1, "p").F64(2, {1}).End();
  k.Number(4).U32(8, 1).U32(9, 2).U32(10, 3).Text(11, "x").U32(12, 4).U32(13, 5).End();
  k.End();
  k.End();
  WriteFileBytes(Path("r.krx"), k.bytes);
  Document d;
  std::string error;
  ASSERT_TRUE(LoadKrxFile(d, Path("r.krx"), &error)) << error;
  const tMeasurementNode& m = *d.GetFirstMeasurement();
  EXPECT_EQ(m.HeaderByte13, 1u);
  EXPECT_EQ(m.NoDataBlock, 1u);
  EXPECT_EQ(m.HeaderText15, "h15");
  EXPECT_EQ(m.HeaderValue16, 1u);
  EXPECT_EQ(m.HeaderValue17, 2u);
  EXPECT_EQ(m.Data.DataSize, 4u);
  ASSERT_EQ(d.Views.size(), 1u);
  EXPECT_EQ(d.Views[0].Panels.size(), 1u);
  EXPECT_TRUE(d.Views[0].Panels[0].Slots.empty());

  ASSERT_TRUE(Write(d, Path("w.krx")));
  Document again;
  ASSERT_TRUE(LoadKrxFile(again, Path("w.krx")));
  const tMeasurementNode& n = *again.GetFirstMeasurement();
  EXPECT_EQ(n.HeaderByte13, 0u);
  EXPECT_EQ(n.NoDataBlock, 0u);
  EXPECT_EQ(n.HeaderText15, "");
  EXPECT_EQ(n.HeaderValue16, 0u);
  EXPECT_EQ(n.HeaderValue17, 0u);
  EXPECT_EQ(n.Data.DataSize, 0u);  // the block was marked as absent, so it is not copied
  // No device field, and the view reads back with its empty panel and no state.
  EXPECT_EQ(again.DevicesRoot()->ChildCount(), 0u);
  EXPECT_EQ(again.Views, d.Views);
  const Bytes bytes = ReadFileBytes(Path("w.krx"));
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_EQ(text.find("h15"), std::string::npos);
}

// The writer leaves out an empty signal array, an absent data block, a view's empty panel array
// and a panel's empty slot array; all of them read back as empty.
TEST_F(DocumentFormatTest, EmptyArraysLeftOutByTheWriterReadBack) {
  Document d;
  d.AddMeasurement(0);
  tViewItem view;
  view.ViewName = "no panels";
  tViewItem panel_only;
  panel_only.Panels.resize(2);
  d.Views = {view, panel_only};
  ASSERT_TRUE(Write(d, Path("e.krx")));
  Document r;
  std::string error;
  ASSERT_TRUE(LoadKrxFile(r, Path("e.krx"), &error)) << error;
  ASSERT_EQ(r.MeasurementsRoot()->ChildCount(), 1u);
  EXPECT_TRUE(r.GetFirstMeasurement()->Signals.empty());
  EXPECT_EQ(r.GetFirstMeasurement()->Data.DataSize, 0u);
  EXPECT_EQ(r.Views, d.Views);
}

TEST_F(DocumentFormatTest, ValueRangeIsLeftOutOnlyWhenTheMinimumExceedsTheMaximum) {
  Document d;
  tMeasurement* m = d.GetMeasurement(d.AddMeasurement(0));
  m->Signals.SetSize(3);
  m->Signals[0].Minimum = std::numeric_limits<double>::quiet_NaN();  // not above the maximum: written
  m->Signals[0].Maximum = 5.0;
  m->Signals[1].Minimum = 2.0;
  m->Signals[1].Maximum = 2.0;
  m->Signals[2].Minimum = 7.0;  // above the maximum: no range, left out
  m->Signals[2].Maximum = 3.0;
  ASSERT_TRUE(Write(d, Path("range.krx")));
  Document r;
  std::string error;
  ASSERT_TRUE(LoadKrxFile(r, Path("range.krx"), &error)) << error;
  const auto& signals = r.GetFirstMeasurement()->Signals;
  ASSERT_EQ(signals.size(), 3u);
  EXPECT_TRUE(std::isnan(signals[0].Minimum));
  EXPECT_EQ(signals[0].Maximum, 5.0);
  EXPECT_EQ(signals[1].Minimum, 2.0);
  EXPECT_EQ(signals[1].Maximum, 2.0);
  EXPECT_EQ(signals[2].Minimum, 1.0) << "a range left out reads as the default, no range";
  EXPECT_EQ(signals[2].Maximum, 0.0);
}

TEST_F(DocumentFormatTest, PropertyMapEdgeCases) {
  // Two elements with one key: the second wins; fields 2 and 3 together read as the text.
  KrxBytes k;
  k.Start().Number(6).Number(4);
  k.Text(1, "k").F64(2, {1}).End().Text(1, "k").F64(2, {2}).End();
  k.Text(1, "both").F64(2, {3}).Text(3, "text").End();
  k.F64(2, {9}).End();  // no key: adds nothing
  k.End();
  WriteFileBytes(Path("p.krx"), k.bytes);
  Document d;
  d.Properties[tVariant("kept")] = tVariant("yes");
  ASSERT_TRUE(LoadKrxFile(d, Path("p.krx")));
  ASSERT_EQ(d.Properties.size(), 3u);
  EXPECT_EQ(FindVariant(d.Properties, tVariant("k")).number, 2.0);
  EXPECT_EQ(FindVariant(d.Properties, tVariant("both")).kind, tVariant::kText);
  EXPECT_EQ(FindVariant(d.Properties, tVariant("both")).text, "text");
  EXPECT_EQ(FindVariant(d.Properties, tVariant("kept")).text, "yes");

  // A map whose only key is a number writes nothing.
  tVariantMap numbers_only;
  numbers_only[tVariant::Number(1)] = tVariant("x");
  TffObject object;
  object.BeginCount();
  EXPECT_TRUE(WritePropertyMap(object, 6, numbers_only));
  EXPECT_EQ(object.byteCount, 0u);
}

TEST_F(DocumentFormatTest, ViewStateOfAnotherLengthLeavesTheGroupUnset) {
  KrxBytes k;
  k.Start().Number(5).Number(1).Text(1, "v").Number(4).Text(1, std::string(71, '\x01')).U32(5, 3).U32(6, 2);
  k.U32(7, 1).End().End().End();
  WriteFileBytes(Path("v.krx"), k.bytes);
  Document d;
  ASSERT_TRUE(LoadKrxFile(d, Path("v.krx")));
  ASSERT_EQ(d.Views.size(), 1u);
  EXPECT_LT(d.Views[0].ChartStateC.Validity(), 0);
  EXPECT_LT(d.Views[0].ChartStateA.Width, 0);
  EXPECT_EQ(d.Views[0].ChartStateB, (tChartStateGroup{1, 2, 3, 0}));
}

// A file cut anywhere, a length that runs past the end, or a field whose own schema gives it
// another type: each is refused with an error, never read into wrong fields.
// A document cut short opens as if its open records ended there: what it holds whole up to the cut
// stays, the record being read at the cut is dropped, and the user is told once. A file cut before
// its header names the writer and its version is refused; every later cut opens, also one inside
// the header's other fields.
TEST_F(DocumentFormatTest, DocumentsCutShortOpenWhatTheyHoldAndSaySo) {
  Document sample;
  FillSample(sample, data_file_);
  ASSERT_TRUE(Write(sample, Path("good.krx")));
  const Bytes good = ReadFileBytes(Path("good.krx"));
  // The header's creator "KORAX" and its version: field 2 and its four bytes follow the name.
  const auto creator = std::search(good.begin(), good.end(), std::begin("KORAX"), std::end("KORAX") - 1);
  ASSERT_NE(creator, good.end());
  const size_t version_end = static_cast<size_t>(creator - good.begin()) + 5 + 1 + 4;
  size_t opened = 0;
  for (size_t cut = 0; cut <= good.size(); ++cut) {
    WriteFileBytes(Path("cut.krx"), Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)));
    ScriptedUserInterface ui;
    UserInterfaceScope scope(ui);
    Document d;
    std::string error;
    if (!LoadKrxFile(d, Path("cut.krx"), &error)) {
      ASSERT_LT(cut, version_end) << "cut at " << cut << ": " << error;
      ASSERT_FALSE(error.empty()) << "cut at " << cut;
      ASSERT_TRUE(ui.shown().empty());
      continue;
    }
    ++opened;
    if (cut == good.size()) {
      EXPECT_TRUE(ui.shown().empty()) << "a whole document opens without a word";
    } else {
      ASSERT_EQ(ui.shown().size(), 1u) << "cut at " << cut;
      EXPECT_NE(ui.shown()[0].text.find("is incomplete"), std::string::npos);
    }
    EXPECT_FALSE(d.Modified);
    // What was opened is a prefix of the sample: whole measurements and views in their order.
    const TreeNode* read = d.MeasurementsRoot();
    const TreeNode* expected = sample.MeasurementsRoot();
    ASSERT_LE(read->ChildCount(), expected->ChildCount()) << "cut at " << cut;
    for (size_t i = 0; i < read->ChildCount(); ++i) {
      EXPECT_EQ(d.GetMeasurement(read->Child(i))->Name, sample.GetMeasurement(expected->Child(i))->Name)
          << "cut at " << cut;
    }
    ASSERT_LE(d.Views.size(), sample.Views.size());
    for (size_t i = 0; i < d.Views.size(); ++i) EXPECT_EQ(d.Views[i], sample.Views[i]) << "cut at " << cut;
  }
  EXPECT_GT(opened, good.size() / 2) << "most cuts fall after the header";

}

// Wherever the cut falls after a measurement's data block (in its markers or its end mark), the
// measurement stays with all its samples; and no property is opened with a value other than the one
// written (a value cut off leaves no entry).
TEST_F(DocumentFormatTest, ACutKeepsWhatLiesWholeInTheFileAndNothingHalfRead) {
  Document sample;
  FillSample(sample, data_file_);
  ASSERT_TRUE(Write(sample, Path("good.krx")));
  const Bytes good = ReadFileBytes(Path("good.krx"));
  const tMeasurement& run = *sample.GetMeasurement(sample.MeasurementsRoot()->Child(0));
  const size_t data_end = run.Data.SavedOffset + run.Data.DataSize;
  ASSERT_GT(run.Data.SavedOffset, 0u);
  ASSERT_LT(data_end, good.size());
  const auto same_properties = [](const tVariantMap& read, const tVariantMap& written) {
    for (const auto& [key, value] : read) {
      const auto it = written.find(key);
      if (it == written.end() || it->second.kind != value.kind) return false;
      if (value.kind == tVariant::kNumber && value.number != it->second.number) return false;
      if (value.kind == tVariant::kText && value.text != it->second.text) return false;
    }
    return true;
  };
  for (size_t cut = 0; cut < good.size(); ++cut) {
    const Bytes part(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
    WriteFileBytes(Path("cut.krx"), part);
    ScriptedUserInterface ui;
    UserInterfaceScope scope(ui);
    Document d;
    if (!LoadKrxFile(d, Path("cut.krx"))) {
      ASSERT_LT(cut, data_end) << "cut at " << cut;
      continue;
    }
    EXPECT_TRUE(same_properties(d.Properties, sample.Properties)) << "cut at " << cut;
    for (size_t i = 0; i < d.MeasurementsRoot()->ChildCount(); ++i) {
      const tMeasurement& read = *d.GetMeasurement(d.MeasurementsRoot()->Child(i));
      const tMeasurement& written = *sample.GetMeasurement(sample.MeasurementsRoot()->Child(i));
      EXPECT_TRUE(same_properties(read.Properties, written.Properties)) << "cut at " << cut;
      EXPECT_LE(read.Markers.size(), written.Markers.size());
    }
    if (cut < data_end) continue;
    ASSERT_GE(d.MeasurementsRoot()->ChildCount(), 1u) << "cut at " << cut;
    const tMeasurement& kept = *d.GetMeasurement(d.MeasurementsRoot()->Child(0));
    EXPECT_EQ(kept.Name, "Run");
    ASSERT_EQ(kept.Signals.size(), 2u);
    ASSERT_EQ(kept.Data.DataSize, run.Data.DataSize) << "cut at " << cut;
    EXPECT_TRUE(std::equal(part.begin() + static_cast<std::ptrdiff_t>(kept.Data.DataOffset),
                           part.begin() + static_cast<std::ptrdiff_t>(kept.Data.DataOffset + kept.Data.DataSize),
                           good.begin() + static_cast<std::ptrdiff_t>(run.Data.SavedOffset)));
  }
}

TEST_F(DocumentFormatTest, DamagedDocumentsFailWithAnError) {
  // The name of the first measurement claims more bytes than it has: what follows does not line up.
  size_t data_position = 0;
  Bytes long_name = GoldenSample(data_, data_position);
  const size_t name_length = 4 + kDocumentFormatBlockSize + 40 + DocumentCreatedByText().size() + 5;
  ASSERT_EQ(long_name[name_length], 3u);  // "Run"
  long_name[name_length] = 0xFE;
  WriteFileBytes(Path("long.krx"), long_name);
  Document d;
  std::string error;
  EXPECT_FALSE(LoadKrxFile(d, Path("long.krx"), &error));
  EXPECT_FALSE(error.empty());
  // A schema in which the measurement header's DeviceWord is a u32, and a file that follows it;
  // the same measurement with the real schema reads.
  KrxBytes control;
  control.Start().Number(3).Number(1).Number(1).U16(6, 1).End().End().End();
  WriteFileBytes(Path("control.krx"), control.bytes);
  Document c;
  ASSERT_TRUE(LoadKrxFile(c, Path("control.krx"), &error)) << error;
  Bytes block = DocumentFormatBlock();
  const Bytes header_types = Hex("13 17 80 80 80 80 80 32");
  auto at = std::search(block.begin(), block.end(), header_types.begin(), header_types.end());
  ASSERT_NE(at, block.end());
  at[7] = 0x34;
  Bytes body(block.begin() + 3, block.end() - 2);
  KrxBytes k;
  // (Recording settings after the measurements, as every document has: the file does not end in
  // the zero bytes of the value, which would read as a file whose end was never written.)
  k.Raw(kTffMagic, 4).Raw(FormatBlock(body)).Number(3).Number(1).Number(1).U32(6, 1).End().End();
  k.Number(4).U8(1, 1).End().End();
  WriteFileBytes(Path("type.krx"), k.bytes);
  Document t;
  EXPECT_FALSE(LoadKrxFile(t, Path("type.krx"), &error));

  // A device array with no device.
  KrxBytes empty_devices;
  empty_devices.Start().Header().Number(2).Number(0).Number(4).U8(1, 1).End().End();
  WriteFileBytes(Path("nodev.krx"), empty_devices.bytes);
  Document n;
  EXPECT_FALSE(LoadKrxFile(n, Path("nodev.krx"), &error));
}

// An empty record is one byte in the file but a whole signal, marker, view or slot in memory: a
// file made of a great many of them is refused before the reader builds more than a bounded
// multiple of the bytes it has read, while a modest number of them reads.
TEST_F(DocumentFormatTest, ArraysOfEmptyRecordsCannotBuildFarMoreThanTheyTakeInTheFile) {
  enum Array { kSignals, kMarkers, kViews, kPanels, kSlots, kTimeStamps };
  auto document = [](Array array, uint32_t n) {
    KrxBytes k;
    k.Start();
    switch (array) {
      case kSignals: k.Number(3).Number(1).Number(1).End().Number(2).Number(n); break;
      case kMarkers: k.Number(3).Number(1).Number(1).End().Number(4).Number(n); break;
      case kViews: k.Number(5).Number(n); break;
      case kPanels: k.Number(5).Number(1).Number(2).Number(n); break;
      case kSlots: k.Number(5).Number(1).Number(2).Number(1).Number(1).Number(n); break;
      case kTimeStamps: k.Number(3).Number(1).Number(1).Number(23).Number(n); break;
    }
    k.bytes.resize(k.bytes.size() + n, 0);  // n empty records
    // The end marks of the records still open, the root's last.
    const int closing = array == kViews ? 1 : array == kSlots || array == kTimeStamps ? 3 : 2;
    for (int i = 0; i < closing; ++i) k.End();
    return k.bytes;
  };
  auto count = [](const Document& d, Array array) -> size_t {
    switch (array) {
      case kSignals: return d.GetFirstMeasurement()->Signals.size();
      case kMarkers: return d.GetFirstMeasurement()->Markers.size();
      case kViews: return d.Views.size();
      case kPanels: return d.Views[0].Panels.size();
      case kSlots: return d.Views[0].Panels[0].Slots.size();
      case kTimeStamps: return d.GetFirstMeasurement()->TimeStamps.size();
    }
    return 0;
  };
  const char* const kMemoryRefusal =
      "The document cannot be opened: its records would take more memory than the program allows for a file of "
      "its size";
  for (Array array : {kSignals, kMarkers, kViews, kPanels, kSlots, kTimeStamps}) {
    WriteFileBytes(Path("few.krx"), document(array, 1000));
    Document few;
    std::string error;
    ASSERT_TRUE(LoadKrxFile(few, Path("few.krx"), &error)) << array << ": " << error;
    EXPECT_EQ(count(few, array), 1000u) << array;

    // The records are all there: the refusal names the memory allowance, not damage. What the
    // reader takes on the way stays within 16 MiB and twice the file.
    const Bytes many = document(array, 1u << 20);
    ASSERT_LT(many.size(), size_t{1100000});
    WriteFileBytes(Path("many.krx"), many);
    uint64_t peak = 0;
    {
      Document d;
      AllocationPeak allocation;
      EXPECT_FALSE(LoadKrxFile(d, Path("many.krx"), &error)) << array;
      peak = allocation.Bytes();
    }
    EXPECT_EQ(error.rfind(kMemoryRefusal, 0), 0u) << array << ": " << error;
    if (AllocationPeak::Available()) {
      EXPECT_LT(peak, (uint64_t{16} << 20) + 2 * many.size()) << array;
    }
  }

  // Sample data are stepped over, not read: a large block in front of the empty records allows
  // them nothing more. The block is a hole in the file, so it costs no disk space.
  const uint32_t block = 1u << 30;
  KrxBytes head;
  head.Start().Number(3).Number(1).Number(1).End().Number(3).Number(block);
  KrxBytes tail;
  tail.Number(4).Number(1u << 20);
  tail.bytes.resize(tail.bytes.size() + (1u << 20), 0);
  tail.End().End();
  WriteFileBytes(Path("block.krx"), head.bytes);
  const int fd = ::open(Path("block.krx").c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  const off_t tail_at = off_t(head.bytes.size()) + off_t(block);
  ASSERT_EQ(::pwrite(fd, tail.bytes.data(), tail.bytes.size(), tail_at), ssize_t(tail.bytes.size()));
  ::close(fd);
  Document d;
  std::string error;
  EXPECT_FALSE(LoadKrxFile(d, Path("block.krx"), &error));
  EXPECT_EQ(error.rfind(kMemoryRefusal, 0), 0u) << error;
}

// Random damage to a full document: every result is either a document or a refusal with a reason.
TEST_F(DocumentFormatTest, MutatedDocumentsNeverCrashTheReader) {
  Document sample;
  FillSample(sample, data_file_);
  ASSERT_TRUE(Write(sample, Path("good.krx")));
  const Bytes good = ReadFileBytes(Path("good.krx"));
  std::mt19937 random(20261214);
  for (int round = 0; round < 1000; ++round) {
    WriteFileBytes(Path("m.krx"), fuzz::Mutate(good, random));
    Document d;
    std::string error;
    if (!LoadKrxFile(d, Path("m.krx"), &error)) {
      ASSERT_FALSE(error.empty());
    }
  }
}

}  // namespace
}  // namespace qv
