// Who made a package: each way a signature or the station's keys can fail is told apart and named, a
// valid signature by a trusted key passes, and with no key trusted nothing changes for any package.
#include "package/package_signature.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "package/package_check.h"
#include "package/package_sums.h"
#include "platform/text_convert.h"
#include "support/temp_dir.h"
#include "support/test_keys.h"

namespace qzn {
namespace {

namespace fs = std::filesystem;

// Names both images and gives non-zero numbers, so the package has no problem of its own and the
// signature decides the outcome of a case.
const std::string kControl = "#N# 900\n#X# 1A2B\n#Y# 3C4D\n#G# 77\n#F# fw.bin\n#B# bl.bin\n";

// Keys made once: generating them is the slow part.
const test::TestKey& keyA() {
    // Built at the first call and kept until the process ends, so the pointers in the case table
    // stay valid and tests that run in one process share the key pair.
    static const test::TestKey key;
    return key;
}
// A second pair, independent of keyA: the stranger in some cases and another trusted maker in
// others.
const test::TestKey& keyB() {
    static const test::TestKey key;
    return key;
}

// Reads the key's own PEM to get the id that a check should report. The result is dereferenced
// unchecked, so the key must be a P-256 one.
std::string idOf(const test::TestKey& key) { return keyIdOf(*readP256PublicKeyPem(key.publicPem(), nullptr)); }

// A sealed package and a station's folder of keys, empty until a case fills them.
struct Station {
    test::TempDir package;
    test::TempDir keys;
    std::string sums;
    // The images must be on disk and the control file loaded before sealing, which needs both. The
    // text of SHA256SUMS is kept in sums as it was sealed, so that a case can change or remove the
    // file and still sign the sealed text.
    Station() {
        package.write("UpDateMng.txt", kControl);
        package.write("fw.bin", std::string(5000, 'F'));
        package.write("bl.bin", std::string(10, 'B'));
        UpdateControl control;
        EXPECT_EQ(loadControlFile(package.wide(), control), 0);
        EXPECT_TRUE(sealPackage(package.wide(), control).written);
        sums = test::fileText(package.path() / "SHA256SUMS");
    }
    // The file name matters as well as the content: the check takes .pem files of this folder as
    // keys, in either case of the letters (b.PEM counts, b.pem.disabled does not).
    void trust(const test::TestKey& key, const std::string& name) const { keys.write(name, key.publicPem()); }
    void revoke(const test::TestKey& key, const std::string& name) const {
        // The revoked folder does not exist until a case needs it; create_directories accepts one
        // that is already there.
        fs::create_directories(keys.path() / "revoked");
        keys.write("revoked/" + name, key.publicPem());
    }
    // What openssl dgst -sign writes, and, when carried, the signer's public key beside it.
    void sign(const test::TestKey& key, bool carryKey) const {
        package.write("SHA256SUMS.sig", key.sign(sums));
        // Without carryKey, a SHA256SUMS.pub that is already in the package stays as it is.
        if (carryKey) package.write("SHA256SUMS.pub", key.publicPem());
    }
    // Looks at both folders anew at each call, so whatever a case arranges has to be on disk
    // before it.
    PackageCheck check() const { return checkUpdatePackage(package.wide(), keys.wide()); }
};

struct SignatureCase {
    const char* label;
    // Called once on a fresh station, before the check, so that cases cannot influence each other.
    std::function<void(Station&)> arrange;
    SignatureVerdict verdict;
    std::string file;     // the file named: a name in the package, or "keys/<name>" in the key folder
    const test::TestKey* signer;  // whose id the check names; null for none
};

class SignatureVerdicts : public ::testing::TestWithParam<SignatureCase> {};

// Runs one row of the table: arranges a fresh station, checks its package and compares the
// verdict, the file named and the key id. It then ties the verdict to the package as a whole
// through usable() and the list of problems.
TEST_P(SignatureVerdicts, NameTheCaseTheFileAndTheKey) {
    const SignatureCase& c = GetParam();
    Station station;
    c.arrange(station);
    const PackageCheck check = station.check();
    EXPECT_EQ(check.signature.verdict, c.verdict) << signatureReason(check.signature);
    // rfind with position 0 tests for a prefix, and substr(5) drops it: keys/revoked/x.pem becomes
    // revoked/x.pem in the key folder, while SHA256SUMS.sig is looked for in the package.
    const fs::path file = c.file.rfind("keys/", 0) == 0 ? station.keys.path() / c.file.substr(5) : station.package.path() / c.file;
    EXPECT_EQ(fs::path(check.signature.file), file);
    EXPECT_EQ(check.signature.keyId, c.signer ? idOf(*c.signer) : "");
    // A refusal is the package's first problem, so that it decides what is shown; a pass adds none.
    EXPECT_EQ(check.usable(), check.signature.passes());
    if (!check.signature.passes()) {
        // A refused package may have further problems, such as a digest that no longer fits its
        // file, so the signature's place at the front is checked and not the number of problems.
        EXPECT_EQ(check.problems.front().item, PackageItem::Signature);
        EXPECT_NE(check.problems.front().reason.find(file.string()), std::string::npos) << check.problems.front().reason;
    }
}

// The labels become test names, so they must be unique and made of letters and digits. The rows
// also pin down which finding wins when several apply: an unreadable key file over a valid
// signature, and a revocation over trust.
INSTANTIATE_TEST_SUITE_P(
    Package, SignatureVerdicts,
    ::testing::Values(
        SignatureCase{"NoKeyNoSignature", [](Station&) {}, SignatureVerdict::Unsigned, "SHA256SUMS.sig", nullptr},
        SignatureCase{"NoKeySignedIsTakenUnchecked", [](Station& s) { s.sign(keyA(), true); }, SignatureVerdict::NotChecked,
                      "SHA256SUMS.sig", &keyA()},
        SignatureCase{"TrustedSigner",
                      [](Station& s) {
                          s.trust(keyA(), "a.pem");
                          // No key travels with the package: the trusted key alone is enough to
                          // verify and to name the signer.
                          s.sign(keyA(), false);
                      },
                      SignatureVerdict::Verified, "SHA256SUMS.sig", &keyA()},
        SignatureCase{"EitherOfTwoTrustedKeys",
                      [](Station& s) {
                          s.trust(keyA(), "a.pem");
                          // Two things at once: the extension counts in capitals too, and a
                          // trusted key that does not match the signature is no refusal while
                          // another one does.
                          s.trust(keyB(), "b.PEM");
                          s.sign(keyB(), false);
                      },
                      SignatureVerdict::Verified, "SHA256SUMS.sig", &keyB()},
        SignatureCase{"NotSigned", [](Station& s) { s.trust(keyA(), "a.pem"); }, SignatureVerdict::NotSigned,
                      "SHA256SUMS.sig", nullptr},
        SignatureCase{"SignedButNotSealed",
                      [](Station& s) {
                          s.trust(keyA(), "a.pem");
                          s.sign(keyA(), false);
                          // The signature is still there, but the text it covers is gone, so the
                          // file named is SHA256SUMS and not the signature.
                          fs::remove(s.package.path() / "SHA256SUMS");
                      },
                      SignatureVerdict::NotSigned, "SHA256SUMS", nullptr},
        SignatureCase{"UnknownSignerNamedByTheKeyItCarries",
                      [](Station& s) {
                          s.trust(keyA(), "a.pem");
                          // The carried key verifies the signature, which proves who signed but
                          // gives no trust: the verdict is a refusal that can name keyB.
                          s.sign(keyB(), true);
                      },
                      SignatureVerdict::UnknownKey, "SHA256SUMS.sig", &keyB()},
        SignatureCase{"UnknownSignerWithoutItsKey",
                      [](Station& s) {
                          s.trust(keyA(), "a.pem");
                          // With no key to try but keyA, a stranger's signature cannot be told
                          // from a damaged one, so the verdict is BadSignature and no id is given.
                          s.sign(keyB(), false);
                      },
                      SignatureVerdict::BadSignature, "SHA256SUMS.sig", nullptr},
        // A carried key that is not the signer's names nobody, and a trusted key carried is not trusted for it.
        SignatureCase{"CarriedKeyThatDidNotSign",
                      [](Station& s) {
                          s.trust(keyA(), "a.pem");
                          s.sign(keyB(), false);
                          s.package.write("SHA256SUMS.pub", keyA().publicPem());
                      },
                      SignatureVerdict::BadSignature, "SHA256SUMS.sig", nullptr},
        SignatureCase{"SumsChangedAfterSigning",
                      [](Station& s) {
                          s.trust(keyA(), "a.pem");
                          s.sign(keyA(), true);
                          std::string sums = s.sums;
                          // Picks a character that is sure to differ: 0 becomes 1, anything else
                          // becomes 0. The signature still covers the sealed text, so the trusted
                          // key no longer verifies it.
                          sums[0] = sums[0] == '0' ? '1' : '0';
                          s.package.write("SHA256SUMS", sums);
                      },
                      SignatureVerdict::BadSignature, "SHA256SUMS.sig", nullptr},
        SignatureCase{"RevokedEvenWhenAlsoTrusted",
                      [](Station& s) {
                          s.trust(keyA(), "a.pem");
                          s.trust(keyB(), "b.pem");
                          // The file name differs from a.pem on purpose: the revocation applies to
                          // the key itself, not to a file of the same name.
                          s.revoke(keyA(), "old.pem");
                          s.sign(keyA(), true);
                      },
                      SignatureVerdict::RevokedKey, "SHA256SUMS.sig", &keyA()},
        SignatureCase{"MalformedSignature",
                      [](Station& s) {
                          s.trust(keyA(), "a.pem");
                          // The text does not start with the 0x30 of a DER sequence, so it fails
                          // as a file, before the question whether a key matches it.
                          s.package.write("SHA256SUMS.sig", "not a signature");
                      },
                      SignatureVerdict::BadSignatureFile, "SHA256SUMS.sig", nullptr},
        SignatureCase{"SignatureThatIsAFolder",
                      [](Station& s) {
                          s.trust(keyA(), "a.pem");
                          // The name exists but cannot be read as a file. That is told apart from
                          // a missing signature, which would be NotSigned.
                          fs::create_directory(s.package.path() / "SHA256SUMS.sig");
                      },
                      SignatureVerdict::BadSignatureFile, "SHA256SUMS.sig", nullptr},
        SignatureCase{"MalformedTrustedKey",
                      [](Station& s) {
                          s.trust(keyA(), "a.pem");
                          // AAAA is valid base64 for three zero bytes, so the text decodes and the
                          // key inside is what fails. The valid signature by keyA does not help:
                          // one bad key file refuses the package.
                          s.keys.write("broken.pem", "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n");
                          s.sign(keyA(), false);
                      },
                      SignatureVerdict::BadKeyFile, "keys/broken.pem", nullptr},
        SignatureCase{"TrustedKeyOnAnotherCurve",
                      [](Station& s) {
                          // A sound key of a kind that is not taken. As the only file in the
                          // folder it must still give BadKeyFile; passing over it would leave no
                          // trusted key, and packages would then go unchecked.
                          s.keys.write("p384.pem", test::TestKey("P-384").publicPem());
                          s.sign(keyA(), false);
                      },
                      SignatureVerdict::BadKeyFile, "keys/p384.pem", nullptr},
        SignatureCase{"MalformedRevokedKey",
                      [](Station& s) {
                          s.trust(keyA(), "a.pem");
                          fs::create_directories(s.keys.path() / "revoked");
                          // A private key's PEM in place of a public one. A revoked key that
                          // cannot be read must not be skipped, because it might be the very key
                          // that signed.
                          s.keys.write("revoked/x.pem", keyA().privatePem());
                          s.sign(keyA(), false);
                      },
                      SignatureVerdict::BadKeyFile, "keys/revoked/x.pem", nullptr}),
    [](const ::testing::TestParamInfo<SignatureCase>& info) { return info.param.label; });

TEST(SignatureCheck, FilesOtherThanPemInTheKeyFolderAreNotKeys) {
    Station station;
    station.trust(keyA(), "a.pem");
    station.keys.write("README", "the station's keys");
    station.trust(keyB(), "b.pem.disabled");
    station.sign(keyB(), true);
    // UnknownKey settles both files: with b.pem.disabled taken as a key the verdict would be
    // Verified, and with README taken as one it would be BadKeyFile.
    EXPECT_EQ(station.check().signature.verdict, SignatureVerdict::UnknownKey);
}

// Folders and key files with names beyond ASCII are found and named as they are.
TEST(SignatureCheck, NamesBeyondAsciiAreTakenAsTheyAre) {
    Station station;
    // Blanks, a comma and quotes join the Japanese letters, so the path is also tried with
    // characters that often need quoting.
    const fs::path package = station.package.path() / "更新, \"新\" パッケージ";
    const fs::path keys = station.keys.path() / "信頼する鍵";
    fs::create_directories(keys / "revoked");
    fs::create_directories(package);
    // SHA256SUMS is copied unchanged, so a signature over station.sums fits the copy too.
    for (const char* name : {"UpDateMng.txt", "fw.bin", "bl.bin", "SHA256SUMS"}) fs::copy_file(station.package.path() / name, package / name);
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // the check reads it.
    std::ofstream(package / "SHA256SUMS.sig", std::ios::binary) << keyA().sign(station.sums);
    std::ofstream(keys / "鍵 2026.pem") << keyA().publicPem();
    // At this point the revoked folder exists but is empty, which must not revoke anything.
    const SignatureCheck trusted = checkUpdatePackage(utf8ToWide(package.string()), utf8ToWide(keys.string())).signature;
    EXPECT_EQ(trusted.verdict, SignatureVerdict::Verified);
    EXPECT_EQ(trusted.keyFile, utf8ToWide((keys / "鍵 2026.pem").string()));
    // The same key now lies in both folders. The verdict turns to RevokedKey, and keyFile names
    // the revoked file instead of the trusted one.
    std::ofstream(keys / "revoked" / "失効.pem") << keyA().publicPem();
    const SignatureCheck revoked = checkUpdatePackage(utf8ToWide(package.string()), utf8ToWide(keys.string())).signature;
    EXPECT_EQ(revoked.verdict, SignatureVerdict::RevokedKey);
    EXPECT_EQ(revoked.keyFile, utf8ToWide((keys / "revoked" / "失効.pem").string()));
}

TEST(SignatureCheck, TheMatchingKeyFileIsNamed) {
    Station station;
    station.trust(keyA(), "2025.pem");
    station.trust(keyB(), "2026.pem");
    station.sign(keyA(), false);
    // Both keys are trusted, so the name has to come from the key that verified and not from the
    // folder's last or newest file.
    EXPECT_EQ(fs::path(station.check().signature.keyFile), station.keys.path() / "2025.pem");
}

// A folder of keys that a package itself fills would trust whatever the package brings.
TEST(SignatureCheck, ThePackageFolderIsNeverTheKeyFolder) {
    Station station;
    const test::TestKey& key = keyA();
    station.package.write("maker.pem", key.publicPem());
    station.sign(key, false);
    // Key and signature are both valid, so the shared folder is the one reason left for a refusal.
    const SignatureCheck check = checkUpdatePackage(station.package.wide(), station.package.wide()).signature;
    EXPECT_EQ(check.verdict, SignatureVerdict::BadKeyFile);
}

// The signature vouches for the SHA256SUMS the sums check reads: one read serves both.
TEST(SignatureCheck, SumsAreReadOnceForTheSignatureAndTheDigests) {
    Station station;
    station.trust(keyA(), "a.pem");
    station.sign(keyA(), false);
    const PackageCheck check = station.check();
    ASSERT_TRUE(check.usable());
    // find gives the file as the check has already read it, or null if the contents do not hold
    // it; bytes is empty when the read failed. Both are ruled out before the text is compared.
    const PackageFile* sums = check.contents->find(kSumsFileName);
    ASSERT_NE(sums, nullptr);
    ASSERT_TRUE(sums->bytes.has_value());
    EXPECT_EQ(std::string(sums->bytes->begin(), sums->bytes->end()), station.sums);
    EXPECT_EQ(check.sums.verdict, SumsVerdict::Whole);
}

TEST(SignatureCheck, WithoutAKeyFolderNothingIsChecked) {
    Station station;
    station.package.write("SHA256SUMS.sig", "junk");
    // With no key folder given, the junk beside the sums is not looked at and the package counts
    // as unsigned. With a folder that does not exist, the signature is noticed but, for want of a
    // key, not checked. Neither case reports the junk as malformed, as a station with a trusted
    // key would.
    EXPECT_EQ(checkUpdatePackage(station.package.wide()).signature.verdict, SignatureVerdict::Unsigned);
    EXPECT_EQ(checkUpdatePackage(station.package.wide(), (station.keys.path() / "absent").wstring()).signature.verdict,
              SignatureVerdict::NotChecked);
}

TEST(SignPackageSums, WritesASignatureTheTrustedKeyVerifiesAndTheSignersKey) {
    Station station;
    station.keys.write("maker-private.key", keyA().privatePem());
    // The sums are handed over as text, and the signature and the signer's public key are written
    // into the package folder.
    const SigningResult result =
        signPackageSums(station.package.wide(), station.sums, (station.keys.path() / "maker-private.key").wstring());
    ASSERT_TRUE(result.written) << result.whyNot;
    EXPECT_EQ(result.keyId, idOf(keyA()));
    EXPECT_EQ(test::fileText(station.package.path() / "SHA256SUMS.pub"), keyA().publicPem());
    // The private key is taken away before the station checks the package, so the verdict rests on
    // a.pem alone.
    fs::remove(station.keys.path() / "maker-private.key");
    station.trust(keyA(), "a.pem");
    EXPECT_EQ(station.check().signature.verdict, SignatureVerdict::Verified);
}

TEST(SignPackageSums, RefusesWhatIsNoP256PrivateKey) {
    Station station;
    station.keys.write("public.pem", keyA().publicPem());
    station.keys.write("p384.key", test::TestKey("P-384").privatePem());
    // Three different failures: a PEM file of the wrong kind, a private key on another curve and a
    // file that does not exist. They share one station that was never signed, so a signature file
    // found below can only come from a refused call.
    for (const char* name : {"public.pem", "p384.key", "absent.key"}) {
        const SigningResult result =
            signPackageSums(station.package.wide(), station.sums, (station.keys.path() / name).wstring());
        EXPECT_FALSE(result.written) << name;
        // The reason has to name the key file, so that the user knows which path to correct.
        EXPECT_NE(result.whyNot.find(name), std::string::npos) << result.whyNot;
        EXPECT_FALSE(fs::exists(station.package.path() / "SHA256SUMS.sig")) << name;
    }
}

}  // namespace
}  // namespace qzn
