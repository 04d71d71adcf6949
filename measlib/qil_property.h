// The property tree of the import library: typed values with their conversions, and the node classes
// whose virtual operations the exported functions forward to.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "measlib/qil_string.h"

namespace qv::measlib {

class QilObject;

// Type codes as callers see them.
enum QilTypeCode : uint32_t {
  kQilNode = 0x00,
  kQilFlag = 0x01,
  kQilInt8 = 0x02,
  kQilInt16 = 0x03,
  kQilInt32 = 0x04,
  kQilInt64 = 0x05,
  kQilUInt8 = 0x08,
  kQilUInt16 = 0x09,
  kQilUInt32 = 0x0A,
  kQilUInt64 = 0x0B,
  kQilFloat32 = 0x20,
  kQilFloat64 = 0x21,
  kQilFloat80 = 0x22,
  kQilTime64 = 0x28,
  kQilData = 0x40,
  kQilString = 0x42,
  kQilVector = 0x81,
  kQilIterator = 0x82,
};

// A stored value. Integers are kept widened (signed as Int64, unsigned as UInt64), floating point
// values as extended.
struct QilVariant {
  enum Kind : uint32_t { kEmpty = 0, kSigned = 5, kUnsigned = 11, kExtended = 0x22, kTime64 = 0x28, kData = 0x40, kString = 0x42 };

  Kind kind = kEmpty;
  int64_t i = 0;
  uint64_t u = 0;
  long double x = 0;
  double time = 0;
  QilString text;
  std::vector<unsigned char> data;

  void Clear() { *this = QilVariant(); }
  // Stores a value given by its type code and address; fails (leaving the variant empty) for codes
  // that hold no number.
  bool Set(uint32_t type, const void* value);
  static QilVariant Signed(int64_t v);
  static QilVariant Unsigned(uint64_t v);
  static QilVariant Extended(long double v);
  static QilVariant Time(double days);
  static QilVariant String(QilString s);
};

// Writes the value in the width of the target type; succeeds only when the value fits it.
bool ConvertQilVariant(const QilVariant& variant, uint32_t type, void* out);

class QilProperty {
 public:
  // Appends the new node to the parent's children (when there is a parent); the parent owns it.
  template <typename Node, typename... Args>
  static Node* Create(QilProperty* parent, int32_t index, uint32_t type, Args&&... args) {
    auto node = std::make_unique<Node>(index, type, std::forward<Args>(args)...);
    Node* raw = node.get();
    if (parent) parent->Adopt(std::move(node));
    else node.release();
    return raw;
  }
  // A node without parent, owned by the caller.
  template <typename Node, typename... Args>
  static std::unique_ptr<Node> CreateDetached(int32_t index, uint32_t type, Args&&... args) {
    return std::make_unique<Node>(index, type, std::forward<Args>(args)...);
  }

  QilProperty(int32_t index, uint32_t type) : type_(type), index_(index) {}
  QilProperty(const QilProperty&) = delete;
  QilProperty& operator=(const QilProperty&) = delete;
  virtual ~QilProperty();

  virtual QilProperty* GetProperty(int32_t index, uint32_t* type);
  virtual uint32_t GetVectorSize();
  virtual QilProperty* GetVectorItem(uint32_t position, uint32_t* type);
  virtual bool ResizeVector(uint32_t size);
  virtual uint32_t GetIteratorItemSize();
  virtual uint32_t GetIteratorItemCount();
  virtual bool RewindIterator();
  virtual bool GetNextIteratorItems(void* buffer, uint32_t count);
  virtual bool GetStringLength(uint32_t* length);
  virtual bool GetString(QilString* text);
  virtual bool SetString(const QilString& text);
  virtual bool GetDataSize(uint32_t* size);
  virtual bool GetData(void* buffer, uint32_t buffer_size, uint32_t* size);
  virtual bool SetData(const void* data, uint32_t size);
  virtual bool GetValue(uint32_t type, void* out);
  virtual bool SetValue(uint32_t type, const void* value);

  uint32_t Type() const { return type_; }
  int32_t Index() const { return index_; }
  QilProperty* Parent() const { return parent_; }
  QilObject* Owner() const { return owner_; }
  size_t ChildCount() const { return children_.size(); }
  QilVariant& Value() { return value_; }
  // Destroys a child with everything below it.
  void DestroyChild(QilProperty* child);
  // Makes the node the root of an object's tree.
  void SetOwner(QilObject* owner) { owner_ = owner; }

 private:
  void Adopt(std::unique_ptr<QilProperty> child);

  QilProperty* parent_ = nullptr;
  std::vector<std::unique_ptr<QilProperty>> children_;
  uint32_t type_;
  int32_t index_;
  QilVariant value_;
  QilObject* owner_ = nullptr;
};

// Shows the owning object's language: index 1 the stored identifier (settable), index 2 the
// effective one.
class QilLocalProperty : public QilProperty {
 public:
  using QilProperty::QilProperty;
  bool GetValue(uint32_t type, void* out) override;
  bool SetValue(uint32_t type, const void* value) override;
};

// Index 3: the owning object's file path; setting it loads the file. Index 4 (read only): 1 when
// the last loaded document ends early or holds a damaged measurement record, so that the tree shows
// only the measurements before it; 0 when it was read whole.
class QilControlProperty : public QilProperty {
 public:
  using QilProperty::QilProperty;
  bool GetString(QilString* text) override;
  bool SetString(const QilString& text) override;
  bool GetValue(uint32_t type, void* out) override;
};

}  // namespace qv::measlib
