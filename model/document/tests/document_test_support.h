// Test support for documents: a builder that lays out ".krx" bytes by hand, field by field, so that
// tests compare the writer against the layout as documented rather than against itself.
#pragma once

#include <cstdint>
#include <string>

#include "model/document/document_format.h"
#include "model/files/disk_space.h"
#include "model/tff/tests/tagged_file_test_support.h"
#include "platform/byte_order.h"

namespace qv::testing {

// The figures of a disk with ample room, for tests whose saves must not depend on the real disk.
inline bool AmpleDisk(const std::string&, DiskFigures& f) {
  f.free_available = f.total = f.total_free = uint64_t(1) << 40;
  f.cluster_size = 1;
  f.sector_size = 512;
  return true;
}

class KrxBytes {
 public:
  KrxBytes& Number(uint32_t v) {
    unsigned char b[7];
    const uint32_t n = EncodeTffNumber(v, b);
    bytes.insert(bytes.end(), b, b + n);
    return *this;
  }
  KrxBytes& Raw(const Bytes& b) {
    bytes.insert(bytes.end(), b.begin(), b.end());
    return *this;
  }
  KrxBytes& Raw(const void* p, size_t n) {
    const auto* c = static_cast<const unsigned char*>(p);
    bytes.insert(bytes.end(), c, c + n);
    return *this;
  }
  KrxBytes& Text(uint32_t id, const std::string& s) { return Number(id).Number(uint32_t(s.size())).Raw(s.data(), s.size()); }
  KrxBytes& U8(uint32_t id, uint8_t v) { return Number(id).Raw(&v, 1); }
  KrxBytes& U16(uint32_t id, uint16_t v) {
    unsigned char b[2];
    StoreLE16(b, v);
    return Number(id).Raw(b, 2);
  }
  KrxBytes& U32(uint32_t id, uint32_t v) {
    unsigned char b[4];
    StoreLE32(b, v);
    return Number(id).Raw(b, 4);
  }
  KrxBytes& F64(uint32_t id, std::initializer_list<double> values) {
    Number(id);
    for (double v : values) {
      unsigned char b[8];
      StoreLEDouble(b, v);
      Raw(b, 8);
    }
    return *this;
  }
  KrxBytes& End() { return Number(0); }

  // The magic and the fixed format block.
  KrxBytes& Start() { return Raw(kTffMagic, 4).Raw(DocumentFormatBlock()); }
  // Root field 1 as the program writes it.
  KrxBytes& Header(const std::string& creator = "KORAX", Bytes version = {1, 0, 1, 0}) {
    Number(1).Text(1, creator).Number(2).Raw(version).Text(3, "Quorvik Davidizizu GmbH");
    return Text(4, DocumentCreatedByText()).End();
  }
  // Root field 4 with every setting of the given options.
  KrxBytes& RecordingOptions(const tOnlineRecordingOptions& o) {
    Number(4).U8(1, o.UseRingBuffer).U8(2, o.InterruptCurves).U8(3, o.UseMaxDuration).F64(4, {o.MaxDuration});
    U8(5, o.UseMaxSize).U32(6, o.MaxSize).U8(7, o.ForceAsync).U8(8, o.UseDifferentSamplingRate);
    F64(9, {o.SamplingRate}).U8(10, o.UpdateSlots).F64(11, {o.SlotRefreshRate}).U8(12, o.UpdateCurves);
    return F64(13, {o.CurveDrawingRate}).U8(14, o.BackgroundRefresh).End();
  }

  Bytes bytes;
};

}  // namespace qv::testing
