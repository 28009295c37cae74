#pragma once
// What the emulated units saw: per unit the images received, restarts, the versions reported now and
// the opens and closes per channel. Taken with Emulator::report(), or as JSON with Report::toJson().
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qzn::emu {

struct ImageReport {
    std::vector<std::uint8_t> bytes;  // the last complete image, trimmed to its declared size
    std::string sha256;               // of `bytes`, lower-case hex; empty until an image is complete
    std::uint32_t size = 0;           // declared image size of the last transfer (0: none seen)
    int blocksAccepted = 0;           // accepted EFIRM blocks of the last transfer, resends included
    int blocksRefused = 0;            // EFIRM blocks answered with a failing STATUS, all transfers
    bool complete = false;            // every block of the last transfer arrived
    int imagesCompleted = 0;          // complete transfers so far
};

struct ChannelCounts {
    int opens = 0;         // successful opens
    int closes = 0;        // closes of an open connection
    int refusedOpens = 0;  // opens that failed
};

// What the unit sent on the serial link beyond one answer per request.
struct SerialExtras {
    int duplicatesSent = 0;  // second copies of answers, sent or on their way
    int duplicatesRead = 0;  // of those, read whole by the PC
    int linesPrinted = 0;    // chatter lines, due so far
    int linesUnheard = 0;    // of those, printed while no link to the unit was open, or while it was away
    int linesRead = 0;       // of those, read whole by the PC
};

struct UnitReport {
    std::string serial;   // SER text
    int port = 0;         // port now (after any move)
    bool present = true;  // on the bus now
    std::string fwv;      // FWV reported now ("" with hasFwv false: none)
    bool hasFwv = true;
    std::string bootv;  // BOOTV reported now
    int restarts = 0;   // EINIT MODE=RESTART requests taken
    ImageReport firmware;
    ImageReport bootLoader;
    ChannelCounts serialLink;
    ChannelCounts commandChannel;
    SerialExtras serialExtras;
    std::map<std::string, int> requests;  // decoded requests by command word, both channels
};

struct Report {
    std::vector<UnitReport> units;
    // Calls a real unit or its libraries would reject or that show a fault in the caller: an unknown
    // handle, an open of an open port, a malformed request, ...
    std::vector<std::string> protocolErrors;

    std::string toJson() const;  // images as size, sha256 and counts, not their bytes
};

}  // namespace qzn::emu
