// Test support: compiled-script assembler and disassembler.
#include "testing/script_assembler.h"

#include <array>
#include <cctype>
#include <map>
#include <sstream>

#include "platform/byte_order.h"
#include "platform/c_numbers.h"

namespace qv::testing {
namespace {

// Turns listing text or builder calls into the bytes of a compiled script, and lists such bytes
// again. The builder keeps constants, labels and instructions in symbolic form, and Build alone
// fixes stack positions and jump offsets, since both depend on everything added before it. A
// listing is tokenized whole, then its declarations are entered, then its instructions are
// emitted, so an operand may name something further down. The disassembler walks the fields in the
// order Build writes them and stops at the first one it cannot read, so a change of layout has to
// be made on both sides.
constexpr uint32_t kFirstConstant = 2;  // after the reserved value and the discard slot

// Indexed by opcode: the first list starts at 0, the second at 128, so "jmp" is 8 and "incapush"
// 129. Inserting a name renames every opcode after it in its list. Entries without a name stay
// empty, which makes the disassembler print them as "op" with the number.
const std::array<std::string_view, 256>& MnemonicTable() {
  static const std::array<std::string_view, 256> table = [] {
    std::array<std::string_view, 256> t{};
    const char* low[] = {"nop",      "setn",     "args",     "argsvec",  "locals",   "call",     "ret",
                         "ext",      "jmp",      "push0",    "pushabs",  "popabs",   "pushloc",  "poploc",
                         "setc",     "readabs",  "writeabs", "readloc",  "writeloc", "rdiscard", "rabs",
                         "rloc",     "rtop",     "aabs",     "aloc",     "aeltabs",  "aeltloc",  "aresult",
                         "drop",     "jz",       "jnz",      "jaz",      "janz",     "jaeq",     "jane",
                         "jzkeep",   "jnzkeep",  "pusha",    "pushfn"};
    for (size_t i = 0; i < std::size(low); ++i) t[i] = low[i];
    const char* high[] = {"inca",   "incapush", "deca",   "decapush", "inca2",  "pushainc", "deca2",
                          "pushadec", "store",  "storekeep", "amul",  "amul.k", "adiv",     "adiv.k",
                          "amod",   "amod.k",   "aadd",   "aadd.k",   "asub",   "asub.k",   "ashl",
                          "ashl.k", "ashr",     "ashr.k", "aand",     "aand.k", "axor",     "axor.k",
                          "aor",    "aor.k",    "bnot.d", "bnot",     "not.d",  "not",      "pos.d",
                          "pos",    "neg.d",    "neg",    "add.d",    "add",    "sub.d",    "sub",
                          "mul.d",  "mul",      "div.d",  "div",      "mod.d",  "mod",      "shl.d",
                          "shl",    "shr.d",    "shr",    "eq.d",     "eq",     "ne.d",     "ne",
                          "gt.d",   "gt",       "lt.d",   "lt",       "ge.d",   "ge",       "le.d",
                          "le",     "and.d",    "and",    "xor.d",    "xor",    "or.d",     "or",
                          "land.d", "land",     "lor.d",  "lor"};
    for (size_t i = 0; i < std::size(high); ++i) t[128 + i] = high[i];
    return t;
  }();
  return table;
}

// The conditional jumps are tested as one range, so their opcodes must stay consecutive from
// kJumpZero to kJumpNonZeroKeep. The assembler and the disassembler both use this to decide which
// operands are relative offsets.
bool IsJump(uint16_t opcode) { return opcode == kJump || (opcode >= kJumpZero && opcode <= kJumpNonZeroKeep); }

void WriteStringList(ByteWriter& out, const std::vector<std::string>& items, uint16_t format) {
  out.U32(static_cast<uint32_t>(items.size()));
  // An empty list is its count alone, without a format word; ListStrings reads it the same way.
  if (items.empty()) return;
  out.U16(format);
  // The format holds the size of the length field in bits 8 to 10 and the character width in bits
  // 0 to 2: 0x0401 means 4-byte lengths and 1-byte characters, 0x0202 means 2-byte lengths and
  // 2-byte characters. Length sizes other than 1 and 2 are written as 4 bytes.
  unsigned lengthSize = (format >> 8) & 7;
  unsigned width = format & 7;
  if (width == 0) width = 1;
  for (const std::string& item : items) {
    // Counts characters, not bytes, so the reader has to multiply it by the width. A shorter
    // length field keeps only the low bits: 300 in one byte becomes 44.
    uint32_t length = static_cast<uint32_t>(item.size());
    if (lengthSize == 1)
      out.U8(static_cast<uint8_t>(length));
    else if (lengthSize == 2)
      out.U16(static_cast<uint16_t>(length));
    else
      out.U32(length);
    for (char c : item) {
      out.U8(static_cast<uint8_t>(c));
      // Widens the character with zero bytes after it: 'A' at width 2 is 41 00.
      out.Zeros(width - 1);
    }
  }
}

}  // namespace

// Opcode words may be any 16-bit value, while the table ends at 255; larger words count as
// nameless.
std::string_view OpcodeMnemonic(uint16_t opcode) { return opcode < 256 ? MnemonicTable()[opcode] : ""; }

// Names and need counts are parallel lists, written one after the other by Build, so both must
// grow together. The returned index is the module number that External takes.
uint32_t ScriptAssembler::AddModule(std::string name, uint32_t needs) {
  modules_.push_back(std::move(name));
  needs_.push_back(needs);
  return static_cast<uint32_t>(modules_.size() - 1);
}

ScriptAssembler::Operand ScriptAssembler::AddNumber(double value) {
  numbers_.push_back(value);
  // The operand carries the index among the numbers, not a stack position, because numbers added
  // later still move the strings and globals.
  return {Operand::kNumber, static_cast<uint32_t>(numbers_.size() - 1)};
}

ScriptAssembler::Operand ScriptAssembler::AddString(std::string text) {
  strings_.push_back(std::move(text));
  return {Operand::kString, static_cast<uint32_t>(strings_.size() - 1)};
}

ScriptAssembler::Operand ScriptAssembler::AddGlobal() { return {Operand::kGlobal, globals_++}; }

uint32_t ScriptAssembler::BeginFunction() {
  // The entry is the index the next emitted instruction will get, so call this before emitting the
  // function's body.
  entries_.push_back(InstructionCount());
  return static_cast<uint32_t>(entries_.size() - 1);
}

void ScriptAssembler::SetEntry(uint32_t function, uint32_t instruction) {
  // Functions skipped over by growing the table get entry 0.
  if (function >= entries_.size()) entries_.resize(function + 1, 0);
  entries_[function] = instruction;
}

ScriptAssembler::Label ScriptAssembler::NewLabel() {
  // -1 marks a label that is not bound yet, so jumps can be emitted before their target is known.
  labels_.push_back(-1);
  return {static_cast<uint32_t>(labels_.size() - 1)};
}

// Operands look the label up at Build, so binding it again moves the target of every operand that
// uses it, emitted earlier or later.
void ScriptAssembler::Bind(Label label) { labels_[label.id] = InstructionCount(); }

void ScriptAssembler::Emit(uint16_t opcode, Operand operand) { code_.push_back({opcode, operand}); }

// Numbers come first on the stack, then strings, then globals. With 3 numbers and 2 strings,
// string 1 is at 2 + 3 + 1 = 6 and global 0 at 2 + 3 + 2 = 7. The result changes while constants
// are still being added, so ask for it once they are all in.
uint32_t ScriptAssembler::Position(Operand operand) const {
  uint32_t numbers = static_cast<uint32_t>(numbers_.size());
  uint32_t strings = static_cast<uint32_t>(strings_.size());
  switch (operand.kind) {
    case Operand::kNumber: return kFirstConstant + operand.value;
    case Operand::kString: return kFirstConstant + numbers + operand.value;
    case Operand::kGlobal: return kFirstConstant + numbers + strings + operand.value;
    default: return operand.value;
  }
}

uint32_t ScriptAssembler::Resolve(const Instruction& instruction, uint32_t index) const {
  const Operand& operand = instruction.operand;
  // An unbound or unknown label counts as instruction 0 instead of stopping the build.
  auto labelIndex = [&]() -> uint32_t {
    int64_t target = operand.value < labels_.size() ? labels_[operand.value] : -1;
    return target < 0 ? 0 : static_cast<uint32_t>(target);
  };
  switch (operand.kind) {
    // Relative to the instruction after the jump, modulo 2^32: a jump at index 5 to a label at 3
    // stores 3 - 6 = -3, written as 0xFFFFFFFD.
    case Operand::kRelative: return labelIndex() - (index + 1);
    case Operand::kAbsolute: return labelIndex();
    case Operand::kFunctionReference:
      // The reference is the entry plus one, which leaves 0 for a function number that does not
      // exist.
      return operand.value < entries_.size() ? entries_[operand.value] + 1 : 0;
    default: return Position(operand);
  }
}

std::string ScriptAssembler::Build() const { return Build(Options{}); }

std::string ScriptAssembler::Build(const Options& options, Layout* layout) const {
  Layout at;
  std::string bytes;
  ByteWriter out(bytes);
  out.U8(0x6B);
  out.U8(0x51);
  out.U8(0xFE);
  out.U8(options.version);
  // Each offset is taken just before its field is written. The header is 4 bytes, so the function
  // count is at 4 and the entries start at 8.
  at.functionCount = out.size();
  out.U32(static_cast<uint32_t>(entries_.size()));
  at.entries = out.size();
  for (uint32_t entry : entries_) out.U32(entry);
  at.modules = out.size();
  WriteStringList(out, modules_, options.moduleFormat);
  at.moduleNeeds = out.size();
  // The need counts have no count of their own; their number is that of the module list before
  // them.
  for (uint32_t needs : needs_) out.U32(needs);
  at.numbers = out.size();
  out.U32(static_cast<uint32_t>(numbers_.size()));
  if (!numbers_.empty()) {
    out.U16(options.numberFormat);
    // The format word is written as given but does not change the values, which are 8-byte doubles
    // whatever it says.
    for (double d : numbers_) out.F64(d);
  }
  at.strings = out.size();
  WriteStringList(out, strings_, options.stringFormat);
  at.globalCount = out.size();
  out.U32(globals_);
  at.instructionCount = out.size();
  uint32_t count = InstructionCount();
  out.U32(count);
  at.compression = out.size();
  out.U16(options.compression);
  at.code = out.size();

  std::vector<uint32_t> operands(count);
  // Resolved before either layout is written, since the index of an instruction is part of its
  // relative offset.
  for (uint32_t i = 0; i < count; ++i) operands[i] = Resolve(code_[i], i);
  // Any compression value but 1 gives plain pairs of opcode word and operand, 6 bytes an
  // instruction, with the value itself still in the header.
  if (options.compression != 1) {
    for (uint32_t i = 0; i < count; ++i) {
      out.U16(code_[i].opcode);
      out.U32(operands[i]);
    }
  } else {
    // Planes: opcode high byte, operand bytes 3, 2, 1, 0, opcode low byte.
    std::string block(size_t(count) * 6, '\0');
    // Byte p of instruction k goes to block[p * count + k], which gathers the mostly zero high
    // bytes at the front. Opcodes 10 and 6 with operands 5 and 0 and no bias give eight zero
    // bytes, then 05 00 0A 06.
    for (uint32_t k = 0; k < count; ++k) {
      // The bias is added modulo 2^32 and can turn small negative offsets into small numbers: -3
      // with a bias of 3 is stored as 0.
      uint32_t stored = operands[k] + options.bias;
      block[k] = static_cast<char>(code_[k].opcode >> 8);
      for (int b = 0; b < 4; ++b) block[size_t(1 + b) * count + k] = static_cast<char>(stored >> (8 * (3 - b)));
      block[size_t(5) * count + k] = static_cast<char>(code_[k].opcode);
    }
    uint32_t zeros = 0;
    while (zeros < block.size() && block[zeros] == 0) ++zeros;
    // A test's own value replaces the count both in the header and in the cut below, so one above
    // the true count drops bytes that are not zero.
    if (options.leadingZeros) zeros = *options.leadingZeros;
    out.U32(options.bias);
    out.U32(zeros);
    // The test keeps substr within the block, as a count set by the test may be larger than the
    // block, and substr throws beyond the end.
    if (zeros < block.size()) out.Bytes(std::string_view(block).substr(zeros));
  }
  at.end = out.size();
  if (layout) *layout = at;
  return bytes;
}

namespace {

// The quoted flag keeps text such as "end:" from being taken for a label, and lets .string insist
// on a quoted text.
struct Token {
  std::string text;
  bool quoted = false;
};

// Succeeds only when the whole token is a number, so "12ab" is left to be looked up as a name.
// Only a leading minus takes the signed conversion. On failure value may have been overwritten
// already.
bool ParseInteger(std::string_view text, int64_t& value) {
  if (text.empty()) return false;
  std::string copy(text);
  char* end = nullptr;
  value = copy[0] == '-' ? StrToLongC(copy.c_str(), &end, 0) : static_cast<int64_t>(StrToULongC(copy.c_str(), &end, 0));
  return end && *end == '\0';
}

// Splits a line into tokens; a double-quoted token keeps its spaces and resolves escapes.
bool Tokenize(std::string_view line, std::vector<Token>& tokens, std::string& error) {
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    // Reached only between tokens; a semicolon inside quotes is consumed by the string loop below
    // and stays in the text.
    if (c == ';') break;
    if (std::isspace(static_cast<unsigned char>(c)) || c == ',') {
      ++i;
      continue;
    }
    Token token;
    if (c == '"') {
      token.quoted = true;
      for (++i;; ++i) {
        if (i >= line.size()) {
          error = "unterminated string";
          return false;
        }
        char d = line[i];
        if (d == '"') break;
        if (d != '\\') {
          token.text += d;
          continue;
        }
        if (++i >= line.size()) {
          error = "unterminated escape";
          return false;
        }
        switch (line[i]) {
          case 'n': token.text += '\n'; break;
          case 't': token.text += '\t'; break;
          case 'r': token.text += '\r'; break;
          case '0': token.text += '\0'; break;
          case 'x': {
            // Needs exactly two characters after the x; i stands on the x here, and adding 2 below
            // leaves it on the last digit for the loop to step over.
            std::string hex = i + 2 < line.size() ? std::string(line.substr(i + 1, 2)) : std::string();
            char* end = nullptr;
            long byte = StrToLongC(hex.c_str(), &end, 16);
            if (hex.size() != 2 || *end != '\0') {
              error = "bad \\x escape";
              return false;
            }
            token.text += static_cast<char>(byte);
            i += 2;
            break;
          }
          default: token.text += line[i];
        }
      }
      ++i;
    } else {
      while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i])) && line[i] != ';' &&
             line[i] != ',')
        token.text += line[i++];
    }
    tokens.push_back(std::move(token));
  }
  return true;
}

// Good for one listing: Read moves the result out at the end, and the name maps keep their
// entries. The two passes share the maps, Declare filling them and Emit looking names up.
class ListingReader {
 public:
  AssembledListing Read(std::string_view listing) {
    std::vector<std::pair<int, std::vector<Token>>> lines;
    std::istringstream in{std::string(listing)};
    std::string line;
    int number = 0;
    // First pass: declarations and labels, so that operands may name anything in the listing.
    while (std::getline(in, line)) {
      ++number;
      std::vector<Token> tokens;
      std::string error;
      if (!Tokenize(line, tokens, error)) return Fail(number, error);
      if (!tokens.empty()) lines.emplace_back(number, std::move(tokens));
    }
    for (auto& [lineNumber, tokens] : lines) {
      if (!Declare(tokens)) return Fail(lineNumber, error_);
    }
    for (auto& [lineNumber, tokens] : lines) {
      if (!Emit(tokens)) return Fail(lineNumber, error_);
    }
    result_.ok = true;
    return std::move(result_);
  }

 private:
  // Returns a fresh listing holding only the message, so no half-built assembler reaches the
  // caller.
  AssembledListing Fail(int line, const std::string& error) {
    AssembledListing failed;
    failed.error = "line " + std::to_string(line) + ": " + error;
    return failed;
  }
  // Returns false so that a check can set the message and fail in one statement. Reading stops at
  // the first error, so error_ is empty until then.
  bool Error(std::string text) {
    error_ = std::move(text);
    return false;
  }
  // A label has to stand alone on its line: "loop: nop" has two tokens and ends as an unknown
  // mnemonic.
  static bool IsLabel(const std::vector<Token>& tokens) {
    return tokens.size() == 1 && !tokens[0].quoted && tokens[0].text.size() > 1 && tokens[0].text.back() == ':';
  }
  // Constants, globals, labels and functions share one set of names, functions being covered by
  // their entry in labels_. Modules are apart and may reuse a name.
  bool Unique(const std::string& name) {
    if (names_.count(name) || labels_.count(name)) return Error("name defined twice: " + name);
    return true;
  }

  // Constants, globals and modules.
  bool Declare(const std::vector<Token>& t) {
    ScriptAssembler& a = result_.assembler;
    const std::string& word = t[0].text;
    if (word == ".module") {
      if (t.size() < 2) return Error(".module needs a name");
      int64_t needs = 0;
      if (t.size() > 2 && !ParseInteger(t[2].text, needs)) return Error("bad need count");
      // A module name given twice makes two list entries, and the name then leads to the later
      // one.
      modules_[t[1].text] = a.AddModule(t[1].text, static_cast<uint32_t>(needs));
    } else if (word == ".number") {
      // Unique leaves its own message in error_; when that is still empty, the token count was
      // wrong and the usage text is given instead.
      if (t.size() != 3 || !Unique(t[1].text)) return Error(error_.empty() ? ".number NAME VALUE" : error_);
      char* end = nullptr;
      double value = StrToDoubleC(t[2].text.c_str(), &end);
      if (!end || *end) return Error("bad number: " + t[2].text);
      names_[t[1].text] = a.AddNumber(value);
    } else if (word == ".string") {
      if (t.size() != 3 || !t[2].quoted || !Unique(t[1].text))
        return Error(error_.empty() ? ".string NAME \"text\"" : error_);
      names_[t[1].text] = a.AddString(t[2].text);
    } else if (word == ".global") {
      if (t.size() != 2 || !Unique(t[1].text)) return Error(error_.empty() ? ".global NAME" : error_);
      names_[t[1].text] = a.AddGlobal();
    } else if (word == ".compression") {
      int64_t value = 0, bias = 0;
      if (t.size() < 2 || !ParseInteger(t[1].text, value)) return Error(".compression 0|1 [BIAS]");
      if (t.size() > 2 && !ParseInteger(t[2].text, bias)) return Error("bad bias");
      result_.options.compression = static_cast<uint16_t>(value);
      result_.options.bias = static_cast<uint32_t>(bias);
    } else if (IsLabel(t)) {
      std::string name = t[0].text.substr(0, t[0].text.size() - 1);
      if (!Unique(name)) return false;
      labels_[name] = a.NewLabel();
    } else if (word == ".function") {
      if (t.size() != 2 || !Unique(t[1].text)) return Error(error_.empty() ? ".function NAME" : error_);
      labels_[t[1].text] = a.NewLabel();
      // The right side of an assignment is evaluated first, so the size does not yet count the new
      // entry and the first function gets 0. These numbers match those BeginFunction hands out
      // later, because both passes go through the lines in the same order.
      functions_[t[1].text] = static_cast<uint32_t>(functions_.size());
    } else if (word[0] == '.') {
      return Error("unknown directive " + word);
    }
    return true;
  }

  bool Emit(const std::vector<Token>& t) {
    ScriptAssembler& a = result_.assembler;
    const std::string& word = t[0].text;
    if (word[0] == '.' || IsLabel(t)) {
      // The function's entry and its label take the same instruction index, as nothing is emitted
      // between the two calls.
      if (word == ".function") a.BeginFunction();
      if (word == ".function" || IsLabel(t)) {
        std::string name = word == ".function" ? t[1].text : word.substr(0, word.size() - 1);
        a.Bind(labels_[name]);
      }
      return true;
    }
    size_t first = 1;
    int64_t opcode = -1;
    if (word == "op") {
      if (t.size() < 2 || !ParseInteger(t[1].text, opcode) || opcode < 0 || opcode > 0xFFFF)
        return Error("op WORD [OPERAND]");
      first = 2;
    } else {
      for (int i = 0; i < 256; ++i)
        if (OpcodeMnemonic(static_cast<uint16_t>(i)) == word) opcode = i;
      if (opcode < 0) return Error("unknown mnemonic " + word);
    }
    if (t.size() > first + 1) return Error("too many operands");
    // An instruction written without an operand gets 0.
    ScriptAssembler::Operand operand = ScriptAssembler::Literal(0);
    if (t.size() == first + 1 && !ResolveOperand(static_cast<uint16_t>(opcode), t[first].text, operand)) return false;
    a.Emit(static_cast<uint16_t>(opcode), operand);
    return true;
  }

  bool ResolveOperand(uint16_t opcode, const std::string& text, ScriptAssembler::Operand& operand) {
    ScriptAssembler& a = result_.assembler;
    int64_t value = 0;
    // Integers are tried first, for every opcode: "jmp 12" is an offset of 12 even when a label is
    // named 12.
    if (ParseInteger(text, value)) {
      operand = ScriptAssembler::Literal(static_cast<uint32_t>(value));
      return true;
    }
    if (opcode == kExternal) {
      size_t colon = text.find(':');
      int64_t module = 0, function = 0;
      if (colon == std::string::npos || !ParseInteger(text.substr(colon + 1), function))
        return Error("ext MODULE:FUNCTION");
      std::string moduleText = text.substr(0, colon);
      if (modules_.count(moduleText))
        module = modules_[moduleText];
      else if (!ParseInteger(moduleText, module))
        return Error("unknown module " + moduleText);
      // The module goes in the upper 16 bits and the function in the lower: 1:3 becomes 0x10003.
      operand = ScriptAssembler::External(static_cast<uint32_t>(module), static_cast<uint32_t>(function));
      return true;
    }
    if (IsJump(opcode) || opcode == kCall) {
      if (!labels_.count(text)) return Error("unknown label " + text);
      // Jumps store a distance and calls an instruction index, so the same label resolves to
      // different numbers in the two.
      operand = IsJump(opcode) ? a.To(labels_[text]) : a.At(labels_[text]);
      return true;
    }
    if (opcode == kPushFunction) {
      if (!functions_.count(text)) return Error("unknown function " + text);
      operand = a.FunctionReference(functions_[text]);
      return true;
    }
    if (!names_.count(text)) return Error("unknown name " + text);
    // Still symbolic; the stack position is worked out in Build.
    operand = names_[text];
    return true;
  }

  AssembledListing result_;
  std::string error_;
  std::map<std::string, ScriptAssembler::Operand> names_;
  std::map<std::string, ScriptAssembler::Label> labels_;
  std::map<std::string, uint32_t> functions_;
  std::map<std::string, uint32_t> modules_;
};

// Writes escapes that Tokenize understands, always with two hex digits, so a newline comes out as
// \x0a.
std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 32 || u > 126) {
      out += FormatC("\\x%02x", u);
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Appends to out as it reads, so on false the items before the damage are already there.
// firstPosition is the number shown for the first item: 0 for modules, the stack position for
// strings.
bool ListStrings(ByteReader& in, const char* title, uint32_t firstPosition, std::string& out) {
  uint32_t count = in.U32();
  if (!in.ok()) return false;
  out += FormatC("%s: %u", title, count);
  if (count == 0) {
    out += "\n";
    return true;
  }
  uint16_t format = in.U16();
  if (!in.ok()) return false;
  out += FormatC(" (format 0x%04x)\n", format);
  unsigned lengthSize = (format >> 8) & 7;
  unsigned width = format & 7;
  if ((lengthSize != 1 && lengthSize != 2 && lengthSize != 4) || (width != 1 && width != 2)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t length = lengthSize == 1 ? in.U8() : lengthSize == 2 ? in.U16() : in.U32();
    // Checked before the bytes are taken. The product is 64-bit, so a 32-bit length times 2 cannot
    // wrap.
    if (!in.ok() || length * width > in.remaining()) return false;
    std::string_view chars = in.View(length * width);
    std::string text;
    // Keeps the first byte of each character, so the second byte of wide ones is not shown.
    for (uint64_t c = 0; c < length; ++c) text += chars[c * width];
    out += FormatC("  [%u] ", firstPosition + i) + Quoted(text) + "\n";
  }
  return true;
}

}  // namespace

AssembledListing AssembleListing(std::string_view listing) { return ListingReader().Read(listing); }

std::string DisassembleScript(std::string_view bytes) {
  std::string out;
  ByteReader in(bytes);
  // Reads out by reference, so its result starts with everything listed up to the call.
  auto broken = [&](const char* what) {
    return out + FormatC("<%s at offset %zu>\n", what, in.position());
  };
  uint32_t magic = in.U32();
  if (!in.ok()) return broken("short header");
  // The magic bytes are printed as found and not compared, so a file with a damaged header is
  // still listed.
  out += FormatC("magic %02x %02x %02x, version %u\n", magic & 0xFF, (magic >> 8) & 0xFF, (magic >> 16) & 0xFF,
                 magic >> 24);
  uint32_t functions = in.U32();
  if (!in.ok()) return broken("short function count");
  out += FormatC("functions: %u\n", functions);
  for (uint32_t i = 0; i < functions; ++i) {
    uint32_t entry = in.U32();
    if (!in.ok()) return broken("short entry table");
    out += FormatC("  function %u at %u\n", i, entry);
  }
  size_t modulesStart = in.position();
  std::string modules;
  if (!ListStrings(in, "modules", 0, modules)) return out + modules + broken("bad module list");
  out += modules;
  // ListStrings does not hand back its count, so a second reader takes it again from the start of
  // the list; it says how many need counts follow.
  ByteReader counter(bytes.substr(modulesStart));
  uint32_t moduleCount = counter.U32();
  for (uint32_t i = 0; i < moduleCount; ++i) {
    uint32_t needs = in.U32();
    if (!in.ok()) return broken("short need counts");
    out += FormatC("  module %u needs %u\n", i, needs);
  }
  uint32_t numberCount = in.U32();
  if (!in.ok()) return broken("short number list");
  out += FormatC("numbers: %u\n", numberCount);
  if (numberCount != 0) {
    in.U16();
    for (uint32_t i = 0; i < numberCount; ++i) {
      double d = in.F64();
      if (!in.ok()) return broken("short number list");
      // 17 significant digits are enough to tell any two doubles apart.
      out += FormatC("  [%u] %.17g\n", kFirstConstant + i, d);
    }
  }
  if (!ListStrings(in, "strings", kFirstConstant + numberCount, out)) return broken("bad string list");
  uint32_t globals = in.U32();
  uint32_t count = in.U32();
  uint16_t compression = in.U16();
  if (!in.ok()) return broken("short code header");
  out += FormatC("globals: %u\ncode: %u instructions, compression %u\n", globals, count, compression);
  std::vector<std::pair<uint32_t, uint32_t>> code;
  if (compression == 0) {
    // Stops at the first short read without adding the incomplete instruction; the failure is
    // reported only after the complete ones are listed.
    for (uint32_t i = 0; i < count && in.ok(); ++i) {
      uint16_t opcode = in.U16();
      uint32_t operand = in.U32();
      if (in.ok()) code.emplace_back(opcode, operand);
    }
  } else if (compression == 1) {
    uint32_t bias = in.U32();
    uint32_t zeros = in.U32();
    uint64_t blockSize = uint64_t(count) * 6;
    // zeros is compared with the block size before it is subtracted, or the unsigned difference
    // would wrap. The omitted zeros take no room in the file, so the file's size cannot bound the
    // block; the limit on count does, at 6 * 2^24 bytes.
    if (!in.ok() || zeros > blockSize || blockSize - zeros > in.remaining() || count > (1u << 24))
      return broken("bad byte planes");
    std::string block(zeros, '\0');
    block.append(in.View(blockSize - zeros));
    // Planes are numbered as Build lays them out: 0 and 5 are the opcode's high and low byte, 1 to
    // 4 the operand from its highest byte down. The unsigned cast keeps bytes from 0x80 on from
    // being sign-extended.
    auto plane = [&](int p, uint32_t k) -> uint32_t { return static_cast<unsigned char>(block[size_t(p) * count + k]); };
    out += FormatC("  bias %u, %u leading zero bytes left out\n", bias, zeros);
    for (uint32_t k = 0; k < count; ++k) {
      uint32_t operand = plane(1, k) << 24 | plane(2, k) << 16 | plane(3, k) << 8 | plane(4, k);
      // Subtracting modulo 2^32 undoes the bias even where adding it wrapped.
      code.emplace_back(plane(0, k) << 8 | plane(5, k), operand - bias);
    }
  }
  for (uint32_t i = 0; i < code.size(); ++i) {
    auto [opcode, operand] = code[i];
    std::string_view name = OpcodeMnemonic(static_cast<uint16_t>(opcode));
    bool jump = IsJump(static_cast<uint16_t>(opcode));
    std::string line = name.empty() ? FormatC("  %5u  op %u %u", i, opcode, operand)
                       : jump ? FormatC("  %5u  %-9s %d", i, std::string(name).c_str(), static_cast<int32_t>(operand))
                              : FormatC("  %5u  %-9s %u", i, std::string(name).c_str(), operand);
    // Offsets count from the next instruction: -3 at index 5 leads to 3. The sum is made in 64
    // bits, so a wild offset shows its true target, negative or past the end.
    if (jump) line += FormatC("  ; -> %lld", static_cast<long long>(i) + 1 + static_cast<int32_t>(operand));
    else if (opcode == kExternal)
      line += FormatC("  ; module %u function %u", operand >> 16, operand & 0xFFFF);
    out += line + "\n";
  }
  if (!in.ok()) return broken("short code");
  return out;
}

}  // namespace qv::testing
