// The tree that a loaded ".krx" document shows below root/4, and the iterators that read a signal's
// samples from the document on demand.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "measlib/krx_measurement.h"
#include "measlib/qil_property.h"

// Reads the values of one signal as stored: value size bytes each, skip bytes between two values.
class QilKoraxRawDataIterator : public QilProperty {
 public:
  QilKoraxRawDataIterator(int32_t index, uint32_t type, QilString fileName, uint64_t offset, uint32_t valueSize,
                          uint32_t skip, uint32_t itemCount);
  ~QilKoraxRawDataIterator() override;

  uint32_t GetIteratorItemSize() override { return valueSize_; }
  uint32_t GetIteratorItemCount() override { return itemCount_; }
  bool RewindIterator() override;
  bool GetNextIteratorItems(void* buffer, uint32_t count) override;

  uint64_t Position() const { return position_; }
  bool IsOpen() const { return fd_ >= 0; }

 private:
  bool Open();
  void Close();
  bool ReadAt(uint64_t at, unsigned char* out, size_t n);

  QilString fileName_;
  uint64_t offset_;
  uint32_t valueSize_;
  uint32_t skip_;
  uint32_t itemCount_;
  int fd_ = -1;
  uint64_t position_ = 0;
  std::vector<unsigned char> window_;  // rows of one read call when other signals' bytes lie between
};

// Reads the values of one signal converted to physical values (f64): factor x raw + offset.
class QilKoraxDataIterator : public QilProperty {
 public:
  QilKoraxDataIterator(int32_t index, uint32_t type, std::unique_ptr<QilKoraxRawDataIterator> raw, uint8_t dataType,
                       double factor, double offset, uint32_t itemCount);

  uint32_t GetIteratorItemSize() override { return 8; }
  uint32_t GetIteratorItemCount() override { return itemCount_; }
  bool RewindIterator() override;
  bool GetNextIteratorItems(void* buffer, uint32_t count) override;

 private:
  void Widen(const unsigned char* raw, uint32_t size, double* out, uint32_t count) const;

  std::unique_ptr<QilKoraxRawDataIterator> raw_;
  uint8_t dataType_;
  double factor_;
  double offset_;
  uint32_t itemCount_;
  uint64_t position_ = 0;
};

// Raw value of a data type as a double; NaN for a type without conversion or a value too short for
// its type.
double ConvertRawSample(uint8_t dataType, const unsigned char* value, uint32_t valueSize);

// value = factor x raw + offset from the calibration points and the raw pre-scaling.
void SignalScaling(const measlib::tMeasurement& m, const measlib::tMeasSignal& s, double& factor, double& offset);

// Builds the measurement tree below contents (root/4). path is the document's path as set; texts of
// the records are Windows-1252 and shown as UTF-8.
void BuildKoraxTree(QilProperty* contents, const std::vector<measlib::tMeasurement>& measurements,
                    const QilString& path);
