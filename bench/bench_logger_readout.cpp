// Saving a logger's recording: a whole 8 MB logger memory read through the simulated logger (no
// latency) in the saving's chunks and written as a document, against reading the same bytes from a
// file in the same chunks and writing them to a new file, the two timed in turn. The counter
// "of_file_copy" is the save's speed as a fraction of the plain copy's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "deviceops/readout/save_measurement.h"
#include "model/devicerecord/document_devices.h"
#include "model/document/document_file.h"
#include "model/driver/add_device.h"
#include "model/driver/driver_directory.h"
#include "paired.h"
#include "platform/scoped_override.h"
#include "testing/fake_device_manager_client.h"
#include "testing/scratch_directory.h"
#include "testing/simulated_logger_client.h"
#include "testing/simulated_logger_memory.h"

namespace {

// The benchmark's fixture builds a device document from a made-up driver text, stores that
// document's bytes in the header of a simulated logger memory, fills the sample area with a
// pattern and opens the logger through a simulated client. The memory description read back over
// that client then drives both timed sides: it sets the save request's range and the chunk size
// shared with the plain copy. Setup runs once, before the timing, so only the save and the copy
// are measured.
constexpr uint32_t kMemory = 8u * 1048576;
constexpr uint32_t kFastBegin = 0x1000;
constexpr uint32_t kSlowBegin = 0x600000;

std::string Description() {
  std::string analog;
  // The loop bound must agree with AnalogInCount=4 below; the first value on each line is the
  // index plus one, so input 0 gives "AnalogIn0=1,unused,...".
  for (int i = 0; i < 4; ++i)
    analog += "AnalogIn" + std::to_string(i) + "=" + std::to_string(i + 1) + ",unused,0,0,65535,10,0,0,100,10,3,0,100\n";
  return "[Info]\nId=MX40R\nDriver=F6B\n[English]\nShortName=MX40R\nLongName=MX40 Logger\n[Properties]\n"
         "TrigCount=1\nAnalogInCount=4\n" +
         analog;
}

// A file that cannot be opened gives an empty string, not an error.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A full, wrapped-free memory: 4 fast inputs up to the slow area, 4 slow ones to the end.
struct Logger {
  Logger() {
    // The driver text has to be registered before ReadDriverList, and the list read before
    // AddDevice looks up "MX40R".
    client_fake.AddDriverText(scratch.File("mx40r.dat"), Description());
    drivers.ReadDriverList();
    hooks.emplace(drivers);

    qv::Document parameters;
    qv::tDevice& device = *parameters.GetDevice(qv::AddDevice(parameters, drivers, "MX40R"));
    const char* names[] = {"a", "b", "c", "d"};
    for (int i = 0; i < 4; ++i) {
      // The same name goes into the input and into both record lists, since the records refer to
      // their source by name.
      device.AnalogIn[i].Name = tSimpleString(names[i]);
      device.Record.FastRec.emplace_back().Source = tSimpleString(names[i]);
      device.Record.SlowRec.emplace_back().Source = tSimpleString(names[i]);
    }
    qv::SaveToFileDirect(parameters, scratch.File("parameters.krx"));

    memory.SetIdentity("MX40R", 300);
    // The fast area spans 0x1000 to 0x600000 (6,287,360 bytes) and the slow one 0x600000 to
    // 0x800000 (2,097,152 bytes), together the 8,384,512 bytes of samples written below.
    memory.SetConfiguration({kFastBegin, kSlowBegin, kSlowBegin, kMemory, 0, {1, 2, 3, 4}, {}});
    // Each write pointer stands at the end of its area, which makes both areas full.
    memory.SetWritePointers(kSlowBegin, kMemory);
    memory.SetMeasurementIdentity("recid001");
    qv::testing::SimulatedLoggerMemory::Header header;
    header.identity_copy = "recid001";
    header.file_name = "bench.krx";
    header.document = FileBytes(scratch.File("parameters.krx"));
    memory.SetHeader(header);
    memory.SetSampling(1, 40);
    memory.SetClock(10000);
    std::string samples(kMemory - kFastBegin, '\0');
    // The product alone repeats every 256 bytes; the shifted term adds one per 8192 bytes, so byte
    // 0 is 0 and byte 8192 is 1.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<char>(i * 131 + (i >> 13));
    memory.Write(kFastBegin, samples);
    client.AddLogger("/dev/ttyS0", memory);
    handle = client.DevOpen(0);
    // Needs the handle from DevOpen, and must come after the memory is filled in, because the save
    // takes its range and size from this description.
    qv::ReadMemoryDescription(client, handle, {false, false, 300}, {false, 2026}, description);

    // The reference reads the same bytes from a file.
    std::ofstream(scratch.File("memory.bin"), std::ios::binary) << samples;
  }

  qv::testing::ScratchDirectory scratch;
  qv::testing::FakeDeviceManagerClient client_fake;
  // Keeps a pointer to client_fake, so it is declared after it and destroyed before it.
  qv::DriverDirectory drivers{&client_fake};
  std::optional<qv::DocumentDevicesScope> hooks;
  qv::testing::SimulatedLoggerMemory memory;
  qv::testing::SimulatedLoggerClient client;
  uint32_t handle = 0;
  qv::tLoggerMemoryDescription description;
};

void BM_SaveLoggerMemory(benchmark::State& state) {
  Logger logger;
  qv::tSaveMeasurementRequest request;
  request.Client = &logger.client;
  request.Handle = logger.handle;
  request.Source.Description = &logger.description;
  request.First = &logger.description.WholeMemory;
  request.Count = 1;
  request.Names = {logger.scratch.File("saved.krx")};
  const uint32_t chunk = qv::SaveChunkSize(logger.description.UsedBytes);
  std::vector<char> buffer(chunk);
  const std::string source = logger.scratch.File("memory.bin");
  const std::string copy = logger.scratch.File("copy.bin");
  bool saved = true;

  qv::bench::RunPaired(
      state, "of_file_copy",
      [&] {
        logger.client.calls.clear();
        // The call stands left of && so that it still runs after an earlier failure, while one
        // failure keeps saved false.
        saved = qv::SaveLoggerMeasurement(request) && saved;
      },
      [&] {
        const int in = ::open(source.c_str(), O_RDONLY);
        const int out = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        for (ssize_t n; (n = ::read(in, buffer.data(), buffer.size())) > 0;) {
          if (::write(out, buffer.data(), size_t(n)) != n) std::abort();
        }
        ::fsync(out);
        ::close(out);
        ::close(in);
      });
  if (!saved) state.SkipWithError("the save failed");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(logger.description.UsedBytes));
}
BENCHMARK(BM_SaveLoggerMemory)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
