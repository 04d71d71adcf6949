// Write to CF Card on a card with 1 GiB of free space, as the user starts it in "Select CF Card":
// the dialog writes the logger's configuration and fills the rest of the card file for the recording
// (1 GiB of 0xCC), its progress window on the window's thread. Timed: the longest a key waits on the
// window's thread from the click of OK until the dialog is done (key_wait_ms; a timer every
// millisecond stands for the keys), against the same thread while a plain thread writes the same
// 1 GiB into a file in 1 MiB pieces and the window's thread only runs its events
// (reference_key_wait_ms); and the whole write against the plain write (speed_vs_plain_write). The
// card's free space is taken as 1 GiB, so that the reserve ends there; the files lie in $TMPDIR and
// are removed after each round.
#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "deviceops/card/card_dialogs.h"
#include "gui/qt/modal_display.h"
#include "gui/qt/qt_user_interface.h"
#include "model/document/document.h"
#include "model/files/disk_space.h"
#include "model/settings/settings.h"
#include "model/ui/ui_services.h"
#include "platform/scoped_override.h"
#include "testing/card_device_document.h"
#include "testing/card_file_builder.h"
#include "testing/settings_scope.h"
#include "widgets_application.h"

namespace {

constexpr uint64_t kFreeSpace = uint64_t{1} << 30;
constexpr uint32_t kPiece = 1 << 20;

void EnsureApplication() { qv::bench::EnsureWidgetsApplication("bench_card_write"); }

// The plain write: 1 GiB of 0xCC into a new file in 1 MiB pieces.
void PlainWrite(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) std::abort();
  std::vector<char> piece(kPiece, '\xCC');
  for (uint64_t done = 0; done < kFreeSpace; done += kPiece)
    if (::pwrite(fd, piece.data(), piece.size(), static_cast<off_t>(done)) != static_cast<ssize_t>(piece.size()))
      std::abort();
  ::close(fd);
}

void BM_WriteToCfCardKeyWait(benchmark::State& state) {
  EnsureApplication();
  qv::testing::SettingsScope settings;
  std::filesystem::create_directories(std::string(std::getenv("HOME")) + "/KORAX");
  qv::gui::QtUserInterface ui;
  qv::UserInterfaceScope ui_scope(ui);
  bool refused = false;
  qv::gui::ModalAnswerScope answer([&](QDialog&) {
    refused = true;
    return int(QDialog::Rejected);
  });
  qv::ScopedOverride<qv::DiskQuery> disk(qv::SetDiskQuery, [](const std::string&, qv::DiskFigures& f) {
    f.free_available = f.total_free = kFreeSpace;
    f.total = 2 * kFreeSpace;
    f.cluster_size = 4096;
    f.sector_size = 512;
    return true;
  });
  qv::testing::CardRootScope cards(1);
  cards.MakeFolder(0);
  qv::testing::CardLoggerDrivers loggers;
  std::unique_ptr<qv::Document> document = loggers.MakeDocument({"oil"}, {"oil"}, {});
  const qv::CardVolume volume{cards.Root(0), cards.Root(0), "Card0"};
  const std::string plain = cards.Root(0) + "/plain.bin";

  double key_wait_ms = 0, reference_wait_ms = 0;
  auto ours = [&] {
    qv::CardDialogServices services;
    services.readable_volumes = [&] { return std::vector<qv::CardVolume>{volume}; };
    qv::CopyToCfCardPresenter dialog(*document, nullptr, services);
    dialog.FormShow();
    bool done = false;
    key_wait_ms = std::max(key_wait_ms, qv::bench::LongestKeyWait(
                                            [&] {
                                              dialog.OkButtonClick();
                                              done = true;
                                            },
                                            [&] { return done; }));
    if (dialog.modal_result != qv::kModalOk) refused = true;
  };
  auto reference = [&] {
    reference_wait_ms = std::max(reference_wait_ms, qv::bench::LongestKeyWaitBeside([&] { PlainWrite(plain); }));
  };
  // Each side starts as a user's command does, with nothing of the other side's gigabyte still to be
  // written back: its file is removed and the disk synchronised outside the timing. The order of the
  // sides changes from one round to the next.
  auto settle = [&] {
    std::filesystem::remove(cards.CardFile(0));
    std::filesystem::remove(plain);
    ::sync();
  };
  auto seconds = [](auto& side) {
    const auto start = std::chrono::steady_clock::now();
    side();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  // A first round, not counted, takes the process's one-time loads (the first window shown, its
  // fonts): KORAX has shown its windows before the user writes a card.
  settle();
  ours();
  settle();
  reference();
  key_wait_ms = reference_wait_ms = 0;
  double ours_total = 0, reference_total = 0;
  bool reference_first = false;
  for (auto _ : state) {
    settle();
    double reference_time = 0;
    if (reference_first) {
      reference_time = seconds(reference);
      settle();
    }
    const double our_time = seconds(ours);
    if (!reference_first) {
      settle();
      reference_time = seconds(reference);
    }
    reference_first = !reference_first;
    state.SetIterationTime(our_time);
    ours_total += our_time;
    reference_total += reference_time;
  }
  settle();
  state.counters["speed_vs_plain_write"] = ours_total > 0 ? reference_total / ours_total : 0.0;
  if (refused) state.SkipWithError("the dialog did not write the card");
  state.counters["key_wait_ms"] = key_wait_ms;
  state.counters["reference_key_wait_ms"] = reference_wait_ms;
  state.counters["key_wait_over_reference"] = reference_wait_ms > 0 ? key_wait_ms / reference_wait_ms : 0;
}
BENCHMARK(BM_WriteToCfCardKeyWait)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
