#pragma once
// The record that the UI thread and the update worker share, and the status codes.
//
// Fields that both threads touch are atomic. The worker writes statusCode last (release), after the
// step's other fields; a reader that sees a final code (acquire) also sees everything written before it.
// unitBootVersion, unitSerial and the unit's texts are read only after a final code.
#include <atomic>
#include <cstdint>
#include <string>

#include "link/usb_serial_link.h"

namespace qzn {

inline constexpr std::int32_t STATUS_BUSY = 1000;
inline constexpr std::int32_t STATUS_REBOOTING = 1002;
inline constexpr std::int32_t STATUS_OK = 0;
inline constexpr std::int32_t ERR_LINK_OPEN = -1;
inline constexpr std::int32_t ERR_IMAGE_OPEN = -2;
inline constexpr std::int32_t ERR_SEND = -10;
inline constexpr std::int32_t ERR_NO_ANSWER = -11;
inline constexpr std::int32_t ERR_ANSWER_STATUS = -12;
inline constexpr std::int32_t ERR_REBOOT_SEND = -16;
inline constexpr std::int32_t ERR_REBOOT_TIMEOUT = -17;
// A unit answered with the serial number of the unit being updated, away from where that unit was found:
// two units with one serial number, which cannot be told apart (docs/unit-identity.md).
inline constexpr std::int32_t ERR_SAME_SERIAL = -18;
inline constexpr std::int32_t ERR_NO_FIRMWARE_VERSION = -20;
inline constexpr std::int32_t ERR_FIRMWARE_VERSION = -21;
inline constexpr std::int32_t ERR_BATTERY_LOW = -25;
inline constexpr std::int32_t ERR_BOOT_LOADER_CHECK = -31;

// What the image transfers of one update met with, counted as their trace lines are written, for the
// update's record. Written by the worker, read once the update has ended.
struct TransferTally {
    std::atomic<std::int64_t> blocksSent{0};       // image blocks written, every attempt of every image
    std::atomic<std::int64_t> retries{0};          // attempts at a block beyond its first
    std::atomic<std::int64_t> lateAnswers{0};      // answers taken after their write's own reads
    std::atomic<std::int64_t> leftoverAnswers{0};  // answers to another request, read during a transfer
    std::atomic<std::int64_t> noiseAnswers{0};     // reads that held bytes of no answer frame
    std::atomic<std::int64_t> surplusAnswers{0};   // answers beyond the writes that were owed one

    void count(std::atomic<std::int64_t>& counter) { counter.fetch_add(1, std::memory_order_relaxed); }
    // A record used for one update after another (the dialog's) starts each at nothing.
    void reset() {
        for (auto* counter : {&blocksSent, &retries, &lateAnswers, &leftoverAnswers, &noiseAnswers, &surplusAnswers}) {
            counter->store(0);
        }
    }
};

struct UpdateStatus {
    std::atomic<std::int32_t> statusCode{0};
    std::atomic<std::int32_t> portNumber{0};
    LinkHandle linkHandle = nullptr;  // used only by the thread running the current step
    std::atomic<std::int32_t> imageSize{0};
    std::atomic<std::int32_t> blockCount{0};
    std::atomic<std::int32_t> blockIndex{0};
    std::wstring unitBootVersion;
    std::atomic<std::uint32_t> unitSerial{0};
    // What the unit wrote, for people and reports: SER as it came (the serial printed on the unit), and
    // FWV without its two leading characters (the version that was compared). Set with unitSerial.
    std::wstring unitSerialText;
    std::wstring unitFirmwareVersion;
    TransferTally tally;

    // The worker's last write of a step; wakes a waiting loop that pauses on statusCode (Clock::pollPause).
    void publish(std::int32_t code) {
        statusCode.store(code, std::memory_order_release);
        statusCode.notify_all();
    }
    std::int32_t code() const { return statusCode.load(std::memory_order_acquire); }
};

// The process-wide record of the dialog. (The command line gives each of its sessions a record of its own.)
UpdateStatus& updateStatus();

// blockIndex / blockCount * 100, truncated; 0 when blockCount is 0.
int progressPercent(std::int32_t blockIndex, std::int32_t blockCount);

}  // namespace qzn
