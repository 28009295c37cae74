/*
 * Judges single aspects of how a run ended, without keeping any state. The check functions add a
 * sentence to broken instead of stopping, so one run can report several failures. The password
 * check needs the trace in two forms, the text from traceText() and the lines, which hexLogBytes()
 * turns back into bytes.
 */
#include "tools/soak/run_checks.h"

#include <algorithm>

#include "platform/text_convert.h"
#include "platform/texts.h"
#include "updater/update_status.h"

namespace qzn::soak {

bool isFailureCode(std::int32_t c) {
    for (std::int32_t known : {ERR_LINK_OPEN, ERR_IMAGE_OPEN, ERR_SEND, ERR_NO_ANSWER, ERR_ANSWER_STATUS, ERR_REBOOT_SEND,
                               ERR_REBOOT_TIMEOUT, ERR_SAME_SERIAL, ERR_NO_FIRMWARE_VERSION, ERR_FIRMWARE_VERSION,
                               ERR_BOOT_LOADER_CHECK}) {
        if (c == known) return true;
    }
    return false;
}

// Four codes share a text that shows no code; three more get the retry text with the code, and
// whatever is left, even an unknown code, gets the plain one.
std::wstring failureText(std::int32_t c) {
    if (c == ERR_REBOOT_SEND || c == ERR_REBOOT_TIMEOUT || c == ERR_NO_FIRMWARE_VERSION || c == ERR_FIRMWARE_VERSION) {
        return loadResString(kTextVersionNotConfirmed);
    }
    const bool again = c == ERR_SEND || c == ERR_NO_ANSWER || c == ERR_ANSWER_STATUS;
    return formatCodeText(again ? kTextUpdateFailedRetry : kTextUpdateFailed, c);
}

bool followsFromAnswersTwice(const std::string& error, const RunPlan& plan, const std::string& serial) {
    const bool copies = plan.surplusAnswer ||
                        std::any_of(plan.blockFaults.begin(), plan.blockFaults.end(),
                                    [](const BlockFault& f) { return f.kind == AnswerFault::Duplicated; });
    // rfind() from position 0 tests the beginning only, so serial must be written just as in the
    // message, leading zeros included.
    return copies && error.rfind("unit " + serial + ": EFIRM refused: ", 0) == 0;
}

std::string hexLogBytes(const std::vector<std::wstring>& lines) {
    std::string bytes;
    auto hexValue = [](wchar_t c) {
        if (c >= L'0' && c <= L'9') return c - L'0';
        if (c >= L'a' && c <= L'f') return c - L'a' + 10;
        return -1;
    };
    for (const auto& line : lines) {
        std::string lineBytes;
        std::size_t i = 0;
        bool hex = true;
        while (i + 1 < line.size() && hex) {
            const int high = hexValue(line[i]);
            const int low = hexValue(line[i + 1]);
            // A pair counts only if a space or the end of the line follows, and one bad pair drops
            // the whole line: 41 42 gives AB, 41 4G nothing.
            hex = high >= 0 && low >= 0 && (i + 2 == line.size() || line[i + 2] == L' ');
            if (hex) lineBytes += static_cast<char>(high * 16 + low);
            i += 3;
        }
        // Joined without a break, so that a password spread over two dump lines is still found.
        if (hex) bytes += lineBytes;
    }
    return bytes;
}

std::string traceText(const std::vector<std::wstring>& lines) {
    std::string text;
    for (const auto& line : lines) text += wideToUtf8(line) + "\n";
    return text;
}

// A run that takes exactly the limit passes.
void checkOwnTime(std::uint64_t virtualMs, std::uint64_t limitMs, std::vector<std::string>& broken) {
    if (virtualMs > limitMs) broken.push_back("the update took " + std::to_string(virtualMs) + " ms of its own time");
}

void checkPasswordHidden(const std::string& output, const std::string& traceLog, const std::vector<std::wstring>& traceLines,
                         const std::string& secret, std::vector<std::string>& broken) {
    if (output.find(secret) != std::string::npos) broken.push_back("FTPPW shown in the output");
    if (traceLog.find(secret) != std::string::npos || hexLogBytes(traceLines).find(secret) != std::string::npos) {
        broken.push_back("FTPPW written to the trace log");
    }
}

}  // namespace qzn::soak
