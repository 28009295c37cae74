#pragma once
// One emulated unit: its state on the bus, what it reports, the images it receives and its restarts.
// Not thread-safe; the Emulator serialises all calls.
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "emulator/chatter.h"
#include "emulator/fault_engine.h"
#include "emulator/frame_codec.h"
#include "emulator/report.h"
#include "emulator/scenario.h"

namespace qzn::emu {

// The fields of a block header that a fault selector looks at, read from an EFIRM request.
struct BlockId {
    std::string image;  // "firmware" or "bootLoader"
    int block = -1;
};
bool peekBlockId(const Message& request, BlockId& id);

class Unit {
public:
    // startMs: the clock's time when the emulator started, from which the chatter's times count.
    Unit(UnitConfig config, std::uint64_t startMs);

    bool present(std::uint64_t nowMs) const;
    int port() const { return m_port; }
    // Back on the bus after a restart or plugged in again, and its port not yet settled: the port the
    // restart named or the one it had, unless another unit is on it (see Emulator).
    bool comingBack(std::uint64_t nowMs) const {
        return (!m_settled || m_settledUnplugs < unplugsBy(nowMs)) && present(nowMs);
    }
    void settleOn(int port, std::uint64_t nowMs) {
        m_port = port;
        m_settled = true;
        m_settledUnplugs = unplugsBy(nowMs);
    }
    // How many times the unit was pulled from its cable by nowMs: a link opened before the last of them
    // reaches a device that is gone.
    int unplugsBy(std::uint64_t nowMs) const;
    // When the unit was last plugged in again by nowMs; 0 when it never was pulled out.
    std::uint64_t pluggedInSinceMs(std::uint64_t nowMs) const;
    std::uint32_t serialValue() const;
    const UnitConfig& config() const { return m_config; }

    // Counts the arrival of a block, for the attempt selector; 1 for its first arrival.
    int countBlockArrival(const BlockId& id);

    // The unit's answer to a decoded serial-link request. `refuse` makes an image block fail even when
    // it is sound (a fault asked for a failing STATUS). Problems a real unit would refuse go to `problems`.
    Message answerSerialRequest(const Message& request, bool refuse, std::uint64_t nowMs,
                                std::vector<std::string>& problems, bool& restarted);
    // The unit's answer to a decoded command-channel request.
    Message answerCommandRequest(const Message& request, char& frameType, std::vector<std::string>& problems);

    UnitReport report() const;

    int restarts() const { return m_restarts; }

    // A serial answer (or a piece of one) on its way to the PC. Answers belong to the unit, not to a
    // link: one still on its way when a link closes arrives after the next open and flush, as on a real
    // port; one that had already arrived is dropped with the closed port's buffer; a restart loses what
    // was still on its way.
    struct SerialAnswer {
        PendingAnswer piece;
        int restartsBefore = 0;  // restarts() when it was sent
        bool arrivesAfterFlush = false;  // became due while the port was closed
        std::uint64_t frame = 0;  // the pieces of one frame share it
    };
    // Output on its way or arrived, in the order it reaches the PC: by due time, and never inside a
    // frame that has begun to arrive (a line or a late copy waits for the rest of it).
    std::deque<SerialAnswer> serialAnswers;
    std::uint64_t serialBusyUntilMs = 0;  // when the unit is done with the last request it took

    // The pieces of one answer (noise, pieces, a copy), in the order shapeAnswer gives them.
    void queueSerial(std::vector<PendingAnswer> pieces, int restartsBefore);
    // A piece a read took the last byte of: copies and lines are counted.
    void pieceRead(const PendingAnswer& piece);
    // Prints the chatter lines due by nowMs. A line reaches the PC only when a link to the unit is open
    // (linkOpen: since the last call, up to now) and the unit is on the bus; otherwise nobody hears it.
    void printChatter(std::uint64_t nowMs, bool linkOpen);
    std::optional<std::uint64_t> nextChatterMs() const { return m_chatter.nextMs(); }
    SerialExtras serialExtras;

    ChannelCounts serialCounts;
    ChannelCounts commandCounts;
    std::map<std::string, int> requests;
    bool commandOpen = false;
    int commandOpenUnplugs = 0;  // unplugsBy() when the command channel was opened
    // An unplug ends an open command-channel connection, as a restart does.
    void endCommandIfPulled(std::uint64_t nowMs) {
        if (commandOpen && unplugsBy(nowMs) != commandOpenUnplugs) {
            commandOpen = false;
            commandAnswers.clear();
        }
    }
    std::deque<PendingAnswer> commandAnswers;

private:
    struct Reception {
        std::uint32_t size = 0;
        int blockCount = 0;
        int lastAccepted = -1;
        bool started = false;
        Bytes buffer;
        ImageReport report;
    };

    std::string receiveBlock(const Field& data, bool refuse, std::vector<std::string>& problems);
    void restart(std::uint64_t nowMs);

    UnitConfig m_config;
    int m_port;
    bool m_settled = true;
    std::string m_fwv;
    bool m_hasFwv = true;
    std::string m_bootv;
    std::uint64_t m_absentUntilMs = 0;
    bool m_gone = false;
    std::uint64_t m_startMs = 0;
    int m_settledUnplugs = 0;
    int m_restarts = 0;
    bool m_firmwareToInstall = false;
    Reception m_firmware;
    Reception m_bootLoader;
    std::map<std::pair<std::string, int>, int> m_blockArrivals;
    ChatterSchedule m_chatter;
    std::uint64_t m_framesQueued = 0;
};

}  // namespace qzn::emu
