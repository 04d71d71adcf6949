// Field lines split and joined, against copying the same line into a std::string; reference-counted
// string copies and copy on write, against std::string copies.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "paired.h"
#include "tool/field_line.h"
#include "tool/simple_string.h"

namespace {

// A typical option line of a device description: bare words, numbers, a quoted text with escapes.
const char kLine[] =
    "Analog, 12, 0x1F, 'Channel \\'A\\'', 1.5e-3, mV, \"a, b\", , 'x'=9, last field";

void BM_SplitLine(benchmark::State& state) {
  tbCStringArray* arr = nullptr;
  for (auto _ : state) {
    arr = tbCStringArrayAssignLine(arr, kLine);
    benchmark::DoNotOptimize(arr);
  }
  tbCStringArrayDestroy(arr);
  state.SetItemsProcessed(state.iterations());  // lines per second
}
BENCHMARK(BM_SplitLine);

void BM_SplitLineAndDecodeFields(benchmark::State& state) {
  tbCStringArray* arr = nullptr;
  for (auto _ : state) {
    arr = tbCStringArrayAssignLine(arr, kLine);
    uint32_t total = 0;
    for (uint32_t i = 0; i < tbCStringArrayGetSize(arr); ++i) {
      uint32_t length = 0;
      tbCStringArrayGetData(arr, i, &length);
      total += length;
    }
    benchmark::DoNotOptimize(total);
  }
  tbCStringArrayDestroy(arr);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SplitLineAndDecodeFields);

void BM_JoinLine(benchmark::State& state) {
  tbCStringArray* arr = tbCStringArrayAssignLine(nullptr, kLine);
  for (auto _ : state) benchmark::DoNotOptimize(tbCStringArrayGetLine(arr));
  tbCStringArrayDestroy(arr);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_JoinLine);

// Reference: one copy of the line's bytes per line.
void BM_CopyLineReference(benchmark::State& state) {
  std::string copy;
  for (auto _ : state) {
    copy.assign(kLine, sizeof kLine - 1);
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CopyLineReference);

// Splitting against the plainest split of the same line: cut at every comma, blanks trimmed, each
// field copied into a std::string (quotes and escapes not looked at), 10,000 lines a side per pair
// (counter "of_plain_split": the plain split's time over ours).
void BM_SplitLineAgainstPlainSplit(benchmark::State& state) {
  tbCStringArray* arr = nullptr;
  std::vector<std::string> fields;
  qv::bench::RunPaired(
      state, "of_plain_split",
      [&] {
        for (int i = 0; i < 10000; ++i) {
          arr = tbCStringArrayAssignLine(arr, kLine);
          benchmark::DoNotOptimize(arr);
        }
      },
      [&] {
        for (int i = 0; i < 10000; ++i) {
          fields.clear();
          std::string_view rest(kLine, sizeof kLine - 1);
          for (;;) {
            const size_t comma = rest.find(',');
            std::string_view field = rest.substr(0, comma);
            while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
            while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
            fields.emplace_back(field);
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
          }
          benchmark::DoNotOptimize(fields.data());
        }
      });
  tbCStringArrayDestroy(arr);
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_SplitLineAgainstPlainSplit)->UseManualTime()->MinTime(0.5);

void BM_SimpleStringCopy(benchmark::State& state) {
  tSimpleString original(std::string(static_cast<size_t>(state.range(0)), 'x').c_str());
  for (auto _ : state) {
    tSimpleString copy(original);  // one increment of the count
    benchmark::DoNotOptimize(copy.get());
  }
}
BENCHMARK(BM_SimpleStringCopy)->Arg(16)->Arg(4096);

void BM_StdStringCopyReference(benchmark::State& state) {
  std::string original(static_cast<size_t>(state.range(0)), 'x');
  for (auto _ : state) {
    std::string copy(original);
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(BM_StdStringCopyReference)->Arg(16)->Arg(4096);

// Copy, then write one byte: the shared block is copied once.
void BM_SimpleStringCopyOnWrite(benchmark::State& state) {
  tSimpleString original(std::string(static_cast<size_t>(state.range(0)), 'x').c_str());
  for (auto _ : state) {
    tSimpleString copy(original);
    copy.MutableData()[0] = 'y';
    benchmark::DoNotOptimize(copy.get());
  }
}
BENCHMARK(BM_SimpleStringCopyOnWrite)->Arg(16)->Arg(4096);

void BM_SimpleStringAssign(benchmark::State& state) {
  std::string text(static_cast<size_t>(state.range(0)), 'x');
  tbSimpleString* s = nullptr;
  for (auto _ : state) {
    s = tbSimpleStringAssignString(s, text.c_str());  // reuses its block once it is large enough
    benchmark::DoNotOptimize(s);
  }
  tbSimpleStringDestroy(s);
}
BENCHMARK(BM_SimpleStringAssign)->Arg(16)->Arg(4096);

void BM_StdStringAssignReference(benchmark::State& state) {
  std::string text(static_cast<size_t>(state.range(0)), 'x');
  std::string s;
  for (auto _ : state) {
    s.assign(text.c_str());
    benchmark::DoNotOptimize(s.data());
  }
}
BENCHMARK(BM_StdStringAssignReference)->Arg(16)->Arg(4096);

void BM_MemcpyReference(benchmark::State& state) {
  std::string text(static_cast<size_t>(state.range(0)), 'x');
  std::string target(text.size(), '\0');
  for (auto _ : state) {
    std::memcpy(target.data(), text.data(), text.size());
    benchmark::DoNotOptimize(target.data());
  }
}
BENCHMARK(BM_MemcpyReference)->Arg(16)->Arg(4096);

}  // namespace
