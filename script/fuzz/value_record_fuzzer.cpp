// Fuzz entry point: reads arbitrary bytes as value records with the FileReadValue built-in until it
// stops, and writes every value read back with FileWriteValue, which must give exactly the bytes
// the value was read from. Inputs of even length come from a regular file (the reader knows the
// bytes left), odd ones from a memory stream without a file (it does not). Any other outcome than a
// crash, a sanitizer report, a leak, a huge allocation or a changed record is fine.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "script/builtins.h"
#include "script/owned_variable.h"
#include "script/run_time_module.h"

namespace {

constexpr uint16_t kFileWriteValue = 108;
constexpr uint16_t kFileReadValue = 109;

FILE* MemoryFile(const char* name) {
  int fd = ::memfd_create(name, MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  FILE* stream = ::fdopen(fd, "w+b");
  if (!stream) ::close(fd);
  return stream;
}

std::string Contents(FILE* stream) {
  std::fflush(stream);
  std::string bytes(static_cast<size_t>(::ftello(stream)), '\0');
  std::rewind(stream);
  if (std::fread(bytes.data(), 1, bytes.size(), stream) != bytes.size()) std::abort();
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* input = nullptr;
  if (size % 2 == 0) {
    input = MemoryFile("records");
    if (input && size) std::fwrite(data, 1, size, input);
    if (input) std::rewind(input);
  } else {
    input = ::fmemopen(const_cast<uint8_t*>(data), size, "rb");
  }
  FILE* output = MemoryFile("written");
  if (!input || !output) std::abort();

  pcRunTimeModule rtm;
  rtm.files = {{input}, {output}};  // handles 1 and 2, byte-exact; closed with the object
  qv::OwnedVariable handle(1.0);
  qv::OwnedVariable result;
  for (;;) {
    off_t before = ::ftello(input);
    qv::script::DispatchBuiltIn(&rtm, kFileReadValue, handle.get(), 1, result.get());
    if (pcbVariableGetSize(result.get()) != 1) break;
    off_t after = ::ftello(input);

    std::rewind(output);
    if (::ftruncate(fileno(output), 0) != 0) std::abort();
    qv::OwnedVariables arguments(2);
    pcbVariableInitFromDouble(&arguments[0], 2.0);
    pcbVariableInitFromVariable(&arguments[1], pcbVariableGetConstElt(result.get(), 0));
    qv::OwnedVariable written;
    qv::script::DispatchBuiltIn(&rtm, kFileWriteValue, arguments.data(), 2, written.get());
    std::string bytes = Contents(output);
    if (written->number != 1.0 || bytes.size() != size_t(after - before) ||
        std::memcmp(bytes.data(), data + before, bytes.size()) != 0)
      std::abort();
  }
  return 0;
}
