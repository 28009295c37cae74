// Signed packages through the built program, with keys and signatures made by the openssl command as a
// maker makes them: seal --sign writes what openssl verifies, what openssl signs is taken by inspect and
// run, and each refusal ends with exit 2, its own reason code and nothing sent to the emulated unit.
#include <gtest/gtest.h>
#include <picojson.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "support/program_output.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace qzn {
namespace {

namespace fs = std::filesystem;

using test::lines;
using test::parseObject;

// Both paths go into shell commands without quoted(), so they must hold no spaces or shell
// characters.
const std::string kProgram = QZN_UPDATE_PROGRAM;
const std::string kScenario = std::string(QZN_SCENARIO_DIR) + "/success.json";

// Single quotes keep spaces and $ in a path from being read by the shell. A path that itself holds
// a single quote would end the quoting early, so none may be passed.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Runs a shell command that must succeed; its standard output.
std::string shell(const std::string& command) {
    // EXPECT_EQ is used because ASSERT_ needs a function returning void. A failing command
    // therefore marks the test as failed, but the caller carries on with whatever output there
    // was.
    const test::ProgramRun run = test::runShellCommand(command);
    EXPECT_EQ(run.exitCode, 0) << command << "\n" << run.err;
    return run.out;
}

// A maker's key pair, made by openssl, and its id as anyone computes it.
struct MakerKey {
    // The id is filled in the body, not the initialiser list, because it is computed from the
    // public key file, which in turn is derived from the private one. The three commands must keep
    // this order.
    MakerKey(const fs::path& folder, const std::string& name)
        : privateKey(folder / (name + ".key")), publicKey(folder / (name + ".pub.pem")) {
        shell("openssl ecparam -name prime256v1 -genkey -noout -out " + quoted(privateKey));
        shell("openssl ec -in " + quoted(privateKey) + " -pubout -out " + quoted(publicKey) + " 2>/dev/null");
        // In parentheses: the runner's "</dev/null" then goes to the pipeline, not to sha256sum alone.
        id = shell("(openssl pkey -pubin -in " + quoted(publicKey) + " -outform DER | sha256sum)").substr(0, 16);
    }
    fs::path privateKey;
    fs::path publicKey;
    std::string id;
};

// The sample package, sealed by the program, and a station's folder of keys.
struct SignedStation {
    // The members are ready before this body runs, so both key pairs already exist and only the
    // package and the key folder remain to be filled.
    SignedStation() {
        for (const auto& entry : fs::directory_iterator(QZN_SAMPLE_PACKAGE)) {
            const std::string name = entry.path().filename().string();
            // Skips names that start with SHA256SUMS, which covers SHA256SUMS.sig too, so each
            // station starts with a package neither sealed nor signed.
            if (name.rfind("SHA256SUMS", 0) != 0) fs::copy_file(entry.path(), package.path() / name);
        }
        // The folder exists but is empty, which stands for a station that trusts no key yet.
        fs::create_directories(keys);
    }
    // qzn900-update seal, signed with key when given.
    test::ProgramRun seal(const MakerKey* key = nullptr) const {
        // With a null key the --sign option is left out and the package gets its sums but no
        // signature. The exit code is not checked here; callers do that.
        return test::runShellCommand(kProgram + " seal --json --lang en" +
                                     (key ? " --sign " + quoted(key->privateKey) : std::string()) + " " +
                                     quoted(package.path()));
    }
    // copy_file throws if the target exists, so a name can be used once per station.
    void trust(const MakerKey& key, const std::string& name) const { fs::copy_file(key.publicKey, keys / name); }
    void revoke(const MakerKey& key, const std::string& name) const {
        // Revoked keys live in a subfolder of the trusted ones. A key may lie in both places at
        // once, as the RevokedKey case arranges.
        fs::create_directories(keys / "revoked");
        fs::copy_file(key.publicKey, keys / "revoked" / name);
    }
    // Starts with a space so that it can follow a subcommand directly. It always passes
    // --trusted-keys, even while that folder is empty.
    std::string options() const { return " --lang en --json --package " + quoted(package.path()) + " --trusted-keys " + quoted(keys); }
    test::ProgramRun run(const fs::path& report, const std::string& more = "") const {
        return test::runShellCommand(kProgram + " run --clock virtual --no-history --emulate " + kScenario +
                                     " --emulator-report " + quoted(report) + options() + more);
    }
    test::ProgramRun inspect() const { return test::runShellCommand(kProgram + " inspect" + options()); }

    // Members are initialised in the order declared: keys takes its path from work, and maker and
    // other write their files into it, so work has to stay above them.
    test::TempDir work;
    test::TempDir package;
    fs::path keys = work.path() / "trusted-keys";
    MakerKey maker{work.path(), "maker"};
    MakerKey other{work.path(), "other"};
};

// at() throws when the field is missing, so an answer without a signature object fails the test.
picojson::object signatureOf(const picojson::object& result) { return result.at("signature").get<picojson::object>(); }

TEST(SignedPackage, SealSignWritesWhatOpensslVerifiesAndInspectNamesTheKey) {
    SignedStation station;
    const test::ProgramRun seal = station.seal(&station.maker);
    ASSERT_EQ(seal.exitCode, 0) << seal.err;
    // Seal's result is read from the last line of its output, whereas inspect's whole output is
    // parsed as one object.
    const picojson::object sealed = parseObject(lines(seal.out).back());
    EXPECT_EQ(sealed.at("keyId").get<std::string>(), station.maker.id);
    const fs::path sums = station.package.path() / "SHA256SUMS";
    // The signature is detached and covers the exact bytes of SHA256SUMS. A mismatch fails twice,
    // by openssl's exit code inside shell() and by the text compared here.
    EXPECT_EQ(shell("openssl dgst -sha256 -verify " + quoted(station.maker.publicKey) + " -signature " +
                    quoted(station.package.path() / "SHA256SUMS.sig") + " " + quoted(sums)),
              "Verified OK\n");

    station.trust(station.maker, "maker-2026.pem");
    const test::ProgramRun inspect = station.inspect();
    EXPECT_EQ(inspect.exitCode, 0) << inspect.err;
    const picojson::object shown = signatureOf(parseObject(inspect.out));
    EXPECT_EQ(shown.at("verdict").get<std::string>(), "verified");
    EXPECT_EQ(shown.at("keyId").get<std::string>(), station.maker.id);
    EXPECT_EQ(fs::path(shown.at("keyFile").get<std::string>()), station.keys / "maker-2026.pem");
    // The text names them too.
    const test::ProgramRun text = test::runShellCommand(kProgram + " inspect --lang en --package " +
                                                        quoted(station.package.path()) + " --trusted-keys " + quoted(station.keys));
    // The command is written out because options() would add --json and the readable text would
    // not be printed.
    EXPECT_NE(text.out.find("yes, by key " + station.maker.id), std::string::npos) << text.out;
}

TEST(SignedPackage, WhatOpensslSignsIsTakenByInspectAndRunAndRecorded) {
    SignedStation station;
    // Sealing comes first because it writes the SHA256SUMS file that openssl then signs.
    ASSERT_EQ(station.seal().exitCode, 0);
    shell("openssl dgst -sha256 -sign " + quoted(station.maker.privateKey) + " -out " +
          quoted(station.package.path() / "SHA256SUMS.sig") + " " + quoted(station.package.path() / "SHA256SUMS"));
    station.trust(station.other, "other.pem");  // two keys trusted at once, as while a key is rotated
    station.trust(station.maker, "maker.pem");
    EXPECT_EQ(station.inspect().exitCode, 0);

    const fs::path history = station.work.path() / "history";
    // station.run() passes --no-history, so this run is spelled out with a history folder instead.
    const test::ProgramRun run = test::runShellCommand(
        kProgram + " run --clock virtual --emulate " + kScenario + " --history " + quoted(history) + station.options());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::string journal;
    // Reading whatever files are there keeps the journal's file name out of the test.
    for (const auto& entry : fs::directory_iterator(history)) journal += test::fileText(entry.path());
    const std::vector<std::string> records = lines(journal);
    ASSERT_FALSE(records.empty());
    // With two keys trusted, the record must name the one that made the signature, not just any
    // key in the folder.
    EXPECT_EQ(parseObject(records.back()).at("signerKeyId").get<std::string>(), station.maker.id);
}

TEST(SignedPackage, WithoutTrustedKeysAnUnsignedPackageIsTakenAndSaidToBeSo) {
    // seal() is not called in this test, so the package has no SHA256SUMS at all, and the key
    // folder stays empty.
    SignedStation station;
    const test::ProgramRun inspect = station.inspect();
    EXPECT_EQ(inspect.exitCode, 0) << inspect.err;
    EXPECT_EQ(signatureOf(parseObject(inspect.out)).at("verdict").get<std::string>(), "unsigned");
    const test::ProgramRun text = test::runShellCommand(kProgram + " inspect --lang en --package " + quoted(station.package.path()) +
                                                        " --trusted-keys " + quoted(station.keys));
    EXPECT_NE(text.out.find("not signed"), std::string::npos) << text.out;
    // An actual run takes the package as well, not only inspect. One trusted key changes this, as
    // the NotSignedWhileAKeyIsTrusted case shows.
    EXPECT_EQ(station.run(station.work.path() / "report.json").exitCode, 0);
}

struct RefusalCase {
    // Becomes the last part of the test's name, so it must be unique and made of letters, digits
    // or underscores.
    const char* label;
    // Prepares a fresh station before the program is run. A failed ASSERT_ inside ends this
    // function alone, and the test body still goes on.
    std::function<void(SignedStation&)> arrange;
    std::string reasonCode;
    bool namesSigner;  // the reason gives the signer's key id
};

class SignatureRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(SignatureRefusal, EndsWithExitTwoItsOwnCodeAndNothingSent) {
    const RefusalCase& c = GetParam();
    SignedStation station;
    c.arrange(station);
    const fs::path report = station.work.path() / "report.json";
    const test::ProgramRun run = station.run(report);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    const picojson::object result = parseObject(lines(run.out).back());
    EXPECT_EQ(result.at("outcome").get<std::string>(), "bad-package");
    EXPECT_EQ(result.at("reasonCode").get<std::string>(), c.reasonCode);
    const std::string reason = result.at("reason").get<std::string>();
    // Checked both ways: the id must be there when namesSigner is true and absent when it is
    // false. In KeyNotTrusted it is the signer's id that must appear, although only the other key
    // is in the folder.
    EXPECT_EQ(reason.find(station.maker.id) != std::string::npos, c.namesSigner) << reason;
    // The first line of the error output is the same for every case; only the reason code and
    // reason tell them apart.
    EXPECT_EQ(lines(run.err).at(0), "The update package's signature is not accepted.") << run.err;
    // Not one request, not even an open, reached the unit.
    const picojson::object unit =
        parseObject(test::fileText(report)).at("units").get<picojson::array>().at(0).get<picojson::object>();
    EXPECT_TRUE(unit.at("requests").get<picojson::object>().empty());
    // picojson keeps numbers as double, hence the type for a count.
    EXPECT_EQ(unit.at("serialLink").get<picojson::object>().at("opens").get<double>(), 0);

    // inspect and list refuse it alike.
    const test::ProgramRun inspect = station.inspect();
    EXPECT_EQ(inspect.exitCode, 2);
    EXPECT_EQ(parseObject(inspect.out).at("reasonCode").get<std::string>(), c.reasonCode);
    const test::ProgramRun list = test::runShellCommand(kProgram + " list --clock virtual --emulate " + kScenario + station.options());
    EXPECT_EQ(list.exitCode, 2);
    EXPECT_EQ(parseObject(lines(list.out).back()).at("reasonCode").get<std::string>(), c.reasonCode);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SignatureRefusal,
    ::testing::Values(
        RefusalCase{"SumsChangedAfterSigning",
                    [](SignedStation& s) {
                        ASSERT_EQ(s.seal(&s.maker).exitCode, 0);
                        s.trust(s.maker, "maker.pem");
                        std::string sums = test::fileText(s.package.path() / "SHA256SUMS");
                        // One hex digit in upper case: every digest still matches, the signature no longer does.
                        const std::size_t at = sums.find_first_of("abcdef");
                        // For example 'c' becomes 99 - 97 + 65 = 67, which is 'C'. The sum is an
                        // int, so it is cast back.
                        sums[at] = static_cast<char>(sums[at] - 'a' + 'A');
                        // The temporary stream is closed at the end of this statement, so the file
                        // is complete before the program reads it. Binary mode keeps every other
                        // byte unchanged.
                        std::ofstream(s.package.path() / "SHA256SUMS", std::ios::binary) << sums;
                    },
                    "bad-signature", false},
        RefusalCase{"KeyNotTrusted",
                    [](SignedStation& s) {
                        ASSERT_EQ(s.seal(&s.maker).exitCode, 0);
                        s.trust(s.other, "other.pem");
                    },
                    "unknown-key", true},
        RefusalCase{"RevokedKey",
                    [](SignedStation& s) {
                        ASSERT_EQ(s.seal(&s.maker).exitCode, 0);
                        s.trust(s.maker, "maker.pem");
                        // The file name differs from the trusted copy's, so the refusal has to
                        // follow from the key itself and not from matching names.
                        s.revoke(s.maker, "maker-lost-2026.pem");
                    },
                    "revoked-key", true},
        RefusalCase{"NotSignedWhileAKeyIsTrusted",
                    [](SignedStation& s) {
                        ASSERT_EQ(s.seal().exitCode, 0);
                        s.trust(s.maker, "maker.pem");
                    },
                    "not-signed", false},
        RefusalCase{"MalformedSignature",
                    [](SignedStation& s) {
                        ASSERT_EQ(s.seal(&s.maker).exitCode, 0);
                        s.trust(s.maker, "maker.pem");
                        std::string signature = test::fileText(s.package.path() / "SHA256SUMS.sig");
                        // An ECDSA signature is a DER sequence that states its own length. A
                        // 71-byte one grows to 72 bytes while its header still announces 69 after
                        // the first two, so the file is refused for its form, under a code
                        // different from a failed verification.
                        signature.push_back('\0');
                        std::ofstream(s.package.path() / "SHA256SUMS.sig", std::ios::binary) << signature;
                    },
                    "bad-signature-file", false},
        RefusalCase{"MalformedTrustedKey",
                    [](SignedStation& s) {
                        ASSERT_EQ(s.seal(&s.maker).exitCode, 0);
                        s.trust(s.maker, "maker.pem");
                        // The package is correctly signed by a trusted key, yet one unreadable key
                        // file beside it is enough for a refusal.
                        std::ofstream(s.keys / "half.pem") << "-----BEGIN PUBLIC KEY-----\n";
                    },
                    "bad-key-file", false}),
    [](const auto& info) { return std::string(info.param.label); });

// QZN900_TRUSTED_KEYS stands for --trusted-keys; the option wins over it.
TEST(SignedPackage, TheVariableNamesTheKeyFolderAndTheOptionWins) {
    SignedStation station;
    // Sealed but unsigned, so the exit code alone tells whether a trusted key was found: 2 with
    // one, 0 without.
    ASSERT_EQ(station.seal().exitCode, 0);
    station.trust(station.maker, "maker.pem");
    const std::string inspect = kProgram + " inspect --json --package " + quoted(station.package.path());
    EXPECT_EQ(test::runShellCommand("QZN900_TRUSTED_KEYS=" + quoted(station.keys) + " " + inspect).exitCode, 2);
    // The folder "none" is never created. Exit 0 shows that the option replaced the variable's
    // folder rather than adding to it, since maker.pem would otherwise still cause a refusal.
    EXPECT_EQ(test::runShellCommand("QZN900_TRUSTED_KEYS=" + quoted(station.keys) + " " + inspect + " --trusted-keys " +
                                    quoted(station.work.path() / "none"))
                  .exitCode,
              0);
}

}  // namespace
}  // namespace qzn
