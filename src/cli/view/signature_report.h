#pragma once
// What the command line says about a package's signature, in the run's language: the line under text
// 1017 naming the file, the key and the station's folder of keys, and the fields of the JSON results.
#include <string>

#include <picojson.h>

#include "package/package_check.h"
#include "platform/texts.h"

namespace qzn::cli {

// The line for a check that did not pass; empty for one that did.
std::wstring signatureLine(const SignatureCheck& check, TextLanguage language);

// Puts signatureLine in place of the English reason of the package's signature problem, if it has one.
void useLanguageForSignature(PackageCheck& check, TextLanguage language);

// Text 1017 with the file it names.
std::wstring signatureProblemText(const SignatureCheck& check);

// inspect's "Signed" value.
std::wstring signedValue(const SignatureCheck& check, TextLanguage language);

// "signature": {"verdict", "keyId", "keyFile", "file"}, added to a JSON result.
void addSignatureFields(picojson::object& object, const SignatureCheck& check);

}  // namespace qzn::cli
