// Sound building blocks: the wave forms a frequency-like signal is played with (sine, square,
// sawtooth, triangle and tables read from ".wf" files) and the mono 16-bit PCM RIFF/WAVE file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qv::chartwin {

// The value of one wave form in [-1, 1] at a phase; one period runs over GetPeriod phase units.
class tWaveFormGenerator {
 public:
  virtual ~tWaveFormGenerator() = default;
  virtual double GetValue(double phase) const = 0;
  virtual double GetPeriod() const { return 1.0; }
};

class tSinusWaveFormGenerator : public tWaveFormGenerator {
 public:
  double GetValue(double phase) const override;
};

class tRectWaveFormGenerator : public tWaveFormGenerator {
 public:
  double GetValue(double phase) const override;
};

class tSawWaveFormGenerator : public tWaveFormGenerator {
 public:
  double GetValue(double phase) const override;
};

class tTriangleWaveFormGenerator : public tWaveFormGenerator {
 public:
  double GetValue(double phase) const override;
};

// A wave form given as a table of (time, value) points; without a table it is a sine.
class tFileWaveFormGenerator : public tWaveFormGenerator {
 public:
  tFileWaveFormGenerator() = default;

  // Reads a ".wf" file as SetText does; a missing or unreadable file gives no table (and succeeds).
  bool Load(const std::string& path, std::string* error = nullptr);
  // Takes the table from a ".wf" text: the part after "[Waveform]" up to the next "[" when the text
  // holds that section, else the whole text; the numbers in it in pairs of time and value. A number
  // that is not finite (not a number, an infinity, beyond the range of numbers; with or without a
  // sign, also "nan" or "inf" as a word of its own) refuses the table whatever the count: no table,
  // false, and a message that names the file (file_name) and the line. Otherwise fewer than 4
  // numbers or an odd count give no table, and a time smaller than the time before it refuses the
  // table as well. Equal times are a step. Values are limited to [-1, 1].
  bool SetText(std::string_view text, const std::string& file_name = "", std::string* error = nullptr);

  double GetValue(double phase) const override;
  double GetPeriod() const override { return period_; }
  size_t PointCount() const { return times_.size(); }

 private:
  std::vector<double> times_, values_;
  double period_ = 1.0;
};

// The names of the built-in wave forms, by index; indexes from 4 on are wave form files.
inline constexpr const char* kWaveFormNames[4] = {"Sinus", "Square", "Sawtooth", "Triangle"};
inline constexpr int kSawtoothWaveForm = 2;

// Appends the name (up to its last ".") of every "*.wf" file of the directory that the list does not
// hold yet, in name order.
void AddWaveFormFiles(std::vector<std::string>& list, const std::string& directory);

// The generator of a wave form index; a file entry (index 4 and above) reads "<name>.wf" from the
// first directory that holds it, else from the last one (a missing file gives a sine). A file whose
// table is refused gives null and the message.
std::unique_ptr<tWaveFormGenerator> MakeWaveFormGenerator(int index, const std::string& name,
                                                          const std::vector<std::string>& directories,
                                                          std::string* error = nullptr);

// Bytes of sample data a WAV file can hold: the RIFF size (36 + data) is a 32-bit number.
inline constexpr uint64_t kMaxWavDataSize = 0xFFFFFFFFull - 36;

// The 44-byte header of a mono 16-bit PCM WAV file of that rate and data size.
std::string WavHeader(uint32_t rate, uint32_t data_size);

// One audio sample: the value rounded half away from zero and limited to the 16-bit range; a value
// that is not a number gives silence.
int16_t ToAudioSample(double value);

}  // namespace qv::chartwin
