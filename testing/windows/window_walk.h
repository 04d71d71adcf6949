// Test support: a walk over a running program's windows as a user takes it. Every field the user
// types into is found in the widget tree (never from a list of names) and given the texts users get
// wrong; every text a window shows is read for names that lost their spelling. What the walk finds is
// compared with a table of known faults, which must shrink as they are mended.
#pragma once

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "gui/core/number_text.h"
#include "gui/core/str_to_number.h"
#include "gui/core/window_keys.h"
#include "gui/qt/modal_display.h"
#include "platform/c_numbers.h"

namespace qv::testing {

// ---- what is typed ------------------------------------------------------------------------------

// The texts every field that takes a number is given: a word, nothing, blanks in front, a number with
// a tail, one too large for any double, a negative zero, a decimal comma, a fraction.
inline const std::vector<std::string> kNumberCases = {"abc", "", " -5", "12abc", "1e999", "-0", "1,5", "0.4"};
// Colour fields: no colour at all, and a colour text far too long.
inline const std::vector<std::string> kColourCases = {"zz", "#12345678901"};

// A text that a field of numbers shows: a decimal number, or hexadecimal digits (identifiers).
inline bool NumberLike(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return false;
  if (gui::ParseTypedNumber(trimmed.toStdString())) return true;
  static const QRegularExpression hex("^[0-9A-Fa-f]+$");
  return hex.match(trimmed).hasMatch();
}

// Whether the text a field shows after a store is what was typed: the same text (blanks at the ends
// and letter case aside, as hexadecimal digits are shown in capitals), or the same number.
inline bool ReadsAsTyped(const QString& shown, const std::string& typed) {
  const QString given = QString::fromStdString(typed).trimmed();
  if (shown.trimmed().compare(given, Qt::CaseInsensitive) == 0) return true;
  const std::optional<double> a = gui::ParseTypedNumber(shown.toStdString());
  const std::optional<double> b = gui::ParseTypedNumber(typed);
  if (a && b && *a == *b) return true;
  // Hexadecimal digits shown with leading zeros.
  bool shown_hex = false, given_hex = false;
  const qulonglong shown_value = shown.trimmed().toULongLong(&shown_hex, 16);
  const qulonglong given_value = given.toULongLong(&given_hex, 16);
  return shown_hex && given_hex && shown_value == given_value;
}

inline bool IsRed(const QWidget& field) { return field.palette().color(QPalette::Base) == QColor(Qt::red); }

// Colour fields are named so in every program ("CurveColor", "GridColor", ...).
inline bool IsColourField(const QWidget& field) {
  return field.objectName().contains("Color", Qt::CaseInsensitive) ||
         field.objectName().contains("Colour", Qt::CaseInsensitive);
}

// The fields of a window the user types into: shown (on its tab, once the tab is brought forward),
// enabled and not read-only; the line edit of an editable combo box is the box's.
inline std::vector<QLineEdit*> TypedFields(QWidget& window) {
  std::vector<QLineEdit*> fields;
  for (QLineEdit* line : window.findChildren<QLineEdit*>()) {
    if (line->isReadOnly() || !line->isEnabled()) continue;
    if (qobject_cast<QComboBox*>(line->parentWidget()) != nullptr) continue;
    if (line->objectName().isEmpty() || line->objectName().startsWith("qt_")) continue;
    if (line->window() != &window && !window.isAncestorOf(line)) continue;
    fields.push_back(line);
  }
  return fields;
}

// The line edits of a window's enabled editable combo boxes, which TypedFields leaves to walks of
// their own.
inline std::vector<QLineEdit*> EditableComboFields(QWidget& window) {
  std::vector<QLineEdit*> fields;
  for (QComboBox* combo : window.findChildren<QComboBox*>()) {
    if (!combo->isEditable() || !combo->isEnabled() || combo->lineEdit() == nullptr) continue;
    if (combo->objectName().isEmpty() || combo->objectName().startsWith("qt_")) continue;
    if (combo->lineEdit()->isReadOnly()) continue;
    fields.push_back(combo->lineEdit());
  }
  return fields;
}

// Brings forward every tab that holds the widget, as the user opens the tab before typing.
inline void BringForward(QWidget& widget) {
  std::vector<std::pair<QTabWidget*, QWidget*>> tabs;
  for (QWidget* w = &widget; w != nullptr && !w->isWindow(); w = w->parentWidget()) {
    QWidget* parent = w->parentWidget();
    // A tab widget's pages sit in its stacked widget.
    if (parent != nullptr && parent->parentWidget() != nullptr)
      if (auto* tab = qobject_cast<QTabWidget*>(parent->parentWidget())) tabs.emplace_back(tab, w);
  }
  for (auto it = tabs.rbegin(); it != tabs.rend(); ++it) {
    const int index = it->first->indexOf(it->second);
    if (index >= 0 && it->first->isTabEnabled(index)) it->first->setCurrentIndex(index);
  }
  QCoreApplication::processEvents();
}

// Types the text into the field as the user does: the old text selected and overtyped.
inline void TypeInto(QLineEdit& field, const std::string& text) {
  field.setFocus();
  field.selectAll();
  field.del();
  // Letters beyond ASCII come as a key with their text, as an input method gives them.
  const QString typed = QString::fromStdString(text);
  for (qsizetype i = 0; i < typed.size(); ++i) {
    if (typed[i].unicode() < 0x80) {
      QTest::keyClick(&field, typed[i].toLatin1());
      continue;
    }
    const qsizetype length = typed[i].isHighSurrogate() && i + 1 < typed.size() ? 2 : 1;
    QTest::sendKeyEvent(QTest::Click, &field, Qt::Key_unknown, typed.mid(i, length), Qt::NoModifier);
    i += length - 1;
  }
}

// A number a sentence names, and whether it names it in hexadecimal digits ("a hexadecimal number
// from 0 to 7FF", "hexadecimal from 0010 to 07FF"), as the field it speaks of takes it typed.
struct NamedNumber {
  double value = 0;
  bool hex = false;
  // The number as it is typed into that field.
  std::string Typed() const {
    return hex ? FormatC("%llX", static_cast<unsigned long long>(value)) : gui::NumberText(value);
  }
};
inline bool ByValue(const NamedNumber& a, const NamedNumber& b) { return a.value < b.value; }

// The numbers a sentence names, the typed text taken out: the ends of a hexadecimal range in its
// digits (with or without the word "number", leading zeros and all), every other number in decimal.
inline std::vector<NamedNumber> NumbersNamed(QString sentence, const std::string& typed) {
  if (!typed.empty()) sentence.remove(QString::fromStdString(typed));
  std::vector<NamedNumber> numbers;
  static const QRegularExpression hex_range(
      "hexadecimal (?:number )?(?:from ([0-9A-F]+) to ([0-9A-F]+)|of at most ([0-9A-F]+))");
  for (auto match = hex_range.globalMatch(sentence); match.hasNext();) {
    const QRegularExpressionMatch range = match.next();
    for (int end = 1; end <= 3; ++end) {
      bool read = false;
      const qulonglong value = range.captured(end).toULongLong(&read, 16);
      if (read) numbers.push_back({static_cast<double>(value), true});
    }
  }
  sentence.remove(hex_range);
  static const QRegularExpression number("-?\\d+(\\.\\d+)?([eE][-+]?\\d+)?");
  for (auto match = number.globalMatch(sentence); match.hasNext();) {
    const std::optional<double> value = gui::ParseTypedNumber(match.next().captured(0).toStdString());
    if (value) numbers.push_back({*value, false});
  }
  return numbers;
}

// ---- names ----------------------------------------------------------------------------------------

// The parts of the names the walk's programs are given (ü, 測定, 🚗), each as it shows when its UTF-8
// bytes are read as single-byte characters.
inline const std::vector<std::string> kGarbledNameParts = {"\u00C3\u00BC", "\u00E6\u00B8\u00AC\u00E5\u00AE\u0161",
                                                           "\u00F0\u0178\u0161\u2014"};

// Every text a window shows: its title, labels, buttons, group boxes, fields, combo items, tab
// captions, the items and headers of its lists, tables and trees (the first 200 rows of each).
inline std::vector<QString> ShownTexts(QWidget& window) {
  std::vector<QString> texts{window.windowTitle()};
  for (QLabel* label : window.findChildren<QLabel*>()) texts.push_back(label->text());
  for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) texts.push_back(button->text());
  for (QGroupBox* box : window.findChildren<QGroupBox*>()) texts.push_back(box->title());
  for (QLineEdit* line : window.findChildren<QLineEdit*>()) texts.push_back(line->text());
  for (QComboBox* combo : window.findChildren<QComboBox*>())
    for (int i = 0; i < combo->count(); ++i) texts.push_back(combo->itemText(i));
  for (QTabWidget* tabs : window.findChildren<QTabWidget*>())
    for (int i = 0; i < tabs->count(); ++i) texts.push_back(tabs->tabText(i));
  for (QAbstractItemView* view : window.findChildren<QAbstractItemView*>()) {
    QAbstractItemModel* model = view->model();
    if (model == nullptr) continue;
    int rows_read = 0;
    std::function<void(const QModelIndex&)> rows = [&](const QModelIndex& parent) {
      for (int r = 0; r < model->rowCount(parent) && rows_read < 200; ++r, ++rows_read)
        for (int c = 0; c < model->columnCount(parent); ++c) {
          const QModelIndex index = model->index(r, c, parent);
          texts.push_back(index.data().toString());
          if (c == 0 && model->hasChildren(index)) rows(index);
        }
    };
    rows({});
    for (int c = 0; c < model->columnCount(); ++c) texts.push_back(model->headerData(c, Qt::Horizontal).toString());
  }
  return texts;
}

// What is wrong with the shown text: a name's UTF-8 read as single bytes, or a name whose letters
// became question marks.
inline std::string NameFault(const QString& text) {
  for (const std::string& part : kGarbledNameParts)
    if (text.contains(QString::fromStdString(part))) return "UTF-8 read as single bytes: \"" + text.toStdString() + "\"";
  // A suite text of single-byte characters ("Mæ¸¬ Maß”") read as UTF-8.
  for (const char* misread : {"M\u6E2C", "Ma\u07D4"})
    if (text.contains(QString::fromStdString(misread)))
      return "single-byte characters read as UTF-8: \"" + text.toStdString() + "\"";
  if (text.contains(QChar(QChar::ReplacementCharacter)))
    return "bytes that are no UTF-8 shown as replacement characters: \"" + text.toStdString() + "\"";
  // 測定 or 🚗 that became "?" where the text holds the rest of a name of the walk.
  if (text.contains(QString::fromStdString("\u00FC ?? ?")))
    return "letters became \"?\": \"" + text.toStdString() + "\"";
  return {};
}

// ---- the record of the walk -----------------------------------------------------------------------

// One thing the walk found wrong: in which window, which field, for which typed text, and what (its
// kind first: the known-fault table names kinds).
struct Finding {
  std::string window;
  std::string field;
  std::string typed;
  std::string kind;
  std::string detail;
};

// A fault known to be there now, by window, field, the typed texts and kind. Window and field are
// patterns in which "*" stands for any text; the typed texts are listed with "|" between them (each
// must still fail), or "*" for any.
struct KnownFault {
  const char* window;
  const char* field;
  const char* typed;
  const char* kind;
};

inline bool Fits(std::string_view pattern, std::string_view text) {
  if (pattern.empty()) return text.empty();
  if (pattern.front() == '*') {
    for (size_t skip = 0; skip <= text.size(); ++skip)
      if (Fits(pattern.substr(1), text.substr(skip))) return true;
    return false;
  }
  return !text.empty() && pattern.front() == text.front() && Fits(pattern.substr(1), text.substr(1));
}

// The typed texts an entry lists.
inline std::vector<std::string> TypedCases(const KnownFault& known) {
  std::vector<std::string> cases;
  std::string_view rest = known.typed;
  for (size_t bar = rest.find('|'); ; bar = rest.find('|')) {
    cases.emplace_back(rest.substr(0, bar));
    if (bar == std::string_view::npos) break;
    rest.remove_prefix(bar + 1);
  }
  return cases;
}

// The kinds of finding.
inline constexpr char kStoredOtherwise[] = "stored other than typed";
inline constexpr char kRefusedUnsaid[] = "refused without a sentence naming what it takes";
inline constexpr char kRefusedNotRed[] = "refused without a red field";
inline constexpr char kRefusedButStored[] = "refused, but stored";
inline constexpr char kEscapeTraps[] = "not left with Esc after a refusal";
inline constexpr char kCloseTraps[] = "not left with the close box after a refusal";
inline constexpr char kLargestRefused[] = "the largest value its sentence offers is refused";
inline constexpr char kAboveKept[] = "one above the largest value its sentence offers is kept";
inline constexpr char kGarbledName[] = "a name shown garbled";

class WalkLog {
 public:
  // The scratch folder of the test, shown as "<scratch>" in what the walk reports.
  explicit WalkLog(std::string program, std::string scratch = {})
      : program_(std::move(program)),
        scratch_{scratch, scratch.empty() ? scratch : std::filesystem::path(scratch).lexically_normal().string()} {}

  void Window(const std::string& window) { windows_.insert(Scrub(window)); }
  void Field(const std::string& window, const std::string& field) { fields_.insert(Scrub(window) + " / " + field); }
  void NotReached(const std::string& what, const std::string& why) {
    unreached_.push_back(Scrub(what) + ": " + Scrub(why));
  }
  void Fault(const std::string& window, const std::string& field, const std::string& typed, const char* kind,
             const std::string& detail) {
    findings_.push_back({Scrub(window), field, typed, kind, Scrub(detail)});
  }
  // Reads every text the window shows for garbled names.
  void CheckNames(QWidget& window, const std::string& name) {
    std::set<std::string> seen;
    for (const QString& text : ShownTexts(window)) {
      const std::string fault = NameFault(text);
      if (!fault.empty() && seen.insert(fault).second) Fault(name, "-", "-", kGarbledName, fault);
    }
  }
  bool Reached(const std::string& window) const { return windows_.count(Scrub(window)) != 0; }

  // Prints what the walk reached and found, and fails on each finding the table does not know and on
  // each entry of the table for this program that found nothing (mended: take it out).
  void Report(const std::vector<KnownFault>& known) {
    std::string text = program_ + ": the walk reached " + std::to_string(windows_.size()) + " windows and " +
                       std::to_string(fields_.size()) + " fields that take numbers or colours\n";
    for (const std::string& w : windows_) text += "  window: " + w + "\n";
    for (const std::string& f : fields_) text += "  field: " + f + "\n";
    for (const std::string& u : unreached_) text += "  not reached: " + u + "\n";
    // For each entry, the typed texts that still failed.
    std::vector<std::set<std::string>> used(known.size());
    for (const Finding& f : findings_) {
      bool listed = false;
      for (size_t i = 0; i < known.size(); ++i) {
        if (!Fits(known[i].window, f.window) || !Fits(known[i].field, f.field) || f.kind != known[i].kind) continue;
        const std::vector<std::string> cases = TypedCases(known[i]);
        const bool any = cases.size() == 1 && cases[0] == "*";
        if (!any && std::find(cases.begin(), cases.end(), f.typed) == cases.end()) continue;
        used[i].insert(any ? "*" : f.typed);
        listed = true;
      }
      text += std::string(listed ? "  known fault: " : "  FAULT: ") + f.window + " / " + f.field + " / \"" + f.typed +
              "\": " + f.kind + " (" + f.detail + ")\n";
      if (!listed)
        ADD_FAILURE() << program_ << ": " << f.window << " / " << f.field << " / \"" << f.typed << "\": " << f.kind
                      << " (" << f.detail << ")";
    }
    for (size_t i = 0; i < known.size(); ++i) {
      for (const std::string& typed : TypedCases(known[i])) {
        if (used[i].count(typed)) continue;
        text += std::string("  MENDED: ") + known[i].window + " / " + known[i].field + " / \"" + typed + "\": " +
                known[i].kind + "\n";
        ADD_FAILURE() << program_ << ": the known fault " << known[i].window << " / " << known[i].field << " / \""
                      << typed << "\": " << known[i].kind << " no longer shows: take it out of the table";
      }
    }
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
  }

 private:
  // The folder as given and as the programs may spell it (without a doubled slash).
  std::string Scrub(std::string text) const {
    for (const std::string& folder : scratch_) {
      if (folder.empty()) continue;
      for (size_t at = text.find(folder); at != std::string::npos; at = text.find(folder, at))
        text.replace(at, folder.size(), "<scratch>");
    }
    return text;
  }

  std::string program_;
  std::string scratch_[2];
  std::set<std::string> windows_;
  std::set<std::string> fields_;
  std::vector<std::string> unreached_;
  std::vector<Finding> findings_;
};

// ---- what the program says ------------------------------------------------------------------------

// The sentences the program says while a case runs: its message boxes (answered as the user answers
// them: No where it asks, else the box's escape button), its status bars and the field's tool tip.
class Sayings {
 public:
  void Clear() {
    boxes_.clear();
    for (QWidget* w : QApplication::topLevelWidgets())
      for (QStatusBar* bar : w->findChildren<QStatusBar*>()) bar->clearMessage();
  }
  void Box(QMessageBox& box) { boxes_.push_back(box.text()); }
  static int Answer(QMessageBox& box) {
    if (box.button(QMessageBox::No) != nullptr) return QMessageBox::No;
    if (box.escapeButton() != nullptr) return box.standardButton(box.escapeButton());
    return QMessageBox::Ok;
  }

  // Everything said, the field's tool tip with it.
  std::vector<QString> Said(const QWidget* field) const {
    std::vector<QString> said = boxes_;
    for (QWidget* w : QApplication::topLevelWidgets())
      for (QStatusBar* bar : w->findChildren<QStatusBar*>())
        if (!bar->currentMessage().isEmpty()) said.push_back(bar->currentMessage());
    if (field != nullptr && !field->toolTip().isEmpty()) said.push_back(field->toolTip());
    return said;
  }

  // Whether a sentence says what the field takes: something beyond the request to correct the
  // entries; for a number the field refuses, a number (the range it takes).
  static bool NamesWhatItTakes(const std::vector<QString>& said, const std::string& typed) {
    const bool number = gui::ParseTypedNumber(typed).has_value();
    for (QString sentence : said) {
      sentence.remove(QString::fromStdString(gui::kInvalidEntriesHint));
      sentence = sentence.trimmed();
      if (sentence.isEmpty()) continue;
      if (!number || !NumbersNamed(sentence, typed).empty()) return true;
    }
    return false;
  }

 private:
  std::vector<QString> boxes_;
};

// ---- a field given every case ---------------------------------------------------------------------

// How a field is reached and stored, for the walk of its cases: an editor page of a window with a
// tree (stored with Enter, shown again by selecting another node and coming back, left with Esc) or
// a dialog (stored with OK, shown again by opening it again).
class FieldPlace {
 public:
  virtual ~FieldPlace() = default;
  // What happened to a typed text.
  struct Outcome {
    bool refused = false;
    bool red = false;
    std::vector<QString> said;
    bool left_by_escape = true;  // after a refusal
    bool left_by_close = true;   // after a refusal
    bool reached = true;
    // The field's text as shown when opened again after the store, where the store already opened it
    // again (a page left and shown again); nothing where Shown() must open it.
    std::optional<QString> shown_after;
  };
  // Types the text into the field and stores it.
  virtual Outcome Store(const std::string& typed) = 0;
  // The field's text as shown when it is opened again; nothing when it cannot be reached.
  virtual std::optional<QString> Shown() = 0;
};

// Gives the field its cases: number fields every number case, colour fields the colour cases; a field
// that keeps "abc" as typed and did not show a number takes text, and is left as it was.
// True when the field takes numbers or colours.
inline bool WalkField(WalkLog& log, const std::string& window, const std::string& field_name, bool colour,
                      FieldPlace& place) {
  const std::optional<QString> original = place.Shown();
  if (!original) {
    log.NotReached(window + " / " + field_name, "the field could not be shown again");
    return false;
  }
  const bool number = NumberLike(*original);
  std::vector<std::string> cases = colour ? kColourCases : kNumberCases;
  std::vector<NamedNumber> offered;
  // What the field shows after the outcome's store, opened again.
  auto shown_after = [&](const FieldPlace::Outcome& outcome) {
    return outcome.shown_after ? outcome.shown_after : place.Shown();
  };
  // Puts the field's first text back where it shows another.
  auto restore = [&](const std::optional<QString>& now) {
    if (now && *now != *original) place.Store(original->toStdString());
  };
  // Judges what a store did: true when refused, false when kept, nothing when not reached.
  auto judge = [&](const std::string& typed, const FieldPlace::Outcome& outcome) -> std::optional<bool> {
    if (!outcome.reached) return std::nullopt;
    if (outcome.refused) {
      if (!outcome.red) log.Fault(window, field_name, typed, kRefusedNotRed, "");
      if (!Sayings::NamesWhatItTakes(outcome.said, typed)) {
        std::string said;
        for (const QString& s : outcome.said) said += (said.empty() ? "" : " | ") + s.toStdString();
        log.Fault(window, field_name, typed, kRefusedUnsaid, said.empty() ? "nothing said" : said);
      }
      for (const QString& s : outcome.said) {
        const std::vector<NamedNumber> numbers = NumbersNamed(s, typed);
        if (numbers.size() >= 2) offered.push_back(*std::max_element(numbers.begin(), numbers.end(), ByValue));
      }
      if (!outcome.left_by_escape) log.Fault(window, field_name, typed, kEscapeTraps, "");
      if (!outcome.left_by_close) log.Fault(window, field_name, typed, kCloseTraps, "");
      const std::optional<QString> shown = shown_after(outcome);
      if (shown && *shown != *original)
        log.Fault(window, field_name, typed, kRefusedButStored,
                  "shows \"" + shown->toStdString() + "\" where it showed \"" + original->toStdString() + "\"");
      restore(shown);
      return true;
    }
    const std::optional<QString> shown = shown_after(outcome);
    if (!shown) return std::nullopt;
    if (!ReadsAsTyped(*shown, typed))
      log.Fault(window, field_name, typed, kStoredOtherwise, "shown as \"" + shown->toStdString() + "\"");
    restore(shown);
    return false;
  };
  auto try_case = [&](const std::string& typed) { return judge(typed, place.Store(typed)); };
  for (const std::string& typed : cases) {
    const FieldPlace::Outcome outcome = place.Store(typed);
    if (!outcome.reached) {
      log.NotReached(window + " / " + field_name, "hidden or disabled there");
      return false;
    }
    // The first case tells a field of text from one of numbers: text keeps "abc" as typed. A field
    // that shows what it showed before whatever is typed keeps nothing (a name to save under, a
    // choice of a file): it holds no value to check.
    if (!colour && typed == cases.front() && !number && !outcome.refused) {
      const std::optional<QString> shown = shown_after(outcome);
      if (shown && ReadsAsTyped(*shown, typed)) {
        restore(shown);
        return false;
      }
      if (shown && *shown == *original) {
        log.NotReached(window + " / " + field_name, "it keeps nothing typed there when opened again");
        return false;
      }
    }
    judge(typed, outcome);
  }
  log.Field(window, field_name);
  if (!offered.empty()) {
    const NamedNumber largest = *std::max_element(offered.begin(), offered.end(), ByValue);
    const std::string at = largest.Typed();
    const std::string above = NamedNumber{largest.value + 1, largest.hex}.Typed();
    const std::optional<bool> at_refused = try_case(at);
    if (at_refused && *at_refused) log.Fault(window, field_name, at, kLargestRefused, "");
    const FieldPlace::Outcome outcome = place.Store(above);
    if (outcome.reached && !outcome.refused) {
      const std::optional<QString> shown = shown_after(outcome);
      if (shown && ReadsAsTyped(*shown, above)) log.Fault(window, field_name, above, kAboveKept, "");
      else if (shown) log.Fault(window, field_name, above, kStoredOtherwise, "shown as \"" + shown->toStdString() + "\"");
      restore(shown);
    } else if (outcome.reached) {
      restore(shown_after(outcome));
    }
  }
  return true;
}

}  // namespace qv::testing
