/*
 * Checks which lines are offered for writing a card and for listing measurements, and how the
 * state behind them is taken from a card folder. The first two tests feed hand-made snapshots to
 * BuildWriteTargets and BuildMeasurementList and compare the resulting texts. The last one builds
 * real folders and runs TakeCardVolumeSnapshot on them. File and Card assemble the snapshots, and
 * Texts reduces targets to what is compared.
 */
#include "deviceops/card/card_targets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/card_file_builder.h"

namespace qv {
namespace {

using S = CardMeasurementState;

const CardVolume kE{"/dev/sdb1", "/media/E", "E"};
const CardVolume kF{"/dev/sdc1", "/media/F", "F"};

// The exists argument fills the readable flag as well, so a file that is there but cannot be
// opened needs readable cleared afterwards, as MeasurementList does.
CardFileSnapshot File(uint32_t serial, bool exists, S state = S::CardFileInvalid, uint32_t end = 0) {
  return {serial, exists, exists, state, end, {}};
}

CardVolumeSnapshot Card(const CardVolume& volume, CardFileSnapshot folder, std::vector<CardFileSnapshot> loggers) {
  return {volume, true, folder, std::move(loggers)};
}

std::vector<std::string> Texts(const std::vector<CardTarget>& targets) {
  std::vector<std::string> texts;
  for (const CardTarget& target : targets) texts.push_back(target.text);
  return texts;
}

TEST(CardTargets, WriteTargets) {
  struct Case {
    const char* name;
    std::vector<CardVolumeSnapshot> volumes;
    std::vector<std::string> texts;
  };
  // The cases follow one rule per card: the card folder is offered while no logger folder holds a
  // file, and the logger folders while the card folder holds none. With 4711 written, both loggers
  // remain but the plain "E: VOXL1" goes; with both kinds written nothing is left.
  const std::vector<Case> cases = {
      {"fresh card", {Card(kE, File(kNoCardSerial, false), {})}, {"E: VOXL1"}},
      {"no card folder", {CardVolumeSnapshot{kE, false, {}, {}}}, {}},
      {"logger folders without files",
       {Card(kE, File(kNoCardSerial, false), {File(4711, false), File(4712, false)})},
       {"E: VOXL1", "E: VOXL1 S/N 4711", "E: VOXL1 S/N 4712"}},
      {"one logger folder written",
       {Card(kE, File(kNoCardSerial, false), {File(4711, true), File(4712, false)})},
       {"E: VOXL1 S/N 4711", "E: VOXL1 S/N 4712"}},
      {"the card folder written", {Card(kE, File(kNoCardSerial, true), {File(4711, false)})}, {"E: VOXL1"}},
      {"both written", {Card(kE, File(kNoCardSerial, true), {File(4711, true)})}, {}},
      {"serial above 99999999", {Card(kE, File(kNoCardSerial, false), {File(100000000, true)})},
       {"E: VOXL1 S/N 100000000"}},
      {"two cards", {Card(kE, File(kNoCardSerial, false), {}), Card(kF, File(kNoCardSerial, true), {})},
       {"E: VOXL1", "F: VOXL1"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Texts(BuildWriteTargets(c.volumes)), c.texts) << c.name;
  const std::vector<CardTarget> targets =
      BuildWriteTargets({Card(kE, File(kNoCardSerial, false), {File(100000000, false)})});
  // The logger comes after the card folder, at index 1; the size is asserted first because
  // indexing a shorter vector is undefined.
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_EQ(targets[1].serial, 100000000u);
  EXPECT_EQ(targets[1].volume, kE);
}

TEST(CardTargets, MeasurementList) {
  // Empty, invalid, missing and unsupported files drop out; unsaved, saved and special ones stay,
  // with the card folder ahead of its loggers. 655360 / 1024 gives 640 KB, 12582912 / 1048576
  // gives 12 MB, and 100 bytes carry no unit.
  const std::vector<CardVolumeSnapshot> volumes = {
      Card(kE, File(kNoCardSerial, true, S::CardMeasurementUnsaved, 655360),
           {File(1, true, S::CardFileEmpty), File(2, true, S::CardFileInvalid),
            File(4711, true, S::CardMeasurementSaved, 12582912), File(4712, false),
            File(4713, true, S::CardMeasurementSpecial, 1024)}),
      Card(kF, File(kNoCardSerial, true, S::CardFileVersionUnsupported), {File(9, true, S::CardMeasurementUnsaved, 100)}),
  };
  EXPECT_EQ(Texts(BuildMeasurementList(volumes)),
            (std::vector<std::string>{"E: VOXL1 (640 KB)", "E: VOXL1 S/N 4711 (12 MB, already saved)",
                                      "E: VOXL1 S/N 4713 (1 KB)", "F: VOXL1 S/N 9 (100)"}));
  // A card file that exists but cannot be opened is not listed.
  CardFileSnapshot locked = File(4711, true, S::CardMeasurementUnsaved, 100);
  locked.readable = false;
  EXPECT_TRUE(BuildMeasurementList({Card(kE, File(kNoCardSerial, false), {locked})}).empty());
}

TEST(CardTargets, SnapshotsReadTheCard) {
  testing::CardRootScope card;
  const CardVolume volume{card.Root(), card.Root(), card.Root()};
  EXPECT_FALSE(TakeCardVolumeSnapshot(volume, true).has_card);
  // This folder gets no file, so its logger is listed with exists false, ahead of 4712, whose file
  // is built next.
  card.MakeFolder(0, "00004711");
  testing::CardFileBuilder().Segment({0x7FFF, 2, 0, 0}).WriteTo(card.CardFile(0, "00004712"));
  const CardVolumeSnapshot snapshot = TakeCardVolumeSnapshot(volume, true);
  ASSERT_TRUE(snapshot.has_card);
  EXPECT_FALSE(snapshot.folder.exists);
  ASSERT_EQ(snapshot.loggers.size(), 2u);
  EXPECT_FALSE(snapshot.loggers[0].exists);
  EXPECT_TRUE(snapshot.loggers[1].readable);
  EXPECT_EQ(snapshot.loggers[1].state, S::CardMeasurementSaved);
  EXPECT_EQ(snapshot.loggers[1].end_of_data, 4608u + 512 + 2 * 512);
  // Without states nothing is opened.
  EXPECT_FALSE(TakeCardVolumeSnapshot(volume, false).loggers[1].readable);
}

}  // namespace
}  // namespace qv
