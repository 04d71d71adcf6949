/*
 * Builds the fixed tree of an import object, keeps the object's language and file path, turns
 * identifier text into objects and day counts into text. The language and control nodes below the
 * root hold no values of their own: they ask the object, which they find through the owner pointer
 * copied down the tree. Only the contents node, root/4, is ever replaced; the other nodes live as
 * long as the object.
 */
#include "measlib/qil_object.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/ascii_text.h"
#include "platform/day_count_date.h"
#include "platform/language_id.h"

namespace qv::measlib {

namespace {

constexpr char kKoraxClassId[] = "{35F0EC67-B7ED-4627-9EF6-563016B176B5}";

}  // namespace

// ---- Object -----------------------------------------------------------------------------------------

QilObject::QilObject() {
  root_ = QilProperty::CreateDetached<QilProperty>(0, kQilNode);
  // The owner must be set before any child is created, because Adopt copies the parent's owner at
  // that moment and later changes don't reach existing children.
  root_->SetOwner(this);
  QilProperty* language = QilProperty::Create<QilProperty>(root_.get(), 1, kQilNode);
  QilProperty::Create<QilLocalProperty>(language, 1, kQilUInt16);
  QilProperty::Create<QilLocalProperty>(language, 2, kQilUInt16);
  QilProperty::Create<QilProperty>(root_.get(), 2, kQilNode);
  QilProperty* control = QilProperty::Create<QilProperty>(root_.get(), 3, kQilNode);
  QilProperty::Create<QilControlProperty>(control, 3, kQilString);
  QilProperty::Create<QilControlProperty>(control, 4, kQilUInt32);
  contents_ = QilProperty::Create<QilProperty>(root_.get(), 4, kQilNode);
}

QilObject::~QilObject() = default;

bool QilObject::GetLanguage(uint16_t* language) {
  *language = language_;
  return true;
}

bool QilObject::GetEffectiveLanguage(uint16_t* language) {
  // 0 and 0x400 stand for the user's default language, 0x800 for the system's; this system derives
  // both from the locale environment.
  if (language_ == 0 || language_ == 0x400 || language_ == 0x800) {
    *language = qv::GetUserDefaultLangID();
  } else {
    *language = language_;
  }
  return true;
}

bool QilObject::SetLanguage(uint16_t language) {
  language_ = language;
  return true;
}

// The base object only remembers the path and reports failure, since it loads nothing;
// QilKoraxObject overrides this with a real load.
bool QilObject::SetPath(const QilString& path) {
  path_ = path;
  return false;
}

bool QilObject::GetPath(QilString* path) {
  if (path_.Empty()) return false;
  *path = path_;
  return true;
}

// Destroys the old node with everything below it, so pointers into the former contents are
// dangling after this call.
QilProperty* QilObject::RenewContents() {
  root_->DestroyChild(contents_);
  contents_ = QilProperty::Create<QilProperty>(root_.get(), 4, kQilNode);
  return contents_;
}

// ---- Class identifiers ------------------------------------------------------------------------------

bool ParseClassIdText(std::string_view text, QilClassId& id) {
  if (text.size() != 38 || text[0] != '{' || text[37] != '}') return false;
  for (size_t p : {9u, 14u, 19u, 24u}) {
    if (text[p] != '-') return false;
  }
  std::string digits;
  for (size_t p = 1; p < 37; ++p) {
    if (p == 9 || p == 14 || p == 19 || p == 24) continue;
    if (HexDigitValue(text[p]) < 0) return false;
    digits.push_back(text[p]);
  }
  // digits[0..1] is the most significant byte.
  for (size_t b = 0; b < 16; ++b) {
    // Walks the 32 digits from the end: b = 0 takes digits 30 and 31 for id[0], b = 15 takes
    // digits 0 and 1 for id[15].
    const size_t at = 30 - 2 * b;
    id[b] = static_cast<uint8_t>(HexDigitValue(digits[at]) * 16 + HexDigitValue(digits[at + 1]));
  }
  return true;
}

QilObject* CreateQilObject(std::string_view class_id_text) {
  QilClassId wanted{}, korax{};
  if (!ParseClassIdText(class_id_text, wanted) || !ParseClassIdText(kKoraxClassId, korax)) return nullptr;
  // Comparing the parsed bytes rather than the texts makes both sides go through the same parser.
  if (wanted != korax) return nullptr;
  return new QilKoraxObject();
}

// ---- Date-time text -----------------------------------------------------------------------------------

std::string FormatTime64Text(double days) {
  // A count of exactly 0 means no date, so midnight of 1899-12-30 itself has no text.
  if (days == 0 || !std::isfinite(days)) return {};
  const double whole = std::trunc(days);
  if (std::fabs(whole) > 1e9) return {};
  int year = 0, month = 0, day = 0;
  qv::CivilFromDays(static_cast<int64_t>(whole), year, month, day);
  // Before 1899-12-30 the fraction still counts the time of day forward from midnight.
  const double fraction = std::fabs(days - whole);
  // Rounded to the nearest microsecond, then split by division: 1.5 days leaves 0.5, or
  // 43200000000 microseconds, which gives 1899-12-31 12:00:00.000000.
  auto micro = static_cast<uint64_t>(fraction * 86400e6 + 0.5);
  const auto hour = static_cast<unsigned>(micro / 3600000000u);
  micro %= 3600000000u;
  const auto minute = static_cast<unsigned>(micro / 60000000u);
  micro %= 60000000u;
  const auto second = static_cast<unsigned>(micro / 1000000u);
  micro %= 1000000u;
  char text[64];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%06u", static_cast<unsigned>(year),
                static_cast<unsigned>(month), static_cast<unsigned>(day), hour, minute, second,
                static_cast<unsigned>(micro));
  return text;
}

}  // namespace qv::measlib
