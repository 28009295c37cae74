// The block transfer shared by the firmware and the boot-loader image: EFIRM frames of 4096 image bytes,
// each answered by the unit, three attempts per block.
#include <array>
#include <cstring>

#include "log/log_channel.h"
#include "platform/texts.h"
#include "updater/answer_fields.h"
#include "updater/image_file.h"
#include "updater/step_link.h"
#include "updater/update_steps.h"

namespace qzn {

namespace {

constexpr int kAttemptsPerBlock = 3;
constexpr int kReadsPerAnswer = 5;
constexpr std::int32_t kTransferAnswerSize = 64;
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

// One attempt at one block: 0 accepted, otherwise the failure code of the attempt.
std::int32_t sendBlockOnce(UpdateContext& ctx, StepLink& link, const ImageTransfer& transfer, const Bytes& image,
                           std::int32_t index, std::int32_t blockCount, Bytes& frame) {
    const ImageBlockHeader header = buildEfirmFrame(frame, image, index, transfer.header);
    if (transfer.logHeaders) {
        const auto encoded = header.encode();
        writeHexLog(encoded.data(), encoded.size());
    }
    const std::int32_t rc = link.write(frame.data(), frame.size());
    if (rc < 0) {
        writeLogF("OvQZN900_SendComm Error(i=%d rtn=%d)", index, rc);
        ctx.clock.sleepMs(kFailurePauseMs);
        return ERR_SEND;
    }
    writeLogF("OvQZN900_SendComm Success(i=%d)", index);

    std::array<std::uint8_t, kTransferAnswerSize> answer{};
    const std::uint32_t emptyReadPause =
        index == blockCount - 1 ? transfer.lastBlockEmptyReadPauseMs : kEmptyReadPauseMs;
    std::int32_t n = 0;
    for (int z = 0; z < kReadsPerAnswer; ++z) {
        n = link.read(answer.data(), kTransferAnswerSize);
        if (n != 0) break;
        writeLogF("OvQZN900_RecvComm Wait(z=%d)", z);
        ctx.clock.sleepMs(emptyReadPause);
    }
    if (n == 0) {
        writeLogF("OvQZN900_RecvComm Error(i=%d rtn=%d)", index, 0);
        ctx.clock.sleepMs(kFailurePauseMs);
        return ERR_NO_ANSWER;
    }
    writeLogF("OvQZN900_RecvComm Success(i=%d)", index);
    // A link that claims more bytes than the buffer holds still gets only the buffer looked at.
    const std::int32_t s = checkAnswerStatus(answer.data(), n > kTransferAnswerSize ? kTransferAnswerSize : n);
    if (s != 0) {
        writeLogF("Receive Check Error(i=%d rtn=%d)", index, s);
        ctx.clock.sleepMs(kFailurePauseMs);
        return ERR_ANSWER_STATUS;
    }
    writeLogF("Firmware Write Complete(i=%d)", index);
    return 0;
}

std::int32_t sendImage(UpdateContext& ctx, const ImageTransfer& transfer) {
    writeLogF("%s", transfer.startLine);
    StepLink link(ctx);
    if (!link.open()) {
        ctx.prompt.showStepError(loadResString(kTextUsbOpenError));
        return ERR_LINK_OPEN;
    }
    link.flush();

    const auto image = readImageFile(joinPath(ctx.packageDir, transfer.fileName));
    if (!image) {
        ctx.prompt.showStepError(loadResString(transfer.unreadableText));
        return ERR_IMAGE_OPEN;
    }
    if (transfer.publishImageSize) ctx.status.imageSize.store(static_cast<std::int32_t>(image->size()));
    const std::int32_t blockCount = imageBlockCount(image->size());
    ctx.status.blockCount.store(blockCount);

    std::int32_t result = 0;
    Bytes frame;
    for (std::int32_t i = 0; i < blockCount; ++i) {
        for (int attempt = 0; attempt < kAttemptsPerBlock; ++attempt) {
            result = sendBlockOnce(ctx, link, transfer, *image, i, blockCount, frame);
            if (result == 0) break;
        }
        if (result != 0) break;
        ctx.status.blockIndex.store(i);
    }
    return result;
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
