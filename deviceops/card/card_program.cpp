/*
 * Compiles the calculation, CAN, table and trigger lines of the parameter file into the step
 * program inside the recording parameters block. Generator collects three buffers, the program
 * bytes, the lookup tables and the start values, and Close lays them one behind the other in the
 * program area and records their lengths. Run fixes the order: Tables must precede TableSignals,
 * which needs the table offsets, and ConstantSlots must precede Calculations, which fills the
 * slots. Skip distances are byte counts, so changing the size of an emitted step means adjusting
 * the counts around it. The first output frame of a CAN bus also changes the format word at the
 * start of the block.
 */
#include "deviceops/card/card_program.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "deviceops/card/card_parameters.h"
#include "platform/byte_order.h"

namespace qv {
namespace {

namespace I = CardImage;
namespace Op = CardOp;

// The table area opens with this many zero bytes, so the first table has offset 10 and offset 0
// never names a table.
constexpr uint32_t kTableAreaStart = 10;
constexpr uint32_t kGap = 20;
constexpr uint32_t kFirstVirtualChannel = 0x8000;
// A demultiplexer definition counts its bytes, two per value, in one byte.
constexpr size_t kMostDemuxValues = 127;

// One parsed "Calc%d" line.
struct TCalcItem {
  // The channel that receives the result for most types. Types 12, 20, 21 and 22 write to a source
  // channel instead.
  uint16_t y = 0;
  int64_t type = 0;
  uint16_t s1 = 0, s2 = 0, s3 = 0;
  uint16_t x1 = 0;  // the companion value of S1
  double c1 = 0, c2 = 0, c3 = 0;
};

// Good for one Run, since the buffers only grow. It keeps a reference to the context and a bare
// pointer to the block, so both must outlive it.
class Generator {
 public:
  Generator(const CardProgramContext& context, uint8_t* recording)
      : context_(context), ini_(*context.parameters), recording_(recording) {}

  bool Run(bool& triggers);
  // What was too large when Run failed.
  const std::string& error() const { return error_; }

 private:
  // Appending steps.
  void Byte(uint32_t v) { program_.push_back(static_cast<uint8_t>(v)); }
  // Low byte first; bits above the sixteenth are dropped.
  void Word(uint32_t v) {
    Byte(v & 0xFF);
    Byte((v >> 8) & 0xFF);
  }
  void Long(uint32_t v) {
    Word(v & 0xFFFF);
    Word(v >> 16);
  }
  // Push, Load and Store each take three bytes. The literal skip distances in Calculation and the
  // length sums in CanInputs count on that.
  void Push(uint16_t v) { Byte(Op::kPush), Word(v); }
  void Load(uint32_t channel) { Byte(Op::kLoad), Word(channel); }
  void Store(uint32_t channel) { Byte(Op::kStore), Word(channel); }
  void Toggle() { Byte(Op::kFunction), Byte(0x00); }
  // The third byte gives the number of argument bytes that follow, here one. Steps with longer
  // arguments are written out where they are used.
  void Device(uint8_t function, uint8_t argument) { Byte(Op::kDeviceFunction), Byte(function), Byte(1), Byte(argument); }
  // A placeholder word patched once the bytes it counts are known.
  size_t Placeholder() {
    // The position is returned as an index, not a pointer, because later appends may move the
    // vector's storage.
    Word(0);
    return program_.size() - 2;
  }
  void Patch(size_t at, uint32_t value) { StoreLE16(program_.data() + at, static_cast<uint16_t>(value)); }
  void SectionStart() {
    // The table selection is emitted once, before the first CAN frame of either bus and direction.
    if (can_started_) return;
    can_started_ = true;
    Byte(Op::kSelectTable), Word(0);
  }
  // Reading (or writing) the field at start bit p with n bits: whole bytes and words directly.
  void Field(uint32_t p, uint32_t n, bool store) {
    // Both branches emit four bytes, so callers can add a fixed length. Positions are shifted by
    // one byte: start bit 16 with 8 bits gives the byte argument (16 + 8) / 8 = 3, while the bit
    // steps get p + 8 = 24.
    if (p % 8 == 0 && (n == 8 || n == 16))
      Device(store ? (n == 8 ? 0x0E : 0x0F) : (n == 8 ? 0x0C : 0x0D), static_cast<uint8_t>((p + 8) / 8));
    else
      Byte(store ? Op::kInsertBits : Op::kExtractBits), Byte(0x12), Byte(p + 8), Byte(n);
  }
  // The four points and the two-point map, when the line y = k*x + d cuts the raw range.
  bool Scale(double k, double d) {
    double x1, y1, x2, y2;
    // On false nothing has been emitted and a value loaded before stays as it was. For k = 2 and d
    // = 0 the line reaches 65535 at x = 32767.5, so the pushed points are (0, 0) and (32768,
    // 65535).
    if (!ClipLinearRange(k, d, 0, 65535, 0, 65535, x1, y1, x2, y2)) return false;
    Push(ClampU16(x1)), Push(ClampU16(y1)), Push(ClampU16(x2)), Push(ClampU16(y2));
    Byte(Op::kMap);
    return true;
  }

  void Conditioning();
  void DigitalReads();
  void CanInputs(int bus);
  void CanOutputs(int bus);
  void Tables();
  void TableSignals();
  bool Demultiplexers();
  void MultiplexedInputs();
  bool ConstantSlots();
  void Calculations();
  void Calculation(const TCalcItem& c);
  void Triggers();
  bool Close();

  // A frame number outside 0 to 15 reads as length 0 instead of indexing past the array.
  uint32_t FrameLength(int bus, int64_t frame) const {
    return frame >= 0 && frame < 16 ? context_.buses[bus].frame_length[frame] : 0;
  }
  std::string Text(const char* key, const char* section = kParameters) { return ini_.GetString(section, key, ""); }
  int64_t Count(const char* key, const char* section = kParameters) {
    return TruncateNumber(ini_.GetNumber(section, key, 0));
  }

  const CardProgramContext& context_;
  IniFile& ini_;
  uint8_t* recording_;
  std::vector<uint8_t> program_;
  std::vector<uint8_t> tables_ = std::vector<uint8_t>(kTableAreaStart, 0);
  // Indexed by table number; each entry is a byte offset into tables_, counted from its zero
  // header.
  std::vector<uint32_t> table_offsets_;
  // Start values of the virtual channels: slot 0 belongs to channel 0x8000, slot 1 to 0x8001 and
  // so on.
  std::vector<uint16_t> constants_;
  bool can_started_ = false;
  bool triggers_ = false;
  std::string error_;
};

void Generator::Conditioning() {
  // One step per set bit: processed = 0x0005 conditions inputs 0 and 2.
  for (uint32_t i = 0; i < 16; ++i)
    if ((context_.processed >> i) & 1) Device(0x0B, static_cast<uint8_t>(i));
}

void Generator::DigitalReads() {
  for (const CardProgramContext::DigitalRead& read : context_.digital_reads) {
    Device(0x11, static_cast<uint8_t>(read.input));
    Store(read.channel);
  }
}

// Each received frame becomes a block that is skipped whole when the frame did not come; a
// multiplexed signal's steps are skipped when its multiplexer value does not match. A signal whose
// byte order differs from the logger's current one is framed by toggle steps: a multiplexed signal
// toggles back behind itself, inside its skipped range, so the order is the same whether or not the
// value matched.
void Generator::CanInputs(int bus) {
  if (!context_.buses[bus].configured) return;
  const int64_t count = Count(Key("Can%dInChanCount", bus).c_str());
  // -1 means that no frame block is open. A block spans consecutive lines with the same frame
  // number, so lines of one frame that are not adjacent open separate blocks.
  int64_t current = -1;
  size_t frame_word = 0;
  // Bytes emitted since the open block's placeholder. It is kept by hand, so every step added
  // inside a block must be added here too.
  uint32_t length = 0;
  bool motorola = false;
  auto toggle = [&] {
    Toggle();
    length += 2;
    motorola = !motorola;
  };
  for (int64_t c = 0; c < count; ++c) {
    const ParameterFields f(Text(Key("Can%dInChan%d", bus, static_cast<int>(c)).c_str()));
    const auto channel = static_cast<uint32_t>(f.Int(0));
    const int64_t frame = f.Int(1), format = f.Int(2), mpx_format = f.Int(5);
    auto start = static_cast<uint32_t>(f.Int(3)), mpx_start = static_cast<uint32_t>(f.Int(6));
    const auto bits = static_cast<uint32_t>(f.Int(4)), mpx_bits = static_cast<uint32_t>(f.Int(7));
    if (frame != current) {
      if (current >= 0) Patch(frame_word, length);
      SectionStart();
      length = 0;
      current = frame;
      const uint32_t parameter = frame >= 0 && frame < 16 ? context_.buses[bus].frame_parameter[frame] : 0;
      // Three argument bytes follow: bus and frame packed into one, then the parameter word. Bus
      // 1, frame 2 gives 1 * 16 + 2 = 18.
      Byte(Op::kDeviceFunction), Byte(0x10), Byte(0x03), Byte(bus * 16 + frame), Word(parameter);
      Byte(Op::kSkipWhenFalse);
      frame_word = Placeholder();
      // Order tracking restarts with each block, so the first signal with format bit 0 set emits
      // its own toggle.
      motorola = false;
    }
    const uint32_t a = FrameLength(bus, frame);
    size_t skip_word = 0;
    const bool multiplexed = mpx_bits != 0;
    if (multiplexed) {
      // This toggle lies ahead of the skip, so it takes effect whether or not the multiplexer
      // value matches and is not undone behind the signal.
      if (((mpx_format & 1) != 0) != motorola) toggle();
      if (motorola) mpx_start = CanBitPosition(a, mpx_start);
      Field(mpx_start, mpx_bits, false);
      Push(static_cast<uint16_t>(f.Int(8)));
      Byte(Op::kEqual);
      Byte(Op::kSkipWhenFalse);
      skip_word = Placeholder();
      // Field 4, Push 3, the comparison 1, and the skip with its word 3 make 11 bytes.
      length += 11;
    }
    // Taken directly behind the placeholder, since the skip distance counts from there.
    const size_t signal_begin = program_.size();
    const bool toggled = ((format & 1) != 0) != motorola;
    if (toggled) toggle();
    if (motorola) start = CanBitPosition(a, start);
    if ((format & 2) == 0) {
      Field(start, bits, false);
      Store(channel);
      length += 7;
    } else {
      // Formats with bit 1 set are stored with an offset of 0x8000, so a raw 0 arrives in the
      // channel as 32768. The extra Push and Add raise the length from 7 to 11.
      Byte(Op::kExtractBits), Byte(0x92), Byte(start + 8), Byte(bits);
      Push(0x8000);
      Byte(Op::kAdd);
      Store(channel);
      length += 11;
    }
    if (multiplexed) {
      // The toggle back must come before the patch so that the skip covers it: a plain toggled
      // signal skips 2 + 7 + 2 = 11 bytes.
      if (toggled) toggle();
      Patch(skip_word, static_cast<uint32_t>(program_.size() - signal_begin));
    }
  }
  // The loop closes a block only when another frame begins, so the last one is closed here.
  if (current >= 0) Patch(frame_word, length);
}

void Generator::CanOutputs(int bus) {
  if (!context_.buses[bus].configured) return;
  const int64_t count = Count(Key("Can%dOutChanCount", bus).c_str());
  int64_t current = -1;
  bool motorola = false;
  // Ends the frame in current, so it must run before current changes. It first toggles a reversed
  // byte order back, which lets the next frame start from the same state.
  auto send = [&] {
    if (motorola) Toggle();
    Device(0x02, static_cast<uint8_t>(bus * 16 + current));
    motorola = false;
  };
  for (int64_t j = 0; j < count; ++j) {
    const ParameterFields f(Text(Key("Can%dOutChan%d", bus, static_cast<int>(j)).c_str()));
    const int64_t frame = f.Int(5), format = f.Int(6);
    auto start = static_cast<uint32_t>(f.Int(7));
    const auto bits = static_cast<uint32_t>(f.Int(8));
    if (frame != current) {
      SectionStart();
      // The first output frame of a bus marks the block as having CAN output; each later change of
      // frame first sends the one before.
      if (current < 0)
        StoreLE16(recording_, I::kBlockFormatWithCanOutput);
      else
        send();
      Device(0x12, static_cast<uint8_t>(FrameLength(bus, frame)));
      current = frame;
    }
    // Every line whose byte order differs gets its toggle, the first of the bus too.
    if (((format & 1) != 0) != motorola) {
      motorola = !motorola;
      Toggle();
    }
    if (motorola) start = CanBitPosition(FrameLength(bus, frame), start);
    Load(static_cast<uint32_t>(f.Int(0)));
    // Missing points default to (0, 0) and (1, 1), the identity line, which needs no map. Equal x
    // values also fall back to identity, which avoids a division by zero.
    const double x1 = f.Real(1, 0), y1 = f.Real(2, 0), x2 = f.Real(3, 1), y2 = f.Real(4, 1);
    double k = 1.0, d = 0.0;
    if (x1 != x2) k = (y2 - y1) / (x2 - x1), d = y1 - k * x1;
    if (!(std::fabs(k - 1.0) <= 1e-6 && std::fabs(d) <= 1e-6)) Scale(k, d);
    if ((format & 2) == 0) {
      Field(start, bits, true);
    } else {
      // Adds 0x8000 once more, which cancels the offset of the input side modulo 65536: 32768 +
      // 32768 = 65536, that is 0.
      Push(0x8000);
      Byte(Op::kAdd);
      Byte(Op::kInsertBits), Byte(0x92), Byte(start + 8), Byte(bits);
    }
  }
  if (current >= 0) send();
}

void Generator::Tables() {
  const int64_t count = Count("TableCount");
  for (int64_t k = 0; k < count; ++k) {
    const std::vector<std::string> items = SplitParameterList(Text(Key("Table%d", static_cast<int>(k)).c_str()));
    // Each table is a pair count followed by its pairs, and an odd last item is dropped: five
    // items give n = 2 and four words. That table takes 10 bytes, so if it is the first at offset
    // 10, the next starts at 20. A missing line still gets an empty table, which keeps numbers and
    // offsets aligned.
    const size_t n = items.size() / 2;
    table_offsets_.push_back(static_cast<uint32_t>(tables_.size()));
    auto word = [&](uint32_t v) {
      tables_.push_back(static_cast<uint8_t>(v & 0xFF));
      tables_.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    };
    word(static_cast<uint32_t>(n));
    for (size_t i = 0; i < 2 * n; ++i) word(StrToUInt32C(items[i].c_str(), nullptr, 0) & 0xFFFF);
  }
}

void Generator::TableSignals() {
  const int64_t count = Count("TableSignalCount");
  for (int64_t j = 0; j < count; ++j) {
    const ParameterFields f(Text(Key("TableSignal%d", static_cast<int>(j)).c_str()));
    auto source = static_cast<uint32_t>(f.Int(1));
    // A conditioned input is read from the channel 0x20 higher: with bit 3 of processed set,
    // source 0x23 becomes 0x43.
    if (source >= 0x20 && source <= 0x2F && ((context_.processed >> (source - 0x20)) & 1)) source += 0x20;
    // As an unsigned value, a negative table number turns huge and fails the range test below.
    const auto table = static_cast<uint64_t>(f.Int(2));
    double c = f.Real(3);
    if (c == 0) c = 1;
    double x1, y1, x2, y2;
    // The line is tested before anything is emitted, so a signal whose line cannot be mapped
    // leaves no half-built steps.
    if (table >= table_offsets_.size() || !ClipLinearRange(c, f.Real(4), 0, 65535, 0, 65535, x1, y1, x2, y2)) continue;
    Byte(Op::kSelectTable), Word(table_offsets_[table]);
    Load(source);
    Scale(c, f.Real(4));
    Byte(Op::kFunction), Byte(0x08);
    Store(static_cast<uint32_t>(f.Int(0)));
  }
}

bool Generator::Demultiplexers() {
  // A missing line gives no definition.
  for (const auto& [i, line] : IndexedValues(ini_, kExParameters, "Demux", Count("DemuxCount", kExParameters))) {
    const std::vector<std::string> items = SplitParameterList(line);
    if (items.size() <= 3) continue;
    // The byte count of the definition has one byte.
    if (items.size() > kMostDemuxValues) {
      error_ = "the demultiplexer definition Demux" + std::to_string(i) + " has " + std::to_string(items.size()) +
               " values; the logger takes at most " + std::to_string(kMostDemuxValues) + ".";
      return false;
    }
    // 127 values give 254, the largest even count that one byte holds; 128 would wrap to 0.
    Byte(Op::kDeviceFunction), Byte(0x0A), Byte(2 * items.size());
    for (const std::string& item : items) Word(StrToUInt32C(item.c_str(), nullptr, 0) & 0xFFFF);
  }
  return true;
}

void Generator::MultiplexedInputs() {
  for (uint32_t i = 0; i < 16; ++i) {
    if (!((context_.multiplexed >> i) & 1)) continue;
    // 0x26 is 38 bytes: three leading words and the sixteen multiplexer values, 19 words in all.
    Byte(Op::kDeviceFunction), Byte(0x0A), Byte(0x26);
    Word(0x20 + i), Word(0x000F), Word(0x20 + i);
    for (uint32_t value : context_.multiplexer_values[i]) Word(value);
  }
}

bool Generator::ConstantSlots() {
  const int64_t count = TruncateNumber(ini_.GetNumber("input", "InCount", 0));
  // One below the first virtual channel, so a file without virtual channels needs no slots. A
  // highest channel of 0x8004 gives 5.
  int32_t highest = 0x7FFF;
  for (int64_t i = 0; i < count; ++i) {
    const std::string line = ini_.GetString("input", Key("In%d", static_cast<int>(i)).c_str(), "");
    highest = std::max(highest, static_cast<int32_t>(StrToUInt32C(line.c_str(), nullptr, 0)));
  }
  const uint32_t values = static_cast<uint32_t>(highest) - 0x7FFF;
  // Tested before the allocation, so a wild channel number cannot ask for a huge vector. The bound
  // is 1024 two-byte values; Close still checks the total with program and tables.
  if (values > I::kProgramAreaLength / 2) {
    error_ = "the virtual channels up to " + std::to_string(highest) + " need " + std::to_string(values) +
             " start values, more than the logger's program area of " + std::to_string(I::kProgramAreaLength) +
             " bytes holds.";
    return false;
  }
  constants_.assign(values, 0);
  return true;
}

void Generator::Calculations() {
  std::vector<TCalcItem> items;
  const int64_t count = Count("CalcCount");
  for (int64_t i = 0; i < count; ++i) {
    const ParameterFields f(Text(Key("Calc%d", static_cast<int>(i)).c_str()));
    TCalcItem c;
    c.y = static_cast<uint16_t>(f.Int(0));
    c.type = f.Int(2);
    c.s1 = static_cast<uint16_t>(f.Int(4));
    c.x1 = static_cast<uint16_t>(f.Int(5));
    c.s2 = static_cast<uint16_t>(f.Int(6));
    c.s3 = static_cast<uint16_t>(f.Int(8));
    c.c1 = f.Real(10), c.c2 = f.Real(11), c.c3 = f.Real(12);
    items.push_back(c);
  }
  // Steps are emitted in line order, so a calculation can use what an earlier one stored in the
  // same pass.
  for (const TCalcItem& c : items) Calculation(c);
}

void Generator::Calculation(const TCalcItem& c) {
  auto binary = [&](uint8_t op) {
    Load(c.s1), Load(c.s2), Byte(op);
  };
  auto arithmetic = [&](uint8_t function, bool second_constant) {
    Load(c.s1), Load(c.s2), Push(ClampU16(c.c1));
    if (second_constant) Push(ClampU16(c.c2));
    Byte(Op::kFunction), Byte(function), Store(c.y);
  };
  switch (c.type) {
    case 2: {
      // Type 2 emits no step and only sets a start value: y = 0x8002 fills slot 2. A channel below
      // 0x8000 wraps to a large index and is ignored.
      const uint32_t index = uint32_t(c.y) - kFirstVirtualChannel;
      if (index < constants_.size()) constants_[index] = ClampU16(c.c1);
      return;
    }
    case 3: {
      const double c1 = c.c1 == 0 ? 1.0 : c.c1;
      Load(c.s1);
      Scale(c1, c.c2);
      Store(c.y);
      return;
    }
    case 4: return arithmetic(0x03, false);
    case 5: return arithmetic(0x04, true);
    case 6: return arithmetic(0x05, false);
    case 7: return arithmetic(0x06, false);
    case 8: binary(Op::kEqual), Byte(Op::kToNumber), Store(c.y); return;
    case 9: binary(Op::kLess), Byte(Op::kToNumber), Store(c.y); return;
    case 10: binary(Op::kLessOrEqual), Byte(Op::kToNumber), Store(c.y); return;
    // Selects S3 when S1 is zero, else S2. The first skip passes Load and Skip (3 + 3 = 6 bytes),
    // the second passes the Load of S2 (3), and both paths meet at the Store.
    case 11:
      Load(c.s1), Byte(Op::kIsZero), Byte(Op::kSkipWhenFalse), Word(6);
      Load(c.s3), Byte(Op::kSkip), Word(3);
      Load(c.s2), Store(c.y);
      return;
    // Copies S3 to S2 while S1 differs from the constant; otherwise the 6 bytes of Load and Store
    // are skipped.
    case 12:
      Load(c.s1), Push(ClampU16(c.c1)), Byte(Op::kNotEqual), Byte(Op::kSkipWhenFalse), Word(6);
      Load(c.s3), Store(c.s2);
      return;
    case 13: binary(Op::kAnd), Store(c.y); return;
    case 14: binary(Op::kOr), Store(c.y); return;
    case 15: binary(Op::kXor), Store(c.y); return;
    case 16: Load(c.s1), Byte(Op::kSwapBytes), Store(c.y); return;
    case 17: Load(c.s1), Byte(Op::kMirrorBits), Byte(Op::kSwapBytes), Byte(Op::kMirrorBits), Store(c.y); return;
    // A delay by one pass: Y takes the value kept in X1 before X1 is overwritten with S1. Swapping
    // the two halves would remove the delay.
    case 18: Load(c.x1), Store(c.y), Load(c.s1), Store(c.x1); return;
    // Emits nothing, so Y does not get the 0xFFFE of the default case.
    case 19: return;
    case 20:
    case 21:
      Byte(Op::kLoad32), Word(c.s1), Load(c.s2), Push(0);
      Byte(c.type == 20 ? Op::kIncrement : Op::kDecrement), Byte(Op::kCounterStore);
      Byte(Op::kStore32), Word(c.s1);
      return;
    case 22: {
      // The negated comparison also sends NaN to 0, and the upper test keeps the cast in range;
      // 2.5 becomes 3.
      const uint32_t value = !(c.c2 > 0) ? 0 : c.c2 >= 4294967295.0 ? 0xFFFFFFFF : static_cast<uint32_t>(c.c2 + 0.5);
      // The 8 skipped bytes are Push32 with its four-byte value (5) and Store32 with its channel
      // (3).
      Load(c.s1), Push(ClampU16(c.c1)), Byte(Op::kNotEqual), Byte(Op::kSkipWhenFalse), Word(8);
      Byte(Op::kPush32), Long(value), Byte(Op::kStore32), Word(c.s2);
      return;
    }
    case 23: Byte(Op::kLoad32), Word(c.s1), Load(c.s2), Byte(Op::kFunction), Byte(0x07), Store(c.y); return;
    default:
      // External functions, curve lookups and quadrature positions have no step on this logger.
      if (c.y != 0) Push(0xFFFE), Store(c.y);
      return;
  }
}

void Generator::Triggers() {
  // Eight at most, because start and stop conditions have one byte of bits each.
  const int64_t count = std::min<int64_t>(Count("TriggerCount"), 8);
  for (int64_t t = 0; t < count; ++t) {
    const ParameterFields f(Text(Key("Trigger%d", static_cast<int>(t)).c_str()));
    const int64_t condition = f.Int(0);
    // A line skipped here still uses up its number, so later triggers keep the bit of their own
    // index.
    if (condition < 1 || condition > 4) continue;
    Load(static_cast<uint32_t>(f.Int(1)) & 0xFFFF);
    Push(static_cast<uint16_t>(f.Int(2)));
    Byte(condition % 2 == 1 ? Op::kGreaterOrEqual : Op::kLessOrEqual);
    // Start conditions (1, 2) set the high byte's bit, stop conditions the low byte's.
    const uint32_t bit = condition <= 2 ? 1u << (t + 8) : 1u << t;
    // Trigger 2 gives 0x0400 as a start condition and 0x0004 as a stop condition.
    Byte(Op::kDeviceFunction), Byte(0x09), Byte(0x02), Word(bit);
    triggers_ = true;
  }
}

bool Generator::Close() {
  Byte(Op::kEnd);
  // A second end step pads the program to an even length, so the tables start on a word boundary.
  if (program_.size() % 2 != 0) Byte(Op::kEnd);
  const size_t total = program_.size() + tables_.size() + kGap + 2 * constants_.size();
  if (total > I::kProgramAreaLength) {
    error_ = "the logger program with its tables and start values takes " + std::to_string(total) +
             " bytes; the logger's program area holds " + std::to_string(I::kProgramAreaLength) + ".";
    return false;
  }
  uint8_t* area = recording_ + I::kProgramAreaOffset;
  // Clearing first leaves the gap and the unused tail zero. With a program of 102 bytes, tables of
  // 10 and the gap of 20, the start values begin at byte 132 of the area.
  std::memset(area, 0, I::kProgramAreaLength);
  std::memcpy(area, program_.data(), program_.size());
  std::memcpy(area + program_.size(), tables_.data(), tables_.size());
  uint8_t* constants = area + program_.size() + tables_.size() + kGap;
  for (size_t i = 0; i < constants_.size(); ++i) StoreLE16(constants + 2 * i, constants_[i]);
  StoreLE16(recording_ + I::kProgramLengthOffset, static_cast<uint16_t>(program_.size()));
  StoreLE16(recording_ + I::kTableLengthOffset, static_cast<uint16_t>(tables_.size()));
  StoreLE16(recording_ + I::kGapLengthOffset, kGap);
  StoreLE16(recording_ + I::kConstantLengthOffset, static_cast<uint16_t>(2 * constants_.size()));
  return true;
}

bool Generator::Run(bool& triggers) {
  Conditioning();
  DigitalReads();
  CanInputs(0);
  CanInputs(1);
  CanOutputs(0);
  CanOutputs(1);
  Tables();
  TableSignals();
  if (!Demultiplexers()) return false;
  MultiplexedInputs();
  if (!ConstantSlots()) return false;
  Calculations();
  Triggers();
  if (!Close()) return false;
  // Set only on success; after a failure the caller's flag is unchanged.
  triggers = triggers_;
  return true;
}

}  // namespace

// Equals p + 8 * (8 - a), which moves the field up by the bytes the frame lacks to eight: a = 4, p
// = 10 gives 42, and a = 8 leaves p as it is. The unsigned wrap for a = 0 still gives p + 64.
uint32_t CanBitPosition(uint32_t a, uint32_t p) { return (p % 8) + 8 * (7 - ((a - 1) - p / 8)); }

// The block must have its full 3020 bytes, since the program area is cleared to its end. On
// failure that area is untouched, though the format word may already have changed.
bool WriteCardProgram(const CardProgramContext& context, uint8_t* recording_block, bool& triggers,
                      std::string* error) {
  // Must come before the Generator, whose constructor dereferences the pointer. This failure
  // leaves error as it was.
  if (!context.parameters) return false;
  Generator generator(context, recording_block);
  if (generator.Run(triggers)) return true;
  if (error) *error = generator.error();
  return false;
}

}  // namespace qv
