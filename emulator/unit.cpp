/*
 * Plays one device on a simulated bus: it decides when the device is there, answers decoded
 * requests on two channels and takes in image transfers block by block. A serial request goes
 * through answerSerialRequest, which hands EFIRM to receiveBlock and a good EINIT to restart; a
 * completed firmware image changes the reported version only at that restart. The caller passes
 * the time in as nowMs, so nothing here reads a clock. Outgoing serial answers and chatter lines
 * share one queue, which queueSerial keeps in order.
 */
#include "emulator/unit.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "digest/sha256.h"

namespace qzn::emu {
namespace {

constexpr std::size_t kHeaderSize = 32;
constexpr std::size_t kBlockSize = 4096;
constexpr std::uint32_t kBootLoaderY = 0x00100000;

// Serial-side STATUS texts: "0-0" accepts; "1-n" refuses for reason n.
constexpr const char* kOk = "0-0";
[[maybe_unused]] constexpr const char* kMalformedFrame = "1-1";  // sent by the request decoder
constexpr const char* kUnknownCommand = "1-2";
constexpr const char* kBadFields = "1-3";
constexpr const char* kBadHeader = "1-4";
constexpr const char* kBadCrc = "1-5";
constexpr const char* kOutOfOrder = "1-6";
constexpr const char* kBadSize = "1-7";
constexpr const char* kBadFill = "1-8";
// Command side: nine characters, "0002-0000" for success.
constexpr const char* kCommandUnknown = "0003-0001";
constexpr const char* kCommandBadFields = "0003-0003";

// Low byte first: 0x10 0x27 reads as 0x2710, which is 10000. There is no bounds check, so callers
// test the length before reading.
std::uint16_t u16At(const Bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t u32At(const Bytes& b, std::size_t at) {
    // Each byte is widened to 32 unsigned bits before its shift; as a plain int, a top byte of
    // 0x80 or more would be shifted into the sign bit.
    return std::uint32_t{b[at]} | (std::uint32_t{b[at + 1]} << 8) | (std::uint32_t{b[at + 2]} << 16) |
           (std::uint32_t{b[at + 3]} << 24);
}

// True also means fields[0] exists, which the callers rely on when they read it straight
// afterwards.
bool onlyField(const Message& m, const char* key) {
    return m.fields.size() == 1 && m.fields[0].key == key;
}

std::string text(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

}  // namespace

// Needs only the 32 header bytes, so a block that receiveBlock will refuse can still be
// identified. Firmware indexes start at 16: index 18 gives block 2, and an index below 16 gives a
// negative number here. When the result is false, id is left as it was.
bool peekBlockId(const Message& request, BlockId& id) {
    if (request.command != "EFIRM") return false;
    const Field* data = request.find("DATA");
    if (data == nullptr || data->value.size() < kHeaderSize) return false;
    std::uint16_t kind = u16At(data->value, 0);
    std::uint16_t index = u16At(data->value, 4);
    if (kind == 1) {
        id = {"firmware", static_cast<int>(index) - 16};
    } else if (kind == 9) {
        id = {"bootLoader", index};
    } else {
        return false;
    }
    return true;
}

// The initialisers read m_config, not the parameter, which has been moved from by then. This works
// because m_config is the first member declared.
Unit::Unit(UnitConfig config, std::uint64_t startMs)
    : m_config(std::move(config)),
      m_port(m_config.port),
      m_fwv(m_config.fwv),
      m_bootv(m_config.bootv),
      m_absentUntilMs(startMs + m_config.arrivesMs),
      m_startMs(startMs),
      m_chatter(m_config.chatter, startMs) {
    // A unit plugged in later takes its port as a returning one does: the port asked for when free.
    m_settled = m_config.arrivesMs == 0;
}

void Unit::queueSerial(std::vector<PendingAnswer> pieces, int restartsBefore) {
    bool restOfFrame = false;
    for (PendingAnswer& piece : pieces) {
        if (piece.kind == PieceKind::Copy) ++serialExtras.duplicatesSent;
        if (!restOfFrame) ++m_framesQueued;
        // Read before the piece is moved into its entry below. A piece marked continued makes the
        // next one share its frame number; otherwise the next one starts a new frame.
        restOfFrame = piece.continued;
        SerialAnswer entry{std::move(piece), restartsBefore, false, m_framesQueued};
        // Searches from the back for the place by due time; entries due at the same moment keep
        // the order in which they were queued. Example: frame 1 has pieces due at 100 (continued)
        // and 300, and a line due at 200 arrives. The first loop stops between the two pieces, and
        // the second moves the line on behind the piece due at 300.
        auto at = serialAnswers.end();
        while (at != serialAnswers.begin() && std::prev(at)->piece.dueMs > entry.piece.dueMs) --at;
        // A frame leaves whole once it has begun: what is due meanwhile follows its last piece.
        while (at != serialAnswers.end() && at != serialAnswers.begin() && std::prev(at)->piece.continued &&
               std::prev(at)->frame != entry.frame) {
            ++at;
        }
        serialAnswers.insert(at, std::move(entry));
    }
}

void Unit::pieceRead(const PendingAnswer& piece) {
    if (piece.kind == PieceKind::Copy) ++serialExtras.duplicatesRead;
    if (piece.kind == PieceKind::Line) ++serialExtras.linesRead;
}

void Unit::printChatter(std::uint64_t nowMs, bool linkOpen) {
    // Each due line is taken from the schedule even when nobody can hear it, so it is not printed
    // later when a link opens.
    while (auto due = m_chatter.takeDue(nowMs)) {
        ++serialExtras.linesPrinted;
        // Presence is tested at the line's own due time, not at nowMs, because the unit may have
        // come or gone between the two.
        if (!linkOpen || !present(due->atMs)) {
            ++serialExtras.linesUnheard;
            continue;
        }
        PendingAnswer line;
        line.bytes = *due->bytes;
        line.dueMs = due->atMs;
        line.kind = PieceKind::Line;
        queueSerial({std::move(line)}, m_restarts);
    }
}

bool Unit::present(std::uint64_t nowMs) const {
    if (m_gone || nowMs < m_absentUntilMs) return false;
    for (const Unplug& unplug : m_config.unplugs) {
        // The absence includes its first moment and excludes its last: with a start at 1000, atMs
        // 500 and backAtMs 800, the unit is missing from 1500 to 1799 and back at 1800. Without
        // backAtMs it stays away.
        if (nowMs >= m_startMs + unplug.atMs && (!unplug.backAtMs || nowMs < m_startMs + *unplug.backAtMs))
            return false;
    }
    return true;
}

std::uint64_t Unit::pluggedInSinceMs(std::uint64_t nowMs) const {
    std::uint64_t since = 0;
    for (const Unplug& unplug : m_config.unplugs) {
        // The last matching entry wins, so the result is the latest return only if the list is in
        // time order.
        if (unplug.backAtMs && nowMs >= m_startMs + *unplug.backAtMs) since = m_startMs + *unplug.backAtMs;
    }
    return since;
}

// Counts pulls even when the unit is back by nowMs. A caller that saved an earlier count can
// therefore detect an unplug it never saw as an absence.
int Unit::unplugsBy(std::uint64_t nowMs) const {
    return static_cast<int>(std::count_if(m_config.unplugs.begin(), m_config.unplugs.end(),
                                          [&](const Unplug& u) { return nowMs >= m_startMs + u.atMs; }));
}

std::uint32_t Unit::serialValue() const {
    return static_cast<std::uint32_t>(std::strtoul(m_config.serial.c_str(), nullptr, 16));
}

int Unit::countBlockArrival(const BlockId& id) {
    // A new key starts at zero, so the first arrival returns 1. Restarts do not clear these
    // counts.
    return ++m_blockArrivals[{id.image, id.block}];
}

Message Unit::answerSerialRequest(const Message& request, bool refuse, std::uint64_t nowMs,
                                  std::vector<std::string>& problems, bool& restarted) {
    Message answer{request.command, {}};
    std::string status = kOk;
    const std::string& word = request.command;
    if (word == "RUINF" || word == "EBSTS") {
        if (!request.fields.empty()) {
            status = kBadFields;
            problems.push_back(word + " with fields");
        }
    } else if (word == "EWAIT") {
        const Field* sec = request.find("SEC");
        // The empty test is needed because all_of is true for an empty range, which would let an
        // empty SEC pass as digits.
        bool digits =
            sec != nullptr && !sec->value.empty() &&
            std::all_of(sec->value.begin(), sec->value.end(), [](std::uint8_t c) { return c >= '0' && c <= '9'; });
        if (!onlyField(request, "SEC") || !digits) {
            status = kBadFields;
            problems.push_back("EWAIT without a decimal SEC field alone");
        }
    } else if (word == "EINIT") {
        if (!onlyField(request, "MODE") || text(request.fields[0].value) != "RESTART") {
            status = kBadFields;
            problems.push_back("EINIT without MODE=RESTART alone");
        }
    } else if (word == "EFIRM") {
        if (!onlyField(request, "DATA")) {
            status = kBadFields;
            problems.push_back("EFIRM without a DATA field alone");
        } else {
            status = receiveBlock(request.fields[0], refuse, problems);
        }
    } else {
        status = kUnknownCommand;
        problems.push_back("unknown serial request " + word);
    }
    answer.set("STATUS", status);
    // A refused request is answered with STATUS alone, and no restart follows.
    if (status != kOk) return answer;
    if (word == "RUINF") {
        if (m_hasFwv) answer.set("FWV", m_fwv);
        answer.set("BOOTV", m_bootv);
        answer.set("SER", m_config.serial);
    } else if (word == "EBSTS") {
        answer.set("EXT", m_config.ext);
        // With refuse set the unit stays up. restarted is only ever set to true here, so the
        // caller has to clear it beforehand.
        answer.set("BATT", m_config.batt);
    } else if (word == "EINIT" && !refuse) {
        restart(nowMs);
        restarted = true;
    }
    return answer;
}

std::string Unit::receiveBlock(const Field& data, bool refuse, std::vector<std::string>& problems) {
    const Bytes& v = data.value;
    // Builds every refusal that comes from a failed check. image is null until the header has
    // shown which image is meant; such early refusals are reported as problems but counted for
    // neither image.
    auto refuseWith = [&](Reception* image, const char* status, const std::string& why) {
        if (image) ++image->report.blocksRefused;
        problems.push_back("EFIRM refused: " + why);
        return std::string(status);
    };
    // Must stay the first check: all header and data reads below rely on these 4128 bytes being
    // there.
    if (v.size() != kHeaderSize + kBlockSize) return refuseWith(nullptr, kBadFields, "DATA is not 4128 bytes");
    std::uint16_t kind = u16At(v, 0);
    bool firmware = kind == 1;
    if (!firmware && kind != 9) return refuseWith(nullptr, kBadHeader, "image kind " + std::to_string(kind));
    Reception& image = firmware ? m_firmware : m_bootLoader;
    std::uint16_t index = u16At(v, 4);
    if (firmware && index < 16) return refuseWith(&image, kBadHeader, "firmware block index below 16");
    int block = firmware ? index - 16 : index;
    std::string where = (firmware ? "firmware block " : "boot-loader block ") + std::to_string(block) + ": ";
    const std::uint8_t* bytes = v.data() + kHeaderSize;
    std::uint32_t size = u32At(v, 24);
    std::uint32_t code = u32At(v, 12);
    std::uint32_t expectedCode = static_cast<std::uint32_t>(firmware ? m_config.firmwareCode : m_config.bootLoaderCode);
    std::uint32_t expectedY = firmware ? static_cast<std::uint32_t>(m_config.firmwareY) : kBootLoaderY;
    std::uint32_t expectedX = firmware ? static_cast<std::uint32_t>(m_config.firmwareX) : 0;
    if (u16At(v, 2) != 1) return refuseWith(&image, kBadHeader, where + "second header word is not 1");
    if (u16At(v, 6) != kBlockSize) return refuseWith(&image, kBadHeader, where + "block length is not 4096");
    if (code != expectedCode) return refuseWith(&image, kBadHeader, where + "wrong code " + std::to_string(code));
    if (u32At(v, 16) != expectedY) return refuseWith(&image, kBadHeader, where + "wrong Y value");
    if (u32At(v, 20) != expectedX) return refuseWith(&image, kBadHeader, where + "wrong X value");
    if (u32At(v, 28) != 0) return refuseWith(&image, kBadHeader, where + "last header word is not 0");
    if (u16At(v, 8) != crc16Xmodem(bytes, kBlockSize)) return refuseWith(&image, kBadCrc, where + "CRC mismatch");
    if (size == 0) return refuseWith(&image, kBadSize, where + "image size 0");
    // Rounds up to whole blocks: a size of 10000 gives 14095 / 4096, so 3 blocks, numbered 0 to 2.
    int blockCount = static_cast<int>((size + kBlockSize - 1) / kBlockSize);
    if (block >= blockCount) return refuseWith(&image, kBadSize, where + "beyond the image size");
    // 1 marks the first block, 2 the last and 0 those between. Block 0 is tested first, so an
    // image of a single block carries 1.
    std::uint16_t expectedPosition = block == 0 ? 1 : block == blockCount - 1 ? 2 : 0;
    if (u16At(v, 10) != expectedPosition) return refuseWith(&image, kBadHeader, where + "wrong position flag");
    if (block == blockCount - 1) {
        // For a size of 10000, block 2 holds 10000 - 8192 = 1808 image bytes, and the remaining
        // 2288 must be fill.
        std::size_t used = size - static_cast<std::size_t>(block) * kBlockSize;
        if (!std::all_of(bytes + used, bytes + kBlockSize, [](std::uint8_t b) { return b == 0xFF; })) {
            return refuseWith(&image, kBadFill, where + "fill bytes are not 0xFF");
        }
    }
    // Block 0 is exempt because it may begin a new transfer at any time. Each later block must
    // repeat the size that block 0 announced.
    if (block != 0) {
        if (!image.started || size != image.size)
            return refuseWith(&image, kBadSize, where + "not part of the transfer under way");
        // The next block, or the last accepted one again when its answer was lost.
        if (block != image.lastAccepted + 1 && block != image.lastAccepted) {
            return refuseWith(&image, kOutOfOrder,
                              where + "out of order after block " + std::to_string(image.lastAccepted));
        }
    }
    // Comes after all the checks and before any change to the transfer, so the sender can send the
    // same block again and have it accepted.
    if (refuse) {
        ++image.report.blocksRefused;
        return kBadHeader;  // the fault's STATUS replaces this text
    }
    // Block 0 sent again with the same size, straight after it was accepted, is a repeat and keeps
    // the transfer. In other cases it starts afresh, dropping what had been received.
    // imagesCompleted and the bytes of the last finished image survive that.
    if (block == 0 && !(image.started && image.lastAccepted == 0 && image.size == size)) {
        image.started = true;
        image.size = size;
        image.blockCount = blockCount;
        image.lastAccepted = -1;
        image.buffer.assign(static_cast<std::size_t>(blockCount) * kBlockSize, 0xFF);
        image.report.size = size;
        image.report.blocksAccepted = 0;
        image.report.complete = false;
    }
    // A repeated block overwrites itself in place, but still adds to blocksAccepted.
    std::copy(bytes, bytes + kBlockSize, image.buffer.begin() + static_cast<std::ptrdiff_t>(block) * kBlockSize);
    image.lastAccepted = block;
    ++image.report.blocksAccepted;
    // The complete flag keeps a repeated last block from counting the image twice.
    if (block == blockCount - 1 && !image.report.complete) {
        image.report.complete = true;
        ++image.report.imagesCompleted;
        // Cuts off the fill: of the 12288 buffered bytes for a size of 10000, only the first 10000
        // are kept.
        image.report.bytes.assign(image.buffer.begin(), image.buffer.begin() + size);
        if (firmware) {
            m_firmwareToInstall = true;
        } else {
            // The running firmware writes the boot loader itself, so the new version shows at once.
            m_bootv = m_config.installedBootv;
        }
    }
    return kOk;
}

void Unit::restart(std::uint64_t nowMs) {
    RestartStep step;
    // The first restart uses entry 0, so this must run before the count goes up. Restarts beyond
    // the end of the list use a default step.
    if (static_cast<std::size_t>(m_restarts) < m_config.restarts.size()) step = m_config.restarts[m_restarts];
    ++m_restarts;
    m_absentUntilMs = nowMs + step.absentMs.value_or(m_config.absentMs);
    m_gone = step.neverReturns;
    if (step.port) m_port = *step.port;
    // Makes comingBack true once the unit is present again, until settleOn gives it a port.
    m_settled = false;
    if (m_firmwareToInstall) {
        m_fwv = m_config.installedFwv;
        m_hasFwv = true;
        m_firmwareToInstall = false;
    }
    // The step's own versions come after the installed one so that they override it. dropFwv has
    // to follow the install, which turns FWV on again; once dropped, FWV stays out of the answers
    // until another firmware image is installed.
    if (step.fwv) m_fwv = *step.fwv;
    if (step.bootv) m_bootv = *step.bootv;
    if (step.dropFwv) m_hasFwv = false;
    // A restart drops whatever was half received and any command-channel connection.
    for (Reception* image : {&m_firmware, &m_bootLoader}) {
        // A finished image keeps its started flag, so its last block may still be repeated after
        // the restart.
        if (!image->report.complete) image->started = false;
    }
    commandOpen = false;
    commandAnswers.clear();
}

Message Unit::answerCommandRequest(const Message& request, char& frameType, std::vector<std::string>& problems) {
    Message answer{request.command, {}};
    // A configured answer takes precedence over the built-in one for the same command, and can
    // also make further commands known.
    auto it = m_config.settings.find(request.command);
    SettingsAnswer settings;
    bool known = it != m_config.settings.end();
    if (known) {
        settings = it->second;
    } else if (request.command == "RCURP" || request.command == "RNSRV" || request.command == "RSUCP" ||
               request.command == "RWARP") {
        settings = defaultSettingsAnswer(request.command);
        known = true;
    }
    // Both refusals below go out with this type; only an accepted request takes the type from its
    // settings.
    frameType = '2';
    if (!known) {
        problems.push_back("unknown command-channel request " + request.command);
        answer.set("STATUS", kCommandUnknown);
        return answer;
    }
    if (!request.fields.empty()) {
        problems.push_back(request.command + " with fields");
        answer.set("STATUS", kCommandBadFields);
        return answer;
    }
    frameType = settings.frameType;
    answer.set("STATUS", settings.status);
    for (const auto& [key, value] : settings.params) answer.set(key, value);
    return answer;
}

UnitReport Unit::report() const {
    UnitReport r;
    r.serial = m_config.serial;
    r.port = m_port;
    r.present = !m_gone;  // refined by the caller with the clock
    r.fwv = m_hasFwv ? m_fwv : std::string();
    r.hasFwv = m_hasFwv;
    r.bootv = m_bootv;
    r.restarts = m_restarts;
    r.firmware = m_firmware.report;
    r.bootLoader = m_bootLoader.report;
    // Hashed when asked for rather than at every completed image: a soak completes thousands.
    for (ImageReport* image : {&r.firmware, &r.bootLoader}) {
        // The bytes are those of the last completed image, so the hash describes that one even
        // while a newer transfer is under way. It is stored in the copy, and each call computes it
        // again.
        if (image->imagesCompleted > 0) image->sha256 = sha256Hex(image->bytes.data(), image->bytes.size());
    }
    r.serialLink = serialCounts;
    r.commandChannel = commandCounts;
    r.serialExtras = serialExtras;
    r.requests = requests;
    return r;
}

}  // namespace qzn::emu
