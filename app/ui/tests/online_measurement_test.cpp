#include "app/ui/online_measurement.h"

#include <gtest/gtest.h>

#include "model/device/device.h"

namespace qv::app {
namespace {

// A device with three named analog inputs (one unused) and one without a name.
std::unique_ptr<tDevice> ThreeInputs() {
  auto device = std::make_unique<tDevice>();
  device->AnalogIn.SetSize(4);
  const char* names[] = {"speed", "", "load", "temp"};
  for (uint32_t i = 0; i < 4; ++i) {
    device->AnalogIn[i].Name = tSimpleString(names[i]);
    device->AnalogIn[i].Used = i != 3 ? 1 : 0;
  }
  return device;
}

void AddGroup(tDevice& device, const char* name, std::vector<const char*> signals) {
  tSignalGroup group;
  group.Name = tSimpleString(name);
  for (const char* signal : signals) {
    tOutput output;
    output.Source = tSimpleString(signal);
    group.Signals.push_back(output);
  }
  device.SignalGroups.push_back(group);
}

TEST(OnlineMeasurement, TheSignalChoiceTakesAGroupOrEveryNamedInput) {
  auto device = ThreeInputs();
  std::vector<std::string> names;
  // Without groups: every named input in input order, also an unused one.
  ASSERT_TRUE(OnlineSignalNames(*device, -1, names));
  EXPECT_EQ(names, (std::vector<std::string>{"speed", "load", "temp"}));
  AddGroup(*device, "engine", {"load", "speed"});
  AddGroup(*device, "climate", {"temp"});
  const struct {
    int choice;
    std::vector<std::string> names;
  } cases[] = {
      {-1, {"load", "speed"}},  // the default is the first group, and only that
      {0, {"load", "speed"}},
      {1, {"temp"}},
      {2, {"speed", "load", "temp"}},  // past the last group: every named input
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.choice);
    ASSERT_TRUE(OnlineSignalNames(*device, c.choice, names));
    EXPECT_EQ(names, c.names);
  }
  // A device without any named input opens no online chart.
  tDevice unnamed;
  unnamed.AnalogIn.SetSize(2);
  EXPECT_FALSE(OnlineSignalNames(unnamed, -1, names));
  EXPECT_TRUE(names.empty());
}

}  // namespace
}  // namespace qv::app
