// The device parameter file: the exact bytes for small devices, and the failures that leave an
// existing file alone.
#include "deviceops/paramfile/parameter_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "model/device/device.h"
#include "testing/device_builder.h"
#include "testing/scratch_directory.h"

namespace qv {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void Channels(SimpleVector<int>& list, std::initializer_list<int> values) {
  list.SetSize(values.size());
  size_t i = 0;
  for (int v : values) list[i++] = v;
}

void Head(tDevice& d) {
  d.Name = tSimpleString("Test rig");
  d.Port = tSimpleString("LPT1");
  d.Id = tSimpleString("MX40P");
  d.CompatibleId = tSimpleString("MX40");
  d.CompatiblePlugInId = tSimpleString("MX40P");
  d.SampleCounter.TimeBase = tScaledFactor{1.0, -3};
  d.RateRatio = 10;
}

const char* const kHead =
    "[Parameters]\r\nLangID=eng\r\nFileName=/data/rig.krx\r\nFileData=/tmp/DriverTemp/DEVICE.P02\r\nDevNo=2\r\n"
    "Name=Test rig\r\nPort=LPT1\r\nId=MX40P\r\nCompatibleId=MX40\r\nCompatiblePlugInId=MX40P\r\n"
    "SamplingRate=0.001\r\nRateRatio=10\r\nIgnoreCalibration=0\r\n";

std::string Write(tDevice& d) {
  d.UpdateInputList();
  d.UpdateOutputList();
  d.AssignChannels();
  std::ostringstream out;
  WriteParameterLines(d, out, "/data/rig.krx", "/tmp/DriverTemp/DEVICE.P02", 2);
  return out.str();
}

TEST(ParameterFile, DeviceWithoutItemsWritesCountsAndAnEmptyInputSection) {
  tDevice d;
  Head(d);
  EXPECT_EQ(Write(d), std::string(kHead) +
                          "AnalogInCount=0\r\nTableSignalCount=0\r\nTableCount=0\r\nDigitalInCount=0\r\n"
                          "SerialInBaudrate=57600\r\nSerialInCount=0\r\nCalcCount=0\r\nAnalogOutCount=0\r\n"
                          "DigitalOutCount=0\r\nPortOutCount=0\r\nInitText=\r\nDisplayCount=0\r\n\r\n[Input]\r\n"
                          "InCount=0\r\n\r\n");
}

TEST(ParameterFile, ItemsWriteTheirLines) {
  tDevice d;
  Head(d);
  Channels(d.MpcChannels, {5, 6, 7, 8});
  d.AnalogIn.SetSize(2);
  for (uint32_t i = 0; i < 2; ++i) {
    testing::NameInput(d.AnalogIn[i], i ? "unused" : "oil", InputType::Analog, i);
    d.AnalogIn[i].Device = &d;
    d.AnalogIn[i].Channel = 5 + i;
  }
  // 0..65535 raw is 0..100 degC, falling the other way for the trigger test below.
  tAnalogIn& oil = d.AnalogIn[0];
  oil.ScaleRaw0 = 0, oil.ScalePhys0 = 100, oil.ScaleRaw1 = 65535, oil.ScalePhys1 = 0;
  oil.Unit = tSimpleString("\xb0" "C");
  d.RS232.Inputs.SetSize(1);
  testing::NameInput(d.RS232.Inputs[0], "", InputType::Serial);
  d.RS232.Inputs[0].Address = 0x7f;
  d.Calc.resize(1);
  testing::NameInput(d.Calc[0], "a,b", InputType::Calculated);
  d.Record.FastRec.resize(1);
  testing::NameOutput(d.Record.FastRec[0], "oil");
  d.Record.Triggers.SetSize(2);
  testing::NameOutput(d.Record.Triggers[0], "oil", 0);
  d.Record.Triggers[0].Condition = 1;
  d.Record.Triggers[0].Threshold = 150;  // beyond the range: raw below 0
  d.Record.RingBuffer = 1;
  d.Record.InvertedStaticTrigger = 1;
  d.Record.MemorySize = 4096;
  std::string text = Write(d);

  EXPECT_NE(text.find("AnalogInCount=2\r\nAnalogIn0=1\r\nAnalogIn1=0\r\nTableSignalCount=0\r\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("SerialInCount=1\r\nSerialIn0=0,7f\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("CalcCount=1\r\nCalc0=0,0,0,,0,0,0,0,0,0,0,0,0\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("FastRec=5\r\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("SlowRec="), std::string::npos);
  EXPECT_NE(text.find("MultipleSegments=1\r\nStopTimer=0\r\nStartTriggerMode=0\r\nRecSize=4096\r\n"
                      "RecControlFlags=37\r\nTriggerCount=2\r\nTrigger0=2,5,0\r\nTrigger1=0,0,0\r\n"),
            std::string::npos)
      << text;
  // The degree sign is escaped and so quoted; the falling characteristic has slope -100/65535. An
  // input that is not in use still has its channel and its name.
  EXPECT_NE(text.find("[Input]\r\nInCount=2\r\nIn0=5,oil,-0.0015259021896696,100,\"\\260C\",0,65535\r\n"
                      "In1=6,unused,1,0,,0,65535\r\n\r\n"),
            std::string::npos)
      << text;
}

TEST(ParameterFile, FailuresLeaveAnExistingFileAlone) {
  testing::ScratchDirectory dir;
  std::string path = dir.File(kParameterFileName);
  { std::ofstream(path, std::ios::binary) << "old"; }
  tDevice d;
  Head(d);
  d.Port = tSimpleString("");
  EXPECT_FALSE(WriteParameterFile(d, path, "", "", 0));
  EXPECT_EQ(ReadAll(path), "old");
  Head(d);
  EXPECT_FALSE(WriteParameterFile(d, dir.File("missing/DEVICE.P01"), "", "", 0));
  ASSERT_TRUE(WriteParameterFile(d, path, "/data/rig.krx", "/tmp/DriverTemp/DEVICE.P02", 2));
  EXPECT_EQ(ReadAll(path).rfind(kHead, 0), 0u);
}

}  // namespace
}  // namespace qv
