// The tree that a loaded ".krx" document shows below root/4, and the iterators that read a signal's
// samples from the document on demand.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "measlib/krx_measurement.h"
#include "measlib/qil_property.h"
#include "measlib/sample_widening.h"

namespace qv::measlib {

// The rows of one measurement's data block, fetched from the document a window at a time and shared
// by the iterators of all its signals: reading the signals side by side costs one pass over the rows.
// The file is open while at least one iterator uses it.
class KrxRowWindow {
 public:
  KrxRowWindow(QilString file_name, uint64_t data_offset, uint64_t row_size, uint64_t row_count);
  ~KrxRowWindow();
  KrxRowWindow(const KrxRowWindow&) = delete;
  KrxRowWindow& operator=(const KrxRowWindow&) = delete;

  // An iterator starts or stops using the file. Acquire fails when the file cannot be opened.
  bool Acquire();
  void Release();

  // Rows from row first on inside the window, loading the window there when needed; got is how many
  // of them (at most count) hold the bytes column to column + size. Null when row first lacks them.
  const unsigned char* Rows(uint64_t first, uint64_t count, uint64_t column, uint64_t size, uint64_t& got);
  // Reads n bytes at the file offset straight into out, past the window.
  bool ReadAt(uint64_t at, unsigned char* out, size_t n);

  uint64_t DataOffset() const { return dataOffset_; }
  uint64_t RowSize() const { return rowSize_; }

 private:
  QilString fileName_;
  uint64_t dataOffset_;
  uint64_t rowSize_;
  uint64_t rowCount_;
  int fd_ = -1;
  uint32_t users_ = 0;
  std::vector<unsigned char> window_;
  uint64_t windowFirst_ = 0;  // row of the window's first byte
  uint64_t windowBytes_ = 0;  // bytes loaded
};

// Reads the values of one signal as stored: value size bytes each, skip bytes between two values.
class QilKoraxRawDataIterator : public QilProperty {
 public:
  // The values start at offset; the iterator reads through rows of its own.
  QilKoraxRawDataIterator(int32_t index, uint32_t type, QilString file_name, uint64_t offset, uint32_t value_size,
                          uint32_t skip, uint32_t item_count);
  // The values lie column bytes into each row of the shared window.
  QilKoraxRawDataIterator(int32_t index, uint32_t type, std::shared_ptr<KrxRowWindow> rows, uint64_t column,
                          uint32_t value_size, uint32_t item_count);
  ~QilKoraxRawDataIterator() override;

  uint32_t GetIteratorItemSize() override { return valueSize_; }
  uint32_t GetIteratorItemCount() override { return itemCount_; }
  bool RewindIterator() override;
  bool GetNextIteratorItems(void* buffer, uint32_t count) override;

  // Values that lie between other signals' bytes are handed out where they stand in the window:
  // piece gets the address of the first value, the distance between two values, the number of
  // values before them in this request and their count. False (nothing passed on) for values that
  // lie back to back, which GetNextIteratorItems reads in one go. Otherwise as GetNextIteratorItems.
  using Piece = void (*)(void* context, const unsigned char* values, uint64_t stride, uint64_t done, uint64_t n);
  bool Interleaved() const { return skip_ != 0; }
  bool NextPieces(uint32_t count, Piece piece, void* context);

  uint64_t Position() const { return position_; }
  bool IsOpen() const { return open_; }

 private:
  bool Open();
  void Close();
  bool Begin(uint32_t count);
  void Finish(bool ok, uint32_t count);

  std::shared_ptr<KrxRowWindow> rows_;
  uint64_t column_;
  uint32_t valueSize_;
  uint32_t skip_;
  uint32_t itemCount_;
  bool open_ = false;
  uint64_t position_ = 0;
  unsigned char* pickTarget_ = nullptr;  // the caller's buffer while values are picked into it
};

// Reads the values of one signal converted to physical values (f64): factor x raw + offset.
class QilKoraxDataIterator : public QilProperty {
 public:
  QilKoraxDataIterator(int32_t index, uint32_t type, std::unique_ptr<QilKoraxRawDataIterator> raw, uint8_t data_type,
                       double factor, double offset, uint32_t item_count);

  uint32_t GetIteratorItemSize() override { return 8; }
  uint32_t GetIteratorItemCount() override { return itemCount_; }
  bool RewindIterator() override;
  bool GetNextIteratorItems(void* buffer, uint32_t count) override;

 private:
  struct WidenTarget {
    const QilKoraxDataIterator* self;
    double* out;
  };
  static void WidenPiece(void* context, const unsigned char* values, uint64_t stride, uint64_t done, uint64_t n);

  std::unique_ptr<QilKoraxRawDataIterator> raw_;
  SampleWidener widener_;
  uint8_t dataType_;
  double factor_;
  double offset_;
  uint32_t itemCount_;
  uint64_t position_ = 0;
};

// value = factor x raw + offset from the calibration points and the raw pre-scaling.
void SignalScaling(const measlib::KrxMeasurement& m, const measlib::KrxSignal& s, double& factor, double& offset);

// Builds the measurement tree below contents (root/4). path is the document's path as set; texts of
// the records are Windows-1252 and shown as UTF-8.
void BuildKoraxTree(QilProperty* contents, const std::vector<measlib::KrxMeasurement>& measurements,
                    const QilString& path);

}  // namespace qv::measlib
