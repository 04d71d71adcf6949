// Script values owned by their holder: a value is made empty (the number 0) when the holder is made
// and its blocks are given back through pcbVariableDestroyData when the holder goes, on every way out.
// A copy of a holder shares the value's blocks as the run time's copies do (each holder gives back its
// own reference), a moved-from holder is empty, so each reference is freed exactly once. They work
// only through the exported pcbVariable* functions, so hosts, script link libraries and tests may use
// them as the run time does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "script/rtm.h"

namespace qv {

// One value, for a result to be filled, a copy to work on, a value handed to the run time, or a
// test's argument.
//   OwnedVariable result;
//   RTMCallBack(rtm, function, argument, 1, result.get());
//   return pcbVariableGetDouble(result.get());
class OwnedVariable {
 public:
  OwnedVariable() { pcbVariableInit(&value_); }
  explicit OwnedVariable(double number) { pcbVariableInitFromDouble(&value_, number); }
  // A text of the bytes up to the first zero.
  explicit OwnedVariable(const char* text) {
    tbSimpleString* s = tbSimpleStringCreateFromString(text);
    pcbVariableInitFromString(&value_, s);
    tbSimpleStringDestroy(s);
  }
  // A copy of the value (sharing its blocks as the run time's copies do); empty for a null value.
  static OwnedVariable CopyOf(const pcVariable* value) {
    OwnedVariable copy;
    pcbVariableInitFromVariable(&copy.value_, value);
    return copy;
  }
  // An array of copies of the items, in their order.
  static OwnedVariable ArrayOf(const pcVariable* items, uint32_t count) {
    OwnedVariable array;
    pcbVariableInitFromVariableArray(&array.value_, items, count);
    return array;
  }
  static OwnedVariable ArrayOf(const std::vector<OwnedVariable>& items) {
    std::vector<pcVariable> values;
    values.reserve(items.size());
    for (const OwnedVariable& item : items) values.push_back(item.value_);
    return ArrayOf(values.data(), static_cast<uint32_t>(values.size()));
  }
  // The reference to function number (a script function's entry + 1, or an external reference).
  static OwnedVariable FunctionReference(uint32_t number) {
    OwnedVariable reference;
    pcbVariableAssignFunctionIndex(&reference.value_, number);
    return reference;
  }

  OwnedVariable(const OwnedVariable& other) { pcbVariableInitFromVariable(&value_, &other.value_); }
  OwnedVariable& operator=(const OwnedVariable& other) {
    pcbVariableAssignVariable(&value_, &other.value_);
    return *this;
  }

  OwnedVariable(OwnedVariable&& other) noexcept : value_(other.value_) { pcbVariableInit(&other.value_); }
  OwnedVariable& operator=(OwnedVariable&& other) noexcept {
    if (this != &other) {
      pcbVariableDestroyData(&value_);
      value_ = other.value_;
      pcbVariableInit(&other.value_);
    }
    return *this;
  }
  ~OwnedVariable() { pcbVariableDestroyData(&value_); }

  pcVariable* get() { return &value_; }
  const pcVariable* get() const { return &value_; }
  pcVariable* operator->() { return &value_; }
  const pcVariable* operator->() const { return &value_; }

 private:
  pcVariable value_;
};

// Values side by side, as the run time takes an argument list or the items of an array, each made
// empty and freed with the holder.
class OwnedVariables {
 public:
  explicit OwnedVariables(size_t count = 0) : values_(count) {
    for (pcVariable& value : values_) pcbVariableInit(&value);
  }
  OwnedVariables(OwnedVariables&& other) noexcept : values_(std::move(other.values_)) { other.values_.clear(); }
  OwnedVariables& operator=(OwnedVariables&& other) noexcept {
    if (this != &other) {
      Release();
      values_ = std::move(other.values_);
      other.values_.clear();
    }
    return *this;
  }
  OwnedVariables(const OwnedVariables&) = delete;
  OwnedVariables& operator=(const OwnedVariables&) = delete;
  ~OwnedVariables() { Release(); }

  // A new empty value after the others, for lists whose length is known only at the end. The
  // values are plain records: the earlier ones may move in memory, as a vector's items do.
  pcVariable& Append() {
    values_.emplace_back();
    pcbVariableInit(&values_.back());
    return values_.back();
  }

  pcVariable* data() { return values_.data(); }
  const pcVariable* data() const { return values_.data(); }
  uint32_t size() const { return static_cast<uint32_t>(values_.size()); }
  pcVariable& operator[](size_t i) { return values_[i]; }
  const pcVariable& operator[](size_t i) const { return values_[i]; }
  pcVariable* begin() { return values_.data(); }
  pcVariable* end() { return values_.data() + values_.size(); }

 private:
  void Release() {
    for (pcVariable& value : values_) pcbVariableDestroyData(&value);
    values_.clear();
  }
  std::vector<pcVariable> values_;
};

}  // namespace qv
