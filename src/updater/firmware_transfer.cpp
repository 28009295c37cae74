// The block transfer shared by the firmware and the boot-loader image: EFIRM frames of 4096 image bytes,
// each answered by the unit, three attempts per block, every answer matched to the write it answers.
#include <algorithm>
#include <deque>
#include <string>
#include <string_view>

#include "platform/texts.h"
#include "platform/timer_resolution.h"
#include "protocol/answer_fields.h"
#include "protocol/update_requests.h"
#include "updater/step_port.h"
#include "updater/session_trace.h"
#include "updater/unit_exchange.h"
#include "updater/update_steps.h"

namespace qzn {

namespace {

constexpr int kAttemptsPerBlock = 3;
constexpr int kReadsPerAnswer = 5;
// Reads, at the block's empty-read pause, of the quiet time that follows an attempt whose answer is
// still owed (about a second for the 100 ms pause).
constexpr int kQuietReads = 10;
constexpr std::int32_t kTransferAnswerSize = updateRequest(UpdateRequest::ImageBlock).answerBufferSize;
constexpr std::uint32_t kFailurePauseMs = 100;
constexpr std::uint32_t kEmptyReadPauseMs = 100;
constexpr std::uint32_t kBootLoaderLastBlockPauseMs = 1000;

// What tells the two images apart; everything else of the transfer is the same.
struct ImageTransfer {
    const char* startLine;
    const std::wstring& fileName;
    TextId unreadableText;
    ImageHeaderValues header;
    bool publishImageSize;
    bool logHeaders;
    // The boot loader is written to flash when its last block arrives, so that answer takes longer.
    std::uint32_t lastBlockEmptyReadPauseMs;
};

// A write the unit may answer: every write that may have reached it, a write that reported failure
// included (the failure may have come after the unit took the frame).
struct OwedAnswer {
    std::int32_t block;
    int attempt;
};

// What the answers read so far say about the block being sent. Unbalanced: more answers came than writes
// were owed one, so some answer may have been counted for the wrong write, and none of them decides.
enum class Verdict { None, Accepted, Refused, Unbalanced };

// The most noise bytes shown in the trace for one read.
constexpr std::size_t kNoiseBytesTraced = 48;

// The blocks of one image over one opened link: the ledger of owed answers on top of the exchange's
// writes, reads and answer stream.
//
// Matching answers to writes. The unit answers each write at most once, in order, and its answer does
// not name the block. So the answers are matched to the writes by counting: each answer pays the
// oldest write still owed one. Only what can be the unit's answer to an EFIRM write pays: a whole
// answer frame (see AnswerStream; noise and unfinished frames never count) that does not name another
// request of this link (those are leftovers and pay nothing). A write that reported failure is owed an
// answer all the same, since it may have reached the unit.
//
// An answer is therefore never taken for a later write than the one it answers. A lost answer, or a
// failed write the unit never saw, makes every later answer look one write older than it is: each later
// block of the image needs one more attempt, and three of them end the transfer with -11. That costs
// time, never a block the unit did not store.
//
// One answer too many (a duplicate, or something that is not the unit's answer to a block but passed for
// one) does the opposite: every later answer is taken for the write after its own, and the last block is
// decided by the answer to the block before it. Counting cannot tell which answer was the extra one, but
// it can tell that there was one: the answers outnumber the writes. So an image is stored only when its
// answers balance. An answer beyond the writes owed one fails the image with -11 wherever it comes, and
// after the last block the link is read for as long as an answer to the last write would still have been
// taken, so that the last block's own answer, pushed behind an extra one, shows up as the surplus it is.
class BlockSender {
public:
    BlockSender(UpdateContext& ctx, const ImageTransfer& transfer, const Bytes& image, std::int32_t blockCount)
        : m_ctx(ctx), m_transfer(transfer), m_image(image), m_blockCount(blockCount), m_exchange(ctx) {}

    // All attempts at one block: 0 accepted, otherwise the failure code of the third attempt, or -11 at
    // once when the answers stopped balancing the writes.
    std::int32_t sendBlock(std::int32_t index) {
        std::int32_t result = 0;
        for (int attempt = 1; attempt <= kAttemptsPerBlock; ++attempt) {
            if (attempt > 1) tally().count(tally().retries);
            result = sendBlockOnce(index, attempt);
            if (result == 0 || m_unbalanced) break;
        }
        return result;
    }

    // Once the last block is in, the link is read until the answer window of the last write is over: the
    // time in which an answer to that write would still have been taken (its five reads, the failure
    // pause and the quiet time). An answer beyond the owed writes in it fails the image. It also reads
    // off the answers still owed, so that they do not reach the next step, which takes the first answer it
    // reads for its own. 0, or -11 when the answers did not balance.
    std::int32_t closeImage() {
        const std::int32_t last = m_blockCount - 1;
        const std::uint32_t pause = emptyReadPause(last);
        const std::uint64_t end = m_lastWriteMs + answerWindowMs(pause);
        for (;;) {
            m_exchange.readOnce(kTransferAnswerSize);
            takeAnswers(last, 0, false);
            if (m_unbalanced) return unbalanced(last);
            const std::uint64_t now = m_ctx.clock.tickMs();
            if (now >= end) return 0;
            pauseForAnswer(static_cast<std::uint32_t>(std::min<std::uint64_t>(pause, end - now)));
        }
    }

private:
    std::uint32_t emptyReadPause(std::int32_t index) const {
        return index == m_blockCount - 1 ? m_transfer.lastBlockEmptyReadPauseMs : kEmptyReadPauseMs;
    }

    std::int32_t fail(std::int32_t code) {
        m_ctx.clock.sleepMs(kFailurePauseMs);
        return code;
    }

    // How long after a write its answer is still taken: the attempt's reads, the failure pause behind
    // them and the quiet time.
    static std::uint64_t answerWindowMs(std::uint32_t pause) {
        return std::uint64_t{kReadsPerAnswer} * pause + kFailurePauseMs + std::uint64_t{kQuietReads} * pause;
    }

    std::int32_t unbalanced(std::int32_t index) {
        traceF(m_ctx, "OvQZN900_RecvComm Unbalanced(i=%d)", index);
        return fail(ERR_NO_ANSWER);
    }

    // A pause of an answer wait: the whole of it, or, read promptly, until bytes may have arrived.
    void pauseForAnswer(std::uint32_t ms) {
        if (m_ctx.answerWait == AnswerWait::Prompt) {
            m_exchange.waitReadable(ms);
        } else {
            m_ctx.clock.sleepMs(ms);
        }
    }

    // One read of an answer wait and the pause behind it; n gets the read's result. Read promptly, bytes
    // that arrive during the pause are read as they come, and an answer that decides the attempt ends the
    // pause early. A failed read ends the wait at once when failedReadEnds. emptyLine, with z, goes to the
    // trace when the first read found nothing.
    Verdict readAndPause(std::int32_t index, int attempt, bool inTime, std::uint32_t pause, bool failedReadEnds,
                         const char* emptyLine, int z, std::int32_t& n) {
        const std::uint64_t end = m_ctx.clock.tickMs() + pause;
        n = m_exchange.readOnce(kTransferAnswerSize);
        Verdict verdict = takeAnswers(index, attempt, inTime);
        if (verdict != Verdict::None || (n < 0 && failedReadEnds)) return verdict;
        if (n <= 0) traceF(m_ctx, emptyLine, z);
        if (m_ctx.answerWait == AnswerWait::Paused) {
            // Bytes that held no answer are read past at once: a unit that prints lines faster than one
            // read a pause takes would otherwise bury its answer behind them. Only an empty read pauses.
            for (std::int32_t more = n; more > 0 && m_ctx.clock.tickMs() < end;) {
                more = m_exchange.readOnce(kTransferAnswerSize);
                verdict = takeAnswers(index, attempt, inTime);
                if (verdict != Verdict::None) return verdict;
                if (more < 0 && failedReadEnds) {
                    n = more;
                    return Verdict::None;
                }
            }
            const std::uint64_t now = m_ctx.clock.tickMs();
            if (now < end) m_ctx.clock.sleepMs(static_cast<std::uint32_t>(end - now));
            return Verdict::None;
        }
        for (std::uint64_t now = m_ctx.clock.tickMs(); now < end; now = m_ctx.clock.tickMs()) {
            pauseForAnswer(static_cast<std::uint32_t>(end - now));
            const std::int32_t more = m_exchange.readOnce(kTransferAnswerSize);
            verdict = takeAnswers(index, attempt, inTime);
            if (verdict != Verdict::None) return verdict;
            if (more < 0 && failedReadEnds) {
                n = more;
                break;
            }
        }
        return Verdict::None;
    }

    // One attempt: 0 accepted, otherwise the failure code of the attempt.
    std::int32_t sendBlockOnce(std::int32_t index, int attempt) {
        const ImageBlockHeader header = buildEfirmFrame(m_frame, m_image, index, m_transfer.header);
        if (m_transfer.logHeaders) {
            const auto encoded = header.encode();
            traceHex(m_ctx, encoded.data(), encoded.size());
        }
        const std::int32_t rc = m_exchange.write(m_frame);
        m_owed.push_back({index, attempt});
        m_lastWriteMs = m_ctx.clock.tickMs();
        if (rc < 0) {
            traceF(m_ctx, "OvQZN900_SendComm Error(i=%d rtn=%d)", index, rc);
            return fail(ERR_SEND);
        }
        traceF(m_ctx, "OvQZN900_SendComm Success(i=%d)", index);
        tally().count(tally().blocksSent);

        const std::uint32_t pause = emptyReadPause(index);
        std::int32_t n = 0;
        for (int z = 0; z < kReadsPerAnswer; ++z) {
            const Verdict verdict = readAndPause(index, attempt, true, pause, true, "OvQZN900_RecvComm Wait(z=%d)", z, n);
            if (verdict == Verdict::Accepted) return 0;
            if (verdict == Verdict::Refused) return fail(ERR_ANSWER_STATUS);
            if (verdict == Verdict::Unbalanced) return unbalanced(index);
            if (n < 0) break;  // a failed read ends the wait as no answer; the answer is still owed
        }
        traceF(m_ctx, "OvQZN900_RecvComm Error(i=%d rtn=%d)", index, n < 0 ? n : 0);
        m_ctx.clock.sleepMs(kFailurePauseMs);
        return readLateAnswer(index, attempt);
    }

    // The answer of this attempt is still owed: before anything else is written, a quiet time reads
    // it off, so that a slow unit's answer is taken for this write and a resend is spared when it
    // accepts. ERR_NO_ANSWER when nothing decided the block.
    std::int32_t readLateAnswer(std::int32_t index, int attempt) {
        const std::uint32_t pause = emptyReadPause(index);
        std::int32_t n = 0;
        for (int z = 0; z < kQuietReads; ++z) {
            const Verdict verdict = readAndPause(index, attempt, false, pause, false, "OvQZN900_RecvComm Quiet(z=%d)", z, n);
            if (verdict == Verdict::Accepted) return 0;
            if (verdict == Verdict::Refused) return fail(ERR_ANSWER_STATUS);
            if (verdict == Verdict::Unbalanced) return unbalanced(index);
        }
        return ERR_NO_ANSWER;
    }

    // Every answer read so far pays its debt. An answer to this attempt decides it (inTime: within its
    // five reads); an answer to an earlier attempt at the same block that accepts means the unit stored
    // the block; answers to earlier blocks are only traced. An answer beyond the writes owed one is
    // traced and unbalances the image, whatever the others said.
    Verdict takeAnswers(std::int32_t index, int attempt, bool inTime) {
        traceNoise(index);
        AnswerStream& answers = m_exchange.answers();
        Verdict verdict = Verdict::None;
        while (answers.hasAnswer()) {
            const Bytes answer = answers.takeAnswer();
            const std::string name(answerName(answer));
            const std::int32_t s = checkAnswerStatus(answer.data(), static_cast<std::int32_t>(answer.size()));
            if (namesAnotherRequest(name, UpdateRequest::ImageBlock)) {
                traceF(m_ctx, "OvQZN900_RecvComm Leftover(i=%d %s rtn=%d)", index, name.c_str(), s);
                tally().count(tally().leftoverAnswers);
                continue;
            }
            if (m_owed.empty()) {
                traceF(m_ctx, "OvQZN900_RecvComm Unexpected(i=%d rtn=%d)", index, s);
                tally().count(tally().surplusAnswers);
                m_unbalanced = true;
                continue;
            }
            const OwedAnswer paid = m_owed.front();
            m_owed.pop_front();
            const bool ownAnswer = paid.block == index && paid.attempt == attempt;
            if (ownAnswer && inTime) {
                traceF(m_ctx, "OvQZN900_RecvComm Success(i=%d)", index);
            } else {
                traceF(m_ctx, "OvQZN900_RecvComm Late(i=%d answer of i=%d try %d rtn=%d)", index, paid.block,
                          paid.attempt, s);
                tally().count(tally().lateAnswers);
            }
            if (paid.block != index || verdict == Verdict::Accepted) continue;
            if (s == 0) {
                traceF(m_ctx, "Firmware Write Complete(i=%d)", index);
                verdict = Verdict::Accepted;
            } else if (ownAnswer) {
                traceF(m_ctx, "Receive Check Error(i=%d rtn=%d)", index, s);
                verdict = Verdict::Refused;
            }
        }
        return m_unbalanced ? Verdict::Unbalanced : verdict;
    }

    void traceNoise(std::int32_t index) {
        const Bytes noise = m_exchange.answers().takeSkipped();
        if (noise.empty()) return;
        traceF(m_ctx, "OvQZN900_RecvComm Noise(i=%d n=%d)", index, static_cast<int>(noise.size()));
        tally().count(tally().noiseAnswers);
        traceHex(m_ctx, noise.data(), std::min(noise.size(), kNoiseBytesTraced));
    }

    TransferTally& tally() { return m_ctx.status.tally; }

    UpdateContext& m_ctx;
    const ImageTransfer& m_transfer;
    const Bytes& m_image;
    std::int32_t m_blockCount;
    UnitExchange m_exchange;
    std::deque<OwedAnswer> m_owed;
    bool m_unbalanced = false;
    std::uint64_t m_lastWriteMs = 0;
    Bytes m_frame;
};

std::int32_t sendImage(UpdateContext& ctx, const ImageTransfer& transfer) {
    traceF(ctx, "%s", transfer.startLine);
    StepPort link(ctx);
    if (!link.open()) {
        ctx.prompt.showStepError(loadResString(kTextUsbOpenError));
        return ERR_LINK_OPEN;
    }
    link.flush();

    // The image as the package was read at the start, never the file as it is now: what the unit gets is
    // what the package check and the record vouch for.
    const Bytes* image = ctx.package != nullptr ? ctx.package->bytes(transfer.fileName) : nullptr;
    if (image == nullptr) {
        ctx.prompt.showStepError(loadResString(transfer.unreadableText));
        return ERR_IMAGE_OPEN;
    }
    if (transfer.publishImageSize) ctx.status.imageSize.store(static_cast<std::int32_t>(image->size()));
    const std::int32_t blockCount = imageBlockCount(image->size());
    ctx.status.blockCount.store(blockCount);

    // Polling for answers in short steps needs short sleeps, for as long as the blocks go out.
    const FineTimerResolution fineTimer(ctx.answerWait == AnswerWait::Prompt);
    // One count of owed answers for the whole transfer: the link stays open, so a late answer to one
    // block can still arrive while the next is being sent.
    BlockSender sender(ctx, transfer, *image, blockCount);
    for (std::int32_t i = 0; i < blockCount; ++i) {
        const std::int32_t result = sender.sendBlock(i);
        if (result != 0) return result;
        // The last block counts as stored only once the image's answers are known to balance.
        if (i == blockCount - 1) {
            const std::int32_t balance = sender.closeImage();
            if (balance != 0) return balance;
        }
        ctx.status.blockIndex.store(i);
    }
    return 0;
}

}  // namespace

std::int32_t sendFirmware(UpdateContext& ctx) {
    const UpdateControl& c = ctx.control;
    const ImageTransfer transfer{"Firmware Send Therad Start",
                                 c.firmwareFile,
                                 kTextFirmwareUnreadable,
                                 {ImageKind::Firmware, c.firmwareCode, c.firmwareX, c.firmwareY},
                                 true,
                                 false,
                                 kEmptyReadPauseMs};
    return sendImage(ctx, transfer);
}

std::int32_t sendBootLoader(UpdateContext& ctx) {
    const UpdateControl& c = ctx.control;
    const ImageTransfer transfer{"BootLoader Send Therad Start",
                                 c.bootLoaderFile,
                                 kTextBootLoaderUnreadable,
                                 {ImageKind::BootLoader, c.bootLoaderCode, 0, 0},
                                 false,
                                 true,
                                 kBootLoaderLastBlockPauseMs};
    return sendImage(ctx, transfer);
}

}  // namespace qzn
