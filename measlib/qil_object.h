// Objects of the import library: the fixed tree (language, file path, contents), the class
// identifier parser and the text form of date-time values.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "measlib/qil_property.h"
#include "measlib/qil_string.h"

namespace qv::measlib {

class QilObject {
 public:
  QilObject();
  QilObject(const QilObject&) = delete;
  QilObject& operator=(const QilObject&) = delete;
  virtual ~QilObject();

  virtual bool GetLanguage(uint16_t* language);
  virtual bool GetEffectiveLanguage(uint16_t* language);
  virtual bool SetLanguage(uint16_t language);
  virtual bool SetPath(const QilString& path);
  virtual bool GetPath(QilString* path);

  QilProperty* Root() const { return root_.get(); }
  // Whether the document of the last successful load was cut short or damaged after the
  // measurements it shows (root/3/4 reads 1 then, else 0).
  bool LoadIncomplete() const { return load_incomplete_; }
  // root/4: the contents, rebuilt by each successful load.
  QilProperty* Contents() const { return contents_; }

 protected:
  // Replaces root/4 with a new, empty node and returns it.
  QilProperty* RenewContents();

  uint16_t language_ = 0x400;
  QilString path_;
  bool load_incomplete_ = false;

 private:
  std::unique_ptr<QilProperty> root_;
  QilProperty* contents_ = nullptr;
};

// The object for ".krx" measurement documents: setting the path loads the document.
class QilKoraxObject : public QilObject {
 public:
  bool SetPath(const QilString& path) override { return Load(path); }
  bool Load(const QilString& path);
};

using QilClassId = std::array<uint8_t, 16>;

// Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"; the digits, read as one 128-bit number, are
// stored least significant byte first.
bool ParseClassIdText(std::string_view text, QilClassId& id);
// Creates the object whose class has the identifier; null for an unknown or malformed identifier.
QilObject* CreateQilObject(std::string_view class_id_text);

// "YYYY-MM-DD hh:mm:ss.uuuuuu" of a day count since 1899-12-30; "" for 0.
std::string FormatTime64Text(double days);

}  // namespace qv::measlib
