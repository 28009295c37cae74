/*
 * Turns the outcome of a package's signature check into text for people and fields for scripts.
 * The verdict drives it all: signatureLine and signedValue choose a text in the run's language by
 * it, and verdictName gives the fixed word for the JSON. useLanguageForSignature writes the line
 * back into the package check, so it has to run before the problems' reasons are printed. Nothing
 * is kept between calls.
 */
#include "cli/view/signature_report.h"

#include <filesystem>

#include "cli/texts/cli_texts.h"
#include "platform/file_path.h"
#include "platform/text_convert.h"

namespace qzn::cli {

namespace {

// For text lines only; the JSON fields carry the paths as the check holds them, without
// displayPath.
std::wstring shown(const std::wstring& path) { return utf8ToWide(displayPath(path)); }

// These words go out in the JSON whatever the run's language, so changing one breaks scripts that
// compare it.
const char* verdictName(SignatureVerdict verdict) {
    switch (verdict) {
        case SignatureVerdict::Unsigned: return "unsigned";
        case SignatureVerdict::NotChecked: return "not-checked";
        case SignatureVerdict::Verified: return "verified";
        case SignatureVerdict::NotSigned: return "not-signed";
        case SignatureVerdict::UnknownKey: return "unknown-key";
        case SignatureVerdict::RevokedKey: return "revoked-key";
        case SignatureVerdict::BadSignature: return "bad-signature";
        case SignatureVerdict::BadSignatureFile: return "bad-signature-file";
        case SignatureVerdict::BadKeyFile: return "bad-key-file";
    }
    return "";
}

}  // namespace

std::wstring signatureLine(const SignatureCheck& check, TextLanguage language) {
    const std::wstring file = shown(check.file);
    const std::wstring keys = shown(check.keysFolder);
    const std::wstring id = utf8ToWide(check.keyId);
    switch (check.verdict) {
        // NotChecked counts as no refusal here, so an empty line means there is nothing to
        // complain about, not that a signature was verified.
        case SignatureVerdict::Unsigned:
        case SignatureVerdict::NotChecked:
        case SignatureVerdict::Verified: return L"";
        case SignatureVerdict::NotSigned: return cliText(CliText::SignatureNotSigned, language, {file, keys});
        case SignatureVerdict::UnknownKey: return cliText(CliText::SignatureUnknownKey, language, {file, id, keys});
        case SignatureVerdict::RevokedKey:
            return cliText(CliText::SignatureRevokedKey, language, {file, id, shown(check.keyFile)});
        case SignatureVerdict::BadSignature: return cliText(CliText::SignatureBad, language, {file, keys});
        case SignatureVerdict::BadSignatureFile:
            return cliText(CliText::SignatureFileBad, language, {file, utf8ToWide(check.whyNot)});
        case SignatureVerdict::BadKeyFile:
            return cliText(CliText::SignatureKeyFileBad, language, {file, utf8ToWide(check.whyNot)});
    }
    return L"";
}

void useLanguageForSignature(PackageCheck& check, TextLanguage language) {
    for (PackageProblem& problem : check.problems) {
        // A problem listed under Unsigned, NotChecked or Verified would end up with an empty
        // reason, since signatureLine has no text for them.
        if (problem.item == PackageItem::Signature) problem.reason = wideToUtf8(signatureLine(check.signature, language));
    }
}

std::wstring signatureProblemText(const SignatureCheck& check) {
    // Only the last path component goes in: /a/b/x.sig is named x.sig. The whole path is in
    // signatureLine.
    return formatNameText(kTextSignatureRefused, fromFsPath(toFsPath(check.file).filename()));
}

std::wstring signedValue(const SignatureCheck& check, TextLanguage language) {
    switch (check.verdict) {
        case SignatureVerdict::Unsigned: return cliText(CliText::InspectNotSigned, language);
        case SignatureVerdict::Verified:
            return cliText(CliText::InspectSignedBy, language, {utf8ToWide(check.keyId), shown(check.keyFile)});
        case SignatureVerdict::NotChecked:
            // Without a key id there is no signer to name, so the text gets the keys folder alone.
            if (check.keyId.empty()) return cliText(CliText::InspectSignedUnknownSigner, language, {shown(check.keysFolder)});
            return cliText(CliText::InspectSignedUnchecked, language, {utf8ToWide(check.keyId), shown(check.keysFolder)});
        // Takes the six refusing verdicts together; a verdict added later would also read as
        // refused until it gets its own case.
        default: return cliText(CliText::InspectSignatureRefused, language);
    }
}

void addSignatureFields(picojson::object& object, const SignatureCheck& check) {
    // An empty string becomes JSON null, so the key is present either way. trustedKeys bypasses
    // this and stays a string even when empty.
    const auto orNull = [](const std::string& text) { return text.empty() ? picojson::value() : picojson::value(text); };
    picojson::object signature;
    signature["verdict"] = picojson::value(std::string(verdictName(check.verdict)));
    signature["signed"] = picojson::value(check.signedPackage());
    signature["keyId"] = orNull(check.keyId);
    signature["keyFile"] = orNull(wideToUtf8(check.keyFile));
    signature["file"] = orNull(wideToUtf8(check.file));
    signature["trustedKeys"] = picojson::value(wideToUtf8(check.keysFolder));
    object["signature"] = picojson::value(std::move(signature));
}

}  // namespace qzn::cli
