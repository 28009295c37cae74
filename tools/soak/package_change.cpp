/*
 * Decides from a run's seed whether an image of its package changes on the disk, and makes that
 * change on a temporary copy. The constructor copies and reads the package first, so the check
 * holds the unchanged files. The run's clock then reports its time to reached(), which calls
 * apply() once the drawn moment has come. The destructor deletes the copy; the source folder is
 * only read.
 */
#include "tools/soak/package_change.h"

#include <algorithm>
#include <fstream>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "platform/file_path.h"
#include "platform/text_convert.h"
#include "tools/soak/random_source.h"
#include "tools/soak/soak_run.h"

namespace qzn::soak {

namespace {

// The salt of the stream that draws package changes: a stream of its own keeps every other draw as it
// was before such changes were drawn.
constexpr std::uint64_t kPackageChangeSalt = 0xF11E5EEDu;
constexpr int kPackageChangeShare = 12;

// Only makes up a name: the process id keeps processes apart, the counter the packages of one
// process, also when threads ask at once.
std::filesystem::path freshFolder() {
    static std::atomic<unsigned> counter{0};
    return std::filesystem::temp_directory_path() /
           ("qzn-soak-package-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
}

}  // namespace

std::optional<PackageChange> drawPackageChange(std::uint64_t seed) {
    RandomSource r(seed ^ kPackageChangeSalt);
    if (!r.percent(kPackageChangeShare)) return std::nullopt;
    PackageChange change;
    change.bootLoader = r.percent(35);
    // The index becomes the kind directly, so the weights stand in the order of the enum's values.
    change.kind = static_cast<PackageChangeKind>(r.weighted({40, 30, 30}));
    // While the firmware goes out, during the restart waits, or while a boot loader would go out.
    switch (r.weighted({45, 30, 25})) {
        case 0: change.atMs = static_cast<std::uint64_t>(r.between(0, 4000)); break;
        case 1: change.atMs = static_cast<std::uint64_t>(r.between(4000, 20000)); break;
        default: change.atMs = static_cast<std::uint64_t>(r.between(20000, 70000)); break;
    }
    change.cutBytes = static_cast<std::uint64_t>(r.between(1, 6 * 4096));
    return change;
}

std::string describe(const PackageChange& change) {
    const char* kind = change.kind == PackageChangeKind::Replaced ? "replaced"
                       : change.kind == PackageChangeKind::Cut    ? "cut"
                                                                  : "emptied";
    std::string text = std::string("the package's ") + (change.bootLoader ? "boot-loader" : "firmware") + " image " + kind;
    if (change.kind == PackageChangeKind::Cut) text += " to " + std::to_string(change.cutBytes) + " bytes";
    return text + " on the disk at " + std::to_string(change.atMs) + " ms";
}

// On a failed copy the constructor returns normally with m_error set, so error() must be looked at
// before check().
ChangingPackage::ChangingPackage(const SoakPackage& package, const PackageChange& change)
    : m_change(change), m_dir(freshFolder()) {
    std::error_code error;
    std::filesystem::create_directories(m_dir, error);
    if (!error) std::filesystem::copy(toFsPath(package.dir), m_dir, std::filesystem::copy_options::recursive, error);
    if (error) {
        m_error = "cannot copy the package to " + m_dir.string() + ": " + error.message();
        return;
    }
    m_file = m_dir / toFsPath(change.bootLoader ? package.control.bootLoaderFile : package.control.firmwareFile);
    m_check = checkUpdatePackage(utf8ToWide(m_dir.string()));
    if (!m_check.usable()) m_error = "the copy of the package is not usable";
}

ChangingPackage::~ChangingPackage() {
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
}

// The first test spares later calls the lock; exchange() under the lock lets a single caller
// through. applied() is thus true from the start of the change, even if a file operation then
// fails.
void ChangingPackage::reached(std::uint64_t nowMs) {
    if (nowMs < m_change.atMs || m_applied.load()) return;
    std::lock_guard lock(m_mutex);
    if (m_applied.exchange(true)) return;
    apply();
}

void ChangingPackage::apply() {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(m_file, error);
    if (error) return;
    switch (m_change.kind) {
        case PackageChangeKind::Replaced: {
            // Another build of the same size, renamed over the image as a copy into a share ends.
            std::vector<char> bytes(size > 0 ? size : 4096);
            std::ifstream(m_file, std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(size));
            for (char& b : bytes) b = static_cast<char>(b ^ 0xA5);
            const std::filesystem::path next = m_file.string() + ".new";
            std::ofstream(next, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            // The stream above closed at the end of its statement, so its bytes are written out
            // before the file takes the image's name.
            std::filesystem::rename(next, m_file, error);
            break;
        }
        case PackageChangeKind::Cut:
            // The limit of one byte less than the size makes this a real cut, as resize_file()
            // would lengthen a shorter file: 20000 drawn for an image of 8192 bytes leaves 8191.
            std::filesystem::resize_file(m_file, std::min<std::uintmax_t>(m_change.cutBytes, size > 0 ? size - 1 : 0), error);
            break;
        case PackageChangeKind::Emptied:
            std::filesystem::resize_file(m_file, 0, error);
            break;
    }
}

}  // namespace qzn::soak
