#pragma once
// What an emulated unit is and how it misbehaves: the scenario, read from JSON (format in
// docs/emulator.md). Every field has the default of a healthy unit that matches the sample package.
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace qzn::emu {

// One answer of the command channel to one of the read commands (RCURP, RNSRV, RSUCP, RWARP).
struct SettingsAnswer {
    char frameType = '2';                                     // '1', '2', '4' or 'E'
    std::string status = "0002-0000";                         // nine characters on a healthy unit
    std::vector<std::pair<std::string, std::string>> params;  // sent in this order, after STATUS
};

// A line the unit prints on its serial link of its own accord (a debug message, a boot banner), at its
// times and independent of requests. It reaches the PC only while a link to the unit is open.
struct ChatterLine {
    std::vector<std::uint8_t> bytes;  // the line as it leaves, line end included
    std::uint64_t atMs = 0;           // first time, after the emulator started
    std::uint32_t everyMs = 0;        // 0: printed once
    std::uint32_t count = 1;          // how many times; 0: without end (with everyMs only)
};

// What the n-th restart of a unit does; unset fields keep the unit's defaults.
struct RestartStep {
    std::optional<std::uint32_t> absentMs;  // time away from the bus after the restart request
    std::optional<int> port;                // port it comes back on
    bool neverReturns = false;
    std::optional<std::string> fwv;    // FWV reported from then on
    std::optional<std::string> bootv;  // BOOTV reported from then on
    bool dropFwv = false;              // the unit-information answer carries no FWV at all
};

// A time the unit is pulled from its cable, counted from the emulator's start, and when it is plugged in
// again (never, without backAtMs).
struct Unplug {
    std::uint32_t atMs = 0;
    std::optional<std::uint32_t> backAtMs;
};

struct UnitConfig {
    int port = 3;                         // USB-serial port, 1 to 256
    std::string serial = "0012ABCD";      // SER field; its hexadecimal value names the unit on the command channel
    std::string fwv = "V 1.00";           // FWV before any update
    std::string bootv = "2.00";           // BOOTV before any update
    std::string ext = "1";                // EBSTS EXT ("0": no external power)
    std::string batt = "5";               // EBSTS BATT
    std::string installedFwv = "V 1.23";  // FWV once a received firmware image was installed by a restart
    std::string installedBootv = "2.00";  // BOOTV once a boot-loader image was received completely
    // Header values the unit insists on in every image block.
    std::int32_t firmwareCode = 900;
    std::int32_t firmwareX = 0x1A2B;
    std::int32_t firmwareY = 0x3C4D;
    std::int32_t bootLoaderCode = 77;
    std::uint32_t absentMs = 3000;                   // default time away after a restart request
    std::uint32_t arrivesMs = 0;                     // plugged in this long after the emulator's start
    std::vector<Unplug> unplugs;                     // in order of time, none overlapping
    // Where the unit is plugged in, as the link tells it (a USB path); it keeps the place through its
    // restarts. Empty: the link cannot tell (as the maker's library cannot). parseScenario gives each unit
    // a place of its own unless the scenario names one.
    std::string usbPath;
    std::uint32_t answerDelayMs = 0;                 // the unit's own time for each serial request
    // Serial reads: false, each read returns bytes of one answer only; true, a read returns every byte
    // that has arrived, joining queued answers, as a serial port does ("serialReads": "allArrived").
    bool readsJoinAnswers = false;
    bool onCommandChannel = true;                    // listed by the command channel while present
    std::vector<RestartStep> restarts;               // [0] for the first restart, [1] for the second, ...
    std::vector<ChatterLine> chatter;                // lines printed of its own accord, serial link only
    std::map<std::string, SettingsAnswer> settings;  // by command word; defaults filled in by parseScenario
};

enum class FaultAction {
    Fail,          // the call itself returns `result`
    WriteError,    // the request's write (WriteComm / SendComm) returns `result`; the unit never sees it
    ReadError,     // the read that would deliver the answer returns `result` (negative) instead
    NoAnswer,      // the request is taken but never answered
    Delay,         // the answer comes only after `delayMs` and `emptyReads` empty reads
    Status,        // STATUS carries `text`
    NoStatus,      // the answer has no STATUS field
    SetField,      // field `key` carries `text` (added when absent)
    DropField,     // field `key` is left out
    Command,       // the answer names the command `text`
    FrameType,     // the answer is a T-frame of type `text` ("1", "2", "4", "E")
    Truncate,      // only the first `bytes` bytes of the answer (half of it when bytes < 0)
    BadChecksum,   // the answer's checksum is off by one
    FieldOverrun,  // the last field's declared value length runs past the end of the answer
    FrameOverrun,  // the frame's declared payload length runs past the end of the answer
    NoColon,       // the colon behind the command name is left out
    Random,        // `bytes` (default 16) pseudo-random bytes from `seed` instead of an answer
    // Serial link only (the command channel joins the pieces into one answer):
    Stray,               // noise first: `text` (given as text or as "hex"), or `bytes` (16) pseudo-random bytes
                         // from `seed`; the answer follows `delayMs` later
    Split,               // the answer leaves in two pieces: its first `bytes` (half when not given), the rest
                         // `delayMs` later
    FrameUnderrun,       // the frame's declared payload length falls `bytes` (4) short of the payload
    WriteErrorReceived,  // the write returns `result` although the unit took the request and answers it
    Duplicate,           // the answer is sent twice, the copy `delayMs` after the first; later answers do not
                         // wait for the copy
};

// One fault: which event it hits and what happens. An event matches when it is of `target` and every
// given selector fits; the rule counts its matches and fires on matches nth .. nth + times - 1
// (times 0: on every match from the nth on).
struct FaultRule {
    // Calls, by their exported names: "Ov900UsbSerialEx_CheckPort", "Ov900UsbSerialEx_OpenComm",
    // "Ov900UsbSerialEx_FlushComm", "Ov900UsbSerialEx_WriteComm", "Ov900UsbSerialEx_ReadComm",
    // "Ov900UsbSerialEx_CloseComm", "OvQZN900_GetConnectNum", "OvQZN900_GetSerial", "OvQZN900_OpenUSBComm",
    // "OvQZN900_ClearCommBuf", "OvQZN900_SendComm", "OvQZN900_RecvComm", "OvQZN900_CloseComm"; only the
    // action "fail" applies to them (the call returns `result`). The part after the "_" is taken as well
    // where it names one call only ("OpenUSBComm"; not "CloseComm").
    // Requests, by command word: "RUINF", "EBSTS", "EWAIT", "EINIT", "EFIRM" (serial link); "RCURP",
    // "RNSRV", "RSUCP", "RWARP" or any other word (command channel); "fail" on a request is "writeError".
    std::string target;
    std::optional<int> unit;           // index into Scenario::units
    std::optional<int> port;           // OpenComm: the port asked for
    std::optional<std::string> image;  // EFIRM: "firmware" or "bootLoader"
    std::optional<int> block;          // EFIRM: 0-based block index within its image
    std::optional<int> attempt;        // EFIRM: 1 for the first time this block arrives, 2 for the resend, ...
    int nth = 1;
    int times = 1;
    FaultAction action = FaultAction::Fail;
    std::int32_t result = -1;
    std::uint32_t delayMs = 0;
    std::uint32_t emptyReads = 0;
    std::string text;  // stray: any bytes ("hex" in the scenario)
    std::string key;
    int bytes = -1;
    std::uint32_t seed = 1;
};

struct Scenario {
    std::vector<UnitConfig> units;
    std::vector<int> ghostPorts;  // flagged by CheckPort but never open (another device)
    std::vector<FaultRule> faults;
};

class ScenarioError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws ScenarioError naming the offending member when the text is not a valid scenario.
Scenario parseScenario(const std::string& jsonText);
Scenario loadScenarioFile(const std::string& path);

// The answer of a healthy unit to each read command: the defaults that parseScenario fills in.
SettingsAnswer defaultSettingsAnswer(const std::string& commandWord);

}  // namespace qzn::emu
