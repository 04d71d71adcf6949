/*
 * Finds which signals of a document's first device are to be calculated automatically, writes
 * rules texts for them and has the engine append the results as new measurements.
 * CollectAutoCalcList makes one list, from which BuildGpsRulesText and BuildMpxRulesText each pick
 * their own type of entry. RunAutoCalc first clears earlier results, then runs the GPS texts, the
 * multiplexer texts and last the rule files named in the device comment. The list entries point
 * into the device, so its input lists must stay unchanged while the list is in use. Success is
 * judged by the engine's return value and by a grown number of measurements.
 */
#include "deviceops/readout/auto_calc.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>

#include "model/calc/calc_run.h"
#include "model/document/document_file.h"
#include "model/files/temporary_file.h"
#include "model/measurement/measurement.h"
#include "model/settings/settings.h"
#include "model/ui/ui_services.h"
#include "platform/ascii_text.h"
#include "platform/c_numbers.h"
#include "platform/paths.h"
#include "tool/field_line.h"

namespace qv {

namespace {

// A linear conversion, y = factor * x + offset; a default-made one changes nothing.
struct tLine {
  double factor = 1.0;
  double offset = 0.0;
  // The tolerance absorbs rounding from LineOf, so that a scaling of practically 1:1 does not cost
  // an extra rule.
  bool IsIdentity() const { return std::fabs(factor - 1.0) <= 0.000001 && std::fabs(offset) <= 0.000001; }
};

// The line through (x0, y0) and (x1, y1); factor 1 and offset 0 when the points share a coordinate.
tLine LineOf(double x0, double y0, double x1, double y1) {
  // Equal x would divide by zero, and equal y would give factor 0, by which BuildMpxRulesText
  // would later divide.
  if (x0 == x1 || y0 == y1) return {};
  tLine line;
  // Example: (0, -40) and (1000, 60) give factor 100 / 1000 = 0.1 and offset -40.
  line.factor = (y1 - y0) / (x1 - x0);
  line.offset = y0 - line.factor * x0;
  return line;
}

tLine Characteristic(const tInput& input) {
  return LineOf(input.ScaleRaw0, input.ScalePhys0, input.ScaleRaw1, input.ScalePhys1);
}

std::string Text(const tSimpleString& s) { return s.text(); }
// An empty unit is written as "$0" so that its place between the commas is not left blank.
std::string UnitOrPlaceholder(const tInput& input) { return input.Unit.empty() ? "$0" : Text(input.Unit); }

std::string Numbered(const char* format, uint32_t n) { return FormatC(format, n); }

// The file in the named directory "Calc", else "CalcBin"; "" when neither holds it.
std::string FindCalcFile(const std::string& name) {
  // The order matters: a file in "Calc" hides one of the same name in "CalcBin".
  for (const char* directory : {"Calc", "CalcBin"}) {
    std::string path = GetDirectory(directory) + "/" + name;
    if (FileExists(path)) return path;
  }
  return {};
}

// The measurements in tree order, as a snapshot of pointers to the live nodes. Children holding
// other data are passed over, so a position here may differ from the child index.
std::vector<tMeasurementNode*> MeasurementsOf(const Document& document) {
  std::vector<tMeasurementNode*> list;
  TreeNode* root = document.MeasurementsRoot();
  for (size_t i = 0; i < root->ChildCount(); ++i) {
    if (auto* m = dynamic_cast<tMeasurementNode*>(root->Child(i)->Data())) list.push_back(m);
  }
  return list;
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // With "<=" a text that ends in a line feed yields a last empty line, and an empty text yields
  // one empty line. After the last piece start is size + 1, which ends the loop.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    start = end + 1;
  }
  return lines;
}

}  // namespace

bool FindKeyValue(std::vector<std::string>::const_iterator first, std::vector<std::string>::const_iterator last,
                  std::string_view key, std::string& value) {
  for (; first != last; ++first) {
    const std::string& line = *first;
    size_t eq = line.find('=');
    if (line.empty() || eq == std::string::npos) continue;
    if (EqualsIgnoreCase(TrimAsciiSpace(std::string_view(line).substr(0, eq)), key)) {
      // Only the first "=" separates, so "a = b=c" gives the value "b=c".
      value = std::string(TrimAsciiSpace(std::string_view(line).substr(eq + 1)));
      return true;
    }
  }
  return false;
}

// %lg keeps six significant digits: 1234567 becomes 1.23457e+06 and 1/3600 becomes 0.000277778.
std::string FormatCalcNumber(double value) { return FormatC("%lg", value); }

std::string FindTableFile(const std::string& name) { return FindCalcFile(name + ".tab"); }

std::vector<tAutoCalc> CollectAutoCalcList(tDevice& device) {
  std::vector<tAutoCalc> list;
  if (device.GPS.Enabled) {
    std::map<uint32_t, tInput*> by_code;
    for (tGPSIn& input : device.GPS.Inputs) {
      switch (input.GpsValueId) {
        case 1: case 3: case 5: case 9: case 10: case 11: case 12:
          // Rules refer to sources by name, so an unnamed input cannot be one. When two named
          // inputs share a code, the later one replaces the earlier.
          if (!input.Name.empty()) by_code[input.GpsValueId] = &input;
          break;
        default:
          break;
      }
    }
    auto found = [&](uint32_t code) -> tInput* {
      auto it = by_code.find(code);
      return it == by_code.end() ? nullptr : it->second;
    };
    // A second pass is needed because a target may stand before its sources in the input list. A
    // target whose required sources are missing gets no entry; the last pointer of an entry may be
    // null.
    for (tGPSIn& input : device.GPS.Inputs) {
      uint32_t code = input.GpsValueId;
      if (code == 256 && found(9) && found(10)) {
        list.push_back({&input, tAutoCalc::kGps, code, found(9), found(10), found(5)});
      } else if (code == 257 && found(11) && found(12)) {
        list.push_back({&input, tAutoCalc::kGps, code, found(11), found(12), found(5)});
      } else if (code >= 258 && code <= 260 && found(3)) {
        list.push_back({&input, tAutoCalc::kGps, code, found(3), nullptr, found(1)});
      }
    }
  }
  for (size_t o = 0; o < device.AnalogIn.size(); ++o) {
    tAnalogIn& input = device.AnalogIn[o];
    if (input.Name.empty() || !input.MpxSignal || !input.MpxAutoCalc || !input.MpxOverlayChannel) continue;
    // The sub-channel lists are matched to the analog inputs by index, and there may be fewer of
    // them than inputs.
    if (o >= device.AnalogInMpx.size()) continue;
    SimpleVector<tAnalogIn>& subs = device.AnalogInMpx[o];
    for (size_t j = 0; j < subs.size(); ++j) {
      tAnalogIn& sub = subs[j];
      // A sub-channel counts when it has a name of its own, or when a table is set together with a
      // name for the table's result.
      if (!sub.Name.empty() || (!sub.TableInput.Name.empty() && !sub.Table.TableName.empty())) {
        // The position is stored from 0; BuildMpxRulesText adds 1 when it forms the channel name.
        list.push_back({&sub, tAutoCalc::kMpx, static_cast<uint32_t>(j), &input, nullptr, nullptr});
      }
    }
  }
  return list;
}

// Takes nothing from a measurement, so the same text serves for each source. Rules are appended so
// that a temporary signal is defined before the rule that reads it.
std::string BuildGpsRulesText(const std::vector<tAutoCalc>& list, const tDevice& device) {
  std::vector<std::string> defs;
  std::vector<std::string> include;
  std::string speed;
  for (size_t i = 0; i < list.size(); ++i) {
    const tAutoCalc& entry = list[i];
    if (entry.type != tAutoCalc::kGps || !entry.target) continue;
    const auto& target = static_cast<const tGPSIn&>(*entry.target);
    // The number is the position in the whole list, multiplexer entries included, so the numbers
    // in a text can have gaps.
    const std::string temp = "$" + std::to_string(i);
    const std::string name = Text(target.Name);
    uint32_t code = entry.parameter;
    if (code == 256 || code == 257) {
      if (!entry.source1 || !entry.source2) continue;
      const auto& a = static_cast<const tGPSIn&>(*entry.source1);
      tLine scale = LineOf(a.GpsRaw0, a.GpsRef0, a.GpsRaw1, a.GpsRef1);
      double f = scale.factor / 3600.0;
      double o = scale.offset / 3600.0;
      tLine c = Characteristic(target);
      // Both conversions are folded into one: c(f * x + o) = c.factor * f * x + c.factor * o +
      // c.offset. With a 1:1 source scale and a target of factor 2 and offset 1, the rule gets 2 /
      // 3600 = 0.000555556 and 1.
      defs.push_back(temp + ",merge," + Text(entry.source1->Name) + "," + Text(entry.source2->Name) + ",7," +
                     FormatCalcNumber(c.factor * f) + "," + FormatCalcNumber(c.factor * o + c.offset) + ",\"" +
                     Text(target.Unit) + "\"");
      defs.push_back(name + ",replaceval," + temp);
      include.push_back(name);
    } else if (code >= 258 && code <= 260) {
      if (!entry.source1) continue;
      const auto& s = static_cast<const tGPSIn&>(*entry.source1);
      // The speed source is settled by the first entry with a code from 258 to 260 and reused by
      // the later ones, so the list order decides whose unit and temporary name it carries.
      if (speed.empty()) {
        // Runs from the source's physical values back to its reference values: physical 0 to 100
        // against reference 0 to 360 gives factor 3.6.
        tLine back = LineOf(s.Phys0, s.Ref0, s.Phys1, s.Ref1);
        // Even a 1:1 scale needs the rule for code 258 when the units differ, because the rule is
        // what attaches the target's unit.
        if (!back.IsIdentity() || (code == 258 && Text(target.Unit) != Text(s.Unit))) {
          defs.push_back(temp + ",lin," + Text(s.Name) + "," + UnitOrPlaceholder(target) + "," +
                         FormatCalcNumber(back.factor) + "," + FormatCalcNumber(back.offset));
          speed = temp;
        } else {
          speed = Text(s.Name);
        }
      }
      tLine c = Characteristic(target);
      std::string value = name;
      std::string final_def;
      // A target with a scaling of its own is first calculated under a "$P" name; the final rule
      // then scales that into the target's name.
      if (!c.IsIdentity()) {
        value = "$P" + std::to_string(i);
        final_def = name + ",lin," + value + "," + UnitOrPlaceholder(target) + "," + FormatCalcNumber(c.factor) +
                    "," + FormatCalcNumber(c.offset);
      }
      if (code == 258) {
        defs.push_back(value + ",gpsv," + speed + "," + speed + "," + FormatCalcNumber(device.GPS.Rate * 0.001) +
                       "," + FormatCalcNumber(100.0 * c.factor + c.offset) + ",0.2");
      } else if (code == 259) {
        // The constant is 1/3600, spelled out in the text because FormatCalcNumber would cut it to
        // six digits.
        defs.push_back(value + ",sumt," + speed + ",0.0002777777777777778," + Text(target.Unit) + ",0.00001");
      } else {
        // The derivative goes into a temporary signal first, since the low-pass rule below takes
        // it as input. The constant is 1/3.6.
        defs.push_back(temp + ",derive," + speed + ",0.2777777777777778," + Text(target.Unit));
        defs.push_back(value + ",firlp," + temp + "," + std::to_string(device.GPS.FilterOrder) + "," +
                       FormatCalcNumber(-device.GPS.CutoffFreq) + ",BLACKMAN-HARRIS,AUTO");
      }
      include.push_back(name);
      // Appended last because it reads the "$P" signal that the rules above define.
      if (!final_def.empty()) defs.push_back(final_def);
    }
  }
  if (include.empty()) return {};
  std::string text = "[Rules]\r\nInclude=t";
  for (const std::string& name : include) text += "," + name;
  text += "\r\n";
  // The count has to equal the number of Def lines that follow; they are numbered from 00.
  text += Numbered("DefCount=%02u\r\n", static_cast<uint32_t>(defs.size()));
  for (size_t k = 0; k < defs.size(); ++k) text += Numbered("Def%02u=", static_cast<uint32_t>(k)) + defs[k] + "\r\n";
  return text;
}

// Walks the measurement's signals outside and the list inside, so the rules come out grouped by
// multiplexed signal. Entries whose parent signal is not in this measurement add nothing, which is
// why the text is built anew for each one.
std::string BuildMpxRulesText(const std::vector<tAutoCalc>& list, const std::vector<std::string>& signal_names,
                              const std::function<std::string(const std::string&)>& table_file) {
  std::vector<std::string> mpx_signals;
  std::vector<std::string> defs;
  std::vector<std::string> include;
  auto quoted = [](const std::string& s) { return "\"" + s + "\""; };
  for (const std::string& signal : signal_names) {
    bool met = false;
    for (size_t i = 0; i < list.size(); ++i) {
      const tAutoCalc& entry = list[i];
      if (entry.type != tAutoCalc::kMpx || !entry.target || !entry.source1) continue;
      if (Text(entry.source1->Name) != signal) continue;
      // A signal is noted at its first matching entry and once per pass, so a signal without
      // wanted sub-channels gets no block of 16 DeMpxSignal lines.
      if (!met) {
        mpx_signals.push_back(signal);
        met = true;
      }
      const auto& sub = static_cast<const tAnalogIn&>(*entry.target);
      const std::string is = std::to_string(i);
      std::string n = Text(sub.Name);

      // The table name without a trailing "N=<digits>", when a table of the shorter name exists.
      std::string raw = Text(sub.Table.TableName);
      size_t end = raw.size();
      while (end > 0 && raw[end - 1] >= '0' && raw[end - 1] <= '9') --end;
      // For "OilN=16" the digits start at 5, after "N=", so cut is 3 and the name "Oil". "Oil16"
      // and "OilN=" stay whole, as the first lacks "N=" and the second the digits.
      size_t cut = end < raw.size() && end >= 2 && raw[end - 1] == '=' && raw[end - 2] == 'N' ? end - 2 : raw.size();
      std::string table(TrimBlanks(std::string_view(raw).substr(0, cut)));
      // When no file is found for the shorter name, the full name is used, without a check that a
      // file exists for it.
      if ((table_file ? table_file(table) : FindTableFile(table)).empty()) table = raw;
      bool has_table = !table.empty() && !sub.TableInput.Name.empty();
      // With a table the published signal bears the name of the table's result, not that of the
      // sub-channel.
      if (has_table) n = Text(sub.TableInput.Name);

      tLine lo = Characteristic(*entry.source1);
      tLine lt = Characteristic(sub);
      tLine ch;
      // The demultiplexed values are already scaled by the parent's line, so this undoes that line
      // and applies the sub-channel's. With parent 0.5 and 10 and sub-channel 2 and 1, ch is 4 and
      // 1 - 4 * 10 = -39. Raw 20 is 20 in the parent, and 4 * 20 - 39 = 41 equals 2 * 20 + 1.
      ch.factor = lt.factor / lo.factor;
      ch.offset = lt.offset - ch.factor * lo.offset;
      // Must match the names in the DeMpxSignal lines below letter for letter: position 0 of
      // signal "Mux" is "$Tmp#Mux#01" in both. Those lines cover positions 0 to 15.
      const std::string base = "$Tmp#" + signal + "#" + FormatC("%02u", entry.parameter + 1);
      const std::string unit = UnitOrPlaceholder(sub);
      if (!has_table) {
        // Written even when ch changes nothing, because this rule also gives the signal its final
        // name and unit.
        defs.push_back(quoted(n) + ",lin," + base + "," + quoted(unit) + "," + FormatCalcNumber(ch.factor) + "," +
                       FormatCalcNumber(ch.offset));
      } else {
        tLine tl = LineOf(sub.TableBit0, sub.TablePhys0, sub.TableBit1, sub.TablePhys1);
        // When the table output needs no scaling, the table rule writes straight to the final
        // name; otherwise it writes to a temporary signal that the last rule converts.
        std::string d = tl.IsIdentity() ? n : "$Tmp#" + signal + "#D" + is;
        std::string source = base;
        // The table is entered with the sub-channel's own physical value, so the conversion has to
        // come before the lookup.
        if (!ch.IsIdentity()) {
          source = "$Tmp#" + signal + "#S" + is;
          defs.push_back(quoted(source) + ",lin," + base + ",$1," + FormatCalcNumber(ch.factor) + "," +
                         FormatCalcNumber(ch.offset));
        }
        defs.push_back(quoted(d) + ",table," + table + "," + source);
        if (!tl.IsIdentity()) {
          defs.push_back(quoted(n) + ",lin," + d + "," + quoted(unit) + "," + FormatCalcNumber(tl.factor) + "," +
                         FormatCalcNumber(tl.offset));
        }
      }
      include.push_back(n);
    }
  }
  if (include.empty()) return {};
  std::string text = "[Rules]\r\nMpxCycleSize=16\r\n";
  // Each signal takes 16 lines, one per channel. Two signals give a count of 032, and the second
  // one starts at DeMpxSignal016.
  text += Numbered("DeMpxSignalCount=%03u\r\n", static_cast<uint32_t>(16 * mpx_signals.size()));
  for (size_t m = 0; m < mpx_signals.size(); ++m) {
    for (uint32_t c = 0; c < 16; ++c) {
      text += Numbered("DeMpxSignal%03u=", static_cast<uint32_t>(16 * m + c)) + "$Tmp#" + mpx_signals[m] + "#" +
              FormatC("%02u", c + 1) + "," + mpx_signals[m] + "," + std::to_string(c) + "\r\n";
    }
  }
  text += "Include=t";
  // The names are quoted here just as in the rules that define them.
  for (const std::string& name : include) text += ",\"" + name + "\"";
  text += "\r\n";
  text += Numbered("DefCount=%03u\r\n", static_cast<uint32_t>(defs.size()));
  for (size_t k = 0; k < defs.size(); ++k) text += Numbered("Def%03u=", static_cast<uint32_t>(k)) + defs[k] + "\r\n";
  return text;
}

namespace {

int32_t Calculate(Document& document, const tAutoCalcServices& services, const std::string& file,
                  tMeasurementNode* source) {
  return services.calculate ? services.calculate(document, file, source) : CalculateMeasurement(document, file, source);
}

// Writes the text into a new temporary file, runs the engine on it and names the appended
// measurement "AutoCalc" on success (true). The file goes whatever the result.
bool RunRulesText(Document& document, const tAutoCalcServices& services, const std::string& text,
                  tMeasurementNode* source) {
  tTemporaryFileName file;
  file.CreateName(false);
  const std::string& name = file.GetName();
  {
    // Binary mode keeps the CR LF of the text as it is; text mode on Windows would double the CR.
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    if (out) out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  const size_t before = MeasurementsOf(document).size();
  if (Calculate(document, services, name, source) != 0) return false;
  // Only a measurement the engine really appended is named, never one that was there before.
  std::vector<tMeasurementNode*> measurements = MeasurementsOf(document);
  if (measurements.size() <= before) return false;
  // Relies on the engine adding its result as the last measurement.
  measurements.back()->Name = kAutoCalcResultName;
  document.UpdateNodeCaption(measurements.back()->Node);
  return true;
}

// The lines of the device parameter blocks ("<DPF>" up to "</DPF>") of a comment.
std::vector<std::string> ParameterBlockLines(const std::vector<std::string>& lines) {
  std::vector<std::string> collected;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].compare(0, 5, "<DPF>") != 0) continue;
    // Several blocks are joined into one list, and a block without an end tag runs to the end of
    // the comment.
    for (size_t k = i + 1; k < lines.size() && lines[k].compare(0, 6, "</DPF>") != 0; ++k) collected.push_back(lines[k]);
  }
  return collected;
}

// Adds the rule files' count to run.rules and the measurements they appended to run.calculated.
void RunCommentRuleFiles(Document& document, tDevice& device, const tAutoCalcServices& services, tAutoCalcRun& run) {
  std::vector<std::string> block = ParameterBlockLines(SplitLines(device.Comment.text()));
  std::vector<std::string> section;
  bool in_section = false;
  for (const std::string& line : block) {
    std::string_view trimmed = TrimSpaceAndControls(line);
    if (!in_section) {
      in_section = EqualsIgnoreCase(trimmed, "[Calc]");
      continue;
    }
    // The next section header ends [Calc], so equal keys in later sections are not picked up.
    if (!trimmed.empty() && trimmed.front() == '[') break;
    section.emplace_back(trimmed);
  }

  std::string value;
  if (FindKeyValue(section.begin(), section.end(), "CdfCount", value)) {
    // Text that is no number gives 0. A negative count wraps to a huge one (-1 becomes 4294967295)
    // and fails the limit of 100, so no entry is run.
    uint32_t count = static_cast<uint32_t>(std::atol(value.c_str()));
    // Counts the announced entries, including those that are skipped below.
    if (count < 100) run.rules += count;
    for (uint32_t k = 0; count < 100 && k < count; ++k) {
      std::string entry;
      // The numbering must be unbroken from Cdf0: with CdfCount=3 and no Cdf1, only Cdf0 is run.
      if (!FindKeyValue(section.begin(), section.end(), "Cdf" + std::to_string(k), entry)) break;
      tCStringArray fields;
      fields.AssignLine(entry.c_str());
      if (fields.GetSize() < 4) continue;
      std::string mode = fields.GetData(0);
      std::string result = fields.GetData(1);
      std::string source_name = fields.GetData(2);
      std::string rule_file = fields.GetData(3);
      bool replace = EqualsIgnoreCase(mode, "replace");
      if (!replace && !EqualsIgnoreCase(mode, "append")) continue;
      tMeasurementNode* source = nullptr;
      // Looked up afresh for each entry, since an earlier one may have added or deleted
      // measurements. An entry can thus use the result of one before it; the first match in tree
      // order wins.
      for (tMeasurementNode* m : MeasurementsOf(document)) {
        if (EqualsIgnoreCase(m->Name, source_name)) {
          source = m;
          break;
        }
      }
      if (!source) continue;
      // "speed" becomes "speed.cdf". A dot anywhere, even in a directory name, prevents the
      // addition.
      if (rule_file.find('.') == std::string::npos) rule_file += ".cdf";
      // A bare name is searched for in the calculation directories; one with a path separator goes
      // to the engine as it is.
      if (rule_file.find_first_of("\\/") == std::string::npos) {
        rule_file = FindCalcFile(rule_file);
        if (rule_file.empty()) continue;
      }
      size_t before = MeasurementsOf(document).size();
      if (Calculate(document, services, rule_file, source) != 0) continue;
      // Without an appended result neither a measurement is named nor the source deleted.
      std::vector<tMeasurementNode*> after = MeasurementsOf(document);
      if (after.size() <= before) continue;
      // The old count is the index of the first new measurement: with 3 before, the result is
      // after[3]. This holds because results are appended at the end.
      after[before]->Name = result;
      document.UpdateNodeCaption(after[before]->Node);
      ++run.calculated;
      // The source goes last, after its replacement exists and has its name. Its pointer must not
      // be used after this.
      if (replace) document.DeleteItem(source->Node, true);
    }
  }
  // Independent of CdfCount and of any success above. Without a save service, a document that has
  // no file name yet is not written.
  if (FindKeyValue(section.begin(), section.end(), "AutoSave", value) && std::atol(value.c_str()) != 0) {
    if (services.save) {
      services.save(document);
    } else if (!document.FileName.empty()) {
      WriteDocument(document, document.FileName);
    }
  }
}

}  // namespace

tAutoCalcRun RunAutoCalc(Document& document, const tAutoCalcServices& services) {
  tAutoCalcRun run;
  tDevice* device = document.GetFirstDevice();
  if (!device) return run;
  run.measurements = MeasurementsOf(document).size();
  std::vector<tAutoCalc> list = CollectAutoCalcList(*device);
  run.rules = list.size();
  // With an empty list no question is asked and earlier results stay, but the rule files of the
  // comment still run below.
  if (!list.empty()) {
    bool asked = false;
    TreeNode* root = document.MeasurementsRoot();
    // The index moves on only past a child that stays; after a deletion the next child has taken
    // its place.
    for (size_t i = 0; i < root->ChildCount();) {
      auto* m = dynamic_cast<tMeasurementNode*>(root->Child(i)->Data());
      if (!m || m->Name != kAutoCalcResultName) {
        ++i;
        continue;
      }
      // Asked at most once, and before the first deletion, so any answer but Yes leaves the
      // document unchanged. The rule files of the comment are then skipped too.
      if (!asked) {
        asked = true;
        if (CurrentUserInterface().MessageBox(kAutoCalcQuestion, "KORAX", MB_YESNOCANCEL | MB_ICONQUESTION) != IDYES) {
          run.cancelled = true;
          return run;
        }
      }
      size_t count = root->ChildCount();
      document.DeleteItem(root->Child(i), true);
      if (root->ChildCount() == count) ++i;  // not deleted: go on past it
    }
    // Taken after the deletion and before the first calculation, so neither old nor new results
    // serve as sources. Both loops use this list, which needs its nodes to stay alive while the
    // engine appends.
    std::vector<tMeasurementNode*> sources = MeasurementsOf(document);
    for (tMeasurementNode* source : sources) {
      std::string text = BuildGpsRulesText(list, *device);
      if (!text.empty() && RunRulesText(document, services, text, source)) ++run.calculated;
    }
    for (tMeasurementNode* source : sources) {
      std::vector<std::string> names;
      for (const tMeasSignal& signal : source->Signals) names.push_back(signal.Name);
      // Depends on the signal names of this source, unlike the GPS text, so measurements with
      // different signals can get different rules.
      std::string text = BuildMpxRulesText(list, names);
      if (!text.empty() && RunRulesText(document, services, text, source)) ++run.calculated;
    }
  }
  RunCommentRuleFiles(document, *device, services, run);
  return run;
}

tAutoCalcRun RunAutoCalc(const std::string& file_name, const tAutoCalcServices& services) {
  // With no lookup function or no such open document, the result is an empty run, which
  // AutoCalcRunText reports as a document without calculated signals.
  Document* document = services.find_document ? services.find_document(file_name) : nullptr;
  return document ? RunAutoCalc(*document, services) : tAutoCalcRun{};
}

std::string AutoCalcRunText(const tAutoCalcRun& run) {
  const std::string command = "Update AutoCalc Signals: ";
  // The order of the tests matters: a cancelled run also has rules and a calculated count of 0, so
  // it has to be caught first. The later tests go from the missing precondition to the missing
  // result.
  if (run.cancelled) return command + "cancelled; the earlier results are kept.";
  if (run.rules == 0)
    return command + "the document has no automatically calculated signals.";
  if (run.measurements == 0) return command + "the document holds no measurement to calculate from.";
  if (run.calculated == 0) return command + "nothing could be calculated.";
  return command + std::to_string(run.calculated) + (run.calculated == 1 ? " measurement" : " measurements") +
         " calculated.";
}

}  // namespace qv
