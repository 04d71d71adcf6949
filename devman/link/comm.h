// The link to one port of the device manager, and the F6 link protocol spoken over it. The one rule
// everything rests on: every byte sent to the device yields exactly one answer byte.
//
// Port names. The internal name that a port record passes to tComm::Open is either
//  - a device path: a name beginning with "/" ("/dev/ttyUSB0"), opened as a serial port; a comma
//    after the path starts the line-settings text ("/dev/ttyUSB0,57600,n,8,1"); or
//  - a Windows-style name of at most 35 characters: leading characters that are not letters are
//    skipped ("\\.\COM1" is "COM1"), the first three letters choose the kind ("COM" serial, "LPT"
//    parallel), the decimal number after them is the port number, and a character after the number
//    starts the line-settings text ("COM2:9600,n,8,1"). Serial port n is the device "/dev/ttyS<n-1>",
//    parallel port n is "/dev/parport<n-1>". A name of another kind has no device here and does not
//    open.
// The port table hands its COM ports device paths (the machine's serial devices, or a port's
// "InternalName"; devman/ports/port_table.h); a Windows-style "COMn" given to the link itself maps
// to "/dev/ttyS<n-1>".
//
// A name whose fifth to seventh characters are "PEL" ("\\.\PELIX1") is a USB storage port: it opens
// the first USB storage logger found (pelix_device.h).
//
// Line-settings texts take the forms that BuildCommDCB (line_settings.h) reads.
//
// Parallel ports are driven directly: LPTn is the kernel's port n - 1 (/dev/parport<n-1>), claimed
// through ppdev, with its base address from the port parameters or, for LPT1 to LPT4, from the
// kernel's port listing; "LPT" without a number needs a base address that the listing knows. The
// link speaks EPP when the port parameters allow it and the device answers the EPP probe, nibble
// mode otherwise (the handshakes: devaccess/ppproxy/lpt_routines.h). A parallel port that cannot be
// used says why in UnusableReason().
#pragma once

#include <termios.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devman/link/device_identity.h"
#include "devman/link/direct_port_access.h"
#include "devman/link/line_settings.h"
#include "devman/link/link_settings.h"
#include "devman/link/serial_port.h"
#include "devman/link/usb_storage.h"

namespace qv {

class TPelixDevice;

enum class PortKind { Serial, Parallel, Other };

struct PortName {
  PortKind kind = PortKind::Other;
  uint32_t number = 0;      // 1 and up; 0 when the name has none
  std::string device_path;  // empty when the name has no device here
  std::string line_settings;
};

// Splits an internal port name as described above; nullopt when it is too long.
std::optional<PortName> ParsePortName(std::string_view name);

// Parameters of a parallel port, from its port record; passed at opening.
struct LptParameters {
  uint16_t base_address = 0;  // 0: take it from the BIOS table
  int32_t control_value = -1;  // -1: "LptDefaultControlRegisterValue"
  bool ignore_windows = false;
  int32_t port_type = 2;
  int32_t port_mode = 3;
  bool probe_only = false;
};

class tComm {
 public:
  // Purge mode bits.
  static constexpr unsigned kPurgeReceive = 1;
  static constexpr unsigned kPurgeTransmit = 2;

  explicit tComm(const LinkSettings& settings = ProcessLinkSettings(),
                 DirectPortAccess& port_access = ProcessPortAccess());
  ~tComm();
  tComm(const tComm&) = delete;
  tComm& operator=(const tComm&) = delete;

  // Opens the port named by name. line_settings (may be null; a DCBlength of 0 counts as none)
  // replaces the port's settings, otherwise the current ones stay, changed by the name's
  // line-settings text. Sets InUseByOtherProgram() when another program holds the port.
  bool Open(std::string_view name, const DCB* line_settings = nullptr, const LptParameters* lpt = nullptr);
  // Restores the line settings found at opening and closes.
  void Close();

  bool SetTimeouts(const COMMTIMEOUTS& timeouts);
  void SetTimeout(uint32_t ms);
  bool SetCommParameters(const DCB& dcb);
  uint32_t GetBaudrate();
  bool SetBaudrate(uint32_t baud);
  void Purge(unsigned mode);

  // The answer byte 0-255, or -1 when none came.
  int ExchangeByte(uint8_t byte);
  bool Request(const uint8_t* bytes, size_t count);
  bool Read(uint8_t* buffer, size_t count);
  bool RequestWithTrailer(const uint8_t* bytes, size_t count, uint8_t trailer);
  bool RequestFollowing(const uint8_t* bytes, size_t count);
  bool WriteBytes(const uint8_t* bytes, size_t count);
  bool ReadBytes(uint8_t* buffer, size_t count);
  bool ReserveAnswers(size_t count);
  void SetChunkSize(size_t count) { request_chunk_ = count; }
  // USB logger only: true when its status reply has a non-zero first or second byte.
  bool QueryUsbStatus();
  // The transport USB storage ports use; the process's unless a test gives its own.
  void UseUsbTransport(UsbStorageTransport& transport) { usb_transport_ = &transport; }

  // F6 commands. All report failure by their result and leave the port open.
  // Reads size answer bytes of the value at address, in frames of the device frame size.
  bool GetValue(uint8_t address, uint8_t* buffer, size_t size);
  // As GetValue; a negative threshold reads a value longer than one frame twice, keeping the second.
  bool GetThresholdValue(uint8_t address, uint8_t* buffer, int32_t threshold, size_t size);
  // Sends one command line (up to the first carriage return, in upper case) and checks its echo.
  bool SendCommand(std::string_view text);
  bool SendCommandWithTrailer(std::string_view text, uint8_t trailer);
  // Sends a command line and polls its answer into answer (size bytes with the ending zero).
  bool ExecuteCommand(std::string_view command, char* answer, size_t size);
  // Lines joined by carriage returns; their answers come back joined the same way.
  bool ExecuteLines(std::string_view lines, char* answer, size_t size);
  bool Execute(std::string_view lines, char* answer, size_t size);
  // "KEY<hex>" answered "R", and "KEY?" answered with hexadecimal digits.
  bool PutDword(std::string_view key, uint32_t value);
  bool GetDword(std::string_view key, uint32_t& value);
  bool SendBlockCommand(std::string_view prefix, uint32_t number, uint8_t trailer);
  // One data phase of n bytes; buffer holds at least n + 2 bytes (data and check value).
  bool ReadBlockChunk(uint8_t* buffer, size_t n);
  bool WriteBlockChunk(const uint8_t* data, size_t n);
  // Block transfers in chunks; they stop between two chunks, failing, when the settings' StopTransfers
  // says so.
  bool ReadBlock(uint32_t address, uint8_t* buffer, size_t size);
  bool WriteBlock(uint32_t address, const uint8_t* data, size_t size);
  // Whether a long transfer is to stop at its next safe point (the settings' StopTransfers, or an
  // abandoned transfer).
  bool TransfersToStop() const;
  // Whether the block transfer under way is to end at once, in the middle of its chunk (the
  // settings' AbandonTransfers); false outside block transfers.
  bool TransferAbandoned() const;

  // Device identity.
  bool ReadF6Identity(tDeviceIDTag& record, uint8_t poll);
  bool ReadIdentity(tDeviceIDTag& record);
  bool ProbeLegacyLptDevice();
  bool ReadDeviceIdentity(tDeviceIDTag& record);

  bool IsOpen() const { return open_; }
  bool IsSerial() const { return transport_ == Transport::Serial; }
  bool IsParallel() const { return transport_ == Transport::Parallel; }
  // A parallel port driven through its registers (it has a base address).
  bool DrivenDirectly() const { return transport_ == Transport::Parallel && base_address_ != 0; }
  uint16_t BaseAddress() const { return base_address_; }
  bool InEppMode() const { return epp_; }
  // Why the last opening of a parallel port failed; empty after a successful one.
  const std::string& UnusableReason() const { return unusable_reason_; }
  bool IsUsbLogger() const { return transport_ == Transport::UsbLogger; }
  bool InUseByOtherProgram() const { return in_use_by_other_program_; }
  // The serial line hung up since the port was opened: its device went (an adapter pulled out), and
  // an exchange that failed meanwhile says nothing about whether the device answers.
  bool LineHungUp() const { return transport_ == Transport::Serial && port_.HungUp(); }
  uint32_t DeviceFrameSize() const { return device_frame_size_; }
  void SetDeviceFrameSize(uint32_t size) { device_frame_size_ = size; }
  int32_t BlockMode() const { return block_mode_; }
  uint32_t BlockSpeed() const { return block_speed_; }
  size_t LastRequestLength() const { return last_request_length_; }

  // What an opening resets, put back as the port's stored identity says: the device's frame size,
  // and for a device that went through the whole identity exchange the block commands with CRC
  // (asked of the device again, as the exchange does).
  void RestoreFromIdentity(const tDeviceIDTag& identity);
  // The serial port's file descriptor; -1 for other ports or when closed.
  int FileDescriptor() const;
  // A register of a directly driven parallel port at base + offset; false for other ports.
  bool DirectReadByte(uint16_t offset, uint8_t& value);
  bool DirectWriteByte(uint16_t offset, uint8_t value);
  // Streamed samples of a USB logger; false on other ports.
  bool DefineSample(const uint8_t* bytes, size_t length);
  bool ReadSamples(uint8_t* buffer, size_t size, size_t& received, uint16_t timeout_ms);

 private:
  enum class Transport { None, Serial, Parallel, UsbLogger };
  // A USB logger's answer waits: single exchanged bytes, and the answers of a request.
  static constexpr uint16_t kUsbByteTimeout = 1500;
  static constexpr uint16_t kUsbAnswerTimeout = 1900;
  using Clock = std::chrono::steady_clock;

  bool OpenSerial(const PortName& port);
  // Saves and applies the line settings and the opening time-outs; closes the port when the tty
  // takes no settings at all.
  void ConfigureSerial(const PortName& port, const DCB* line_settings);
  void ApplyOpeningTimeouts();
  void FailSerialTransfer();
  // What a serial read is to ask while it waits: TransferAbandoned during a block transfer, else
  // nothing.
  std::function<bool()> AbandonCheck();
  // A request that a block transfer abandoned: its bytes not yet sent (count from rest) go out
  // without waiting for their answers, so that the device ends its command by itself. False, as
  // the failed request.
  bool SendRestOfAbandoned(const uint8_t* rest, size_t count);
  // Marks the block transfer under way, whose waits AbandonTransfers may end.
  struct AbandonableTransfer {
    explicit AbandonableTransfer(tComm& link) : link(link) { link.abandonable_ = true; }
    ~AbandonableTransfer() { link.abandonable_ = false; }
    AbandonableTransfer(const AbandonableTransfer&) = delete;
    AbandonableTransfer& operator=(const AbandonableTransfer&) = delete;
    tComm& link;
  };
  // After a failed exchange a late answer may still be on its way: waits until the line has been
  // quiet for one time-out and drops what came, so that it is not read as the next command's echo.
  void SettleInput();
  void ForgetAnswers();
  // Frame size, block mode, speed and chunk as every opening leaves them; the link is open.
  void StartLink();
  bool SendLine(std::string_view text, bool with_trailer, uint8_t trailer);
  bool SendBlockSpeed();
  uint32_t SwitchToBlockSpeed();
  void SwitchBackFromBlockSpeed(uint32_t speed);
  bool ProbeLegacySerialDevice(tDeviceIDTag& record);
  // The USB storage branch (comm_usb.cpp).
  static bool IsUsbPortName(std::string_view name);
  bool OpenUsbLogger();
  uint32_t UsbLineSpeed();
  bool UsbWriteBytes(const uint8_t* bytes, size_t count);
  bool UsbReadBytes(uint8_t* buffer, size_t count, uint16_t timeout_ms);
  bool UsbRequest(const uint8_t* bytes, size_t count);
  bool ReadBlockUsb(uint32_t address, uint8_t* buffer, size_t size);

  // The parallel branch (comm_parallel.cpp).
  bool OpenParallel(const PortName& port);
  bool FindParallelPort(const PortName& port, uint16_t& base, std::string& device_path);
  bool Unusable(std::string reason);
  void SetUpParallel();
  void CloseParallel();
  void WriteLptRegister(uint16_t offset, uint8_t value);
  uint8_t ReadLptRegister(uint16_t offset);
  int LptReadByte(uint8_t byte);
  int LptEppReadByte(uint8_t byte);
  int ParallelExchangeByte(uint8_t byte);
  bool ParallelRequest(const uint8_t* bytes, size_t count);
  bool ParallelRequestWithTrailer(const uint8_t* bytes, size_t count, uint8_t trailer);
  bool ParallelRequestFollowing(const uint8_t* bytes, size_t count);
  bool ParallelRead(uint8_t* buffer, size_t count);
  void AnswersArrived(size_t count);

  const LinkSettings* settings_;
  DirectPortAccess* port_access_;
  bool open_ = false;
  Transport transport_ = Transport::None;
  bool in_use_by_other_program_ = false;
  SerialPort port_;
  termios saved_settings_{};
  bool settings_saved_ = false;
  LptParameters lpt_;
  uint16_t base_address_ = 0;
  bool epp_ = false;
  bool lpt_set_up_ = false;
  uint8_t saved_control_ = 0;
  uint8_t saved_extended_control_ = 0;
  std::string unusable_reason_;

  uint32_t device_frame_size_ = 2;
  std::vector<uint8_t> command_;
  int32_t block_mode_ = -1;
  uint32_t block_speed_ = 0;
  uint32_t block_chunk_ = 510;
  size_t request_chunk_ = 256;

  std::vector<uint8_t> answers_;
  size_t answers_buffered_ = 0;
  size_t read_position_ = 0;
  size_t last_request_length_ = 0;

  uint32_t per_byte_time_ = 0;
  // The time-out last set (SetTimeout), and whether the input may hold a late answer.
  uint32_t timeout_ms_ = 200;
  bool input_unreliable_ = false;
  // A block transfer is under way (AbandonableTransfer).
  bool abandonable_ = false;
  std::optional<Clock::time_point> read_deadline_;

  UsbStorageTransport* usb_transport_ = nullptr;
  // Created at the first opening of a USB port and kept until the link is destroyed.
  std::unique_ptr<TPelixDevice> pelix_;
};

}  // namespace qv
