#!/usr/bin/env bash
# qzn900-update.exe with a signed package under Wine, the signature checked by CNG (bcrypt.dll): what the
# openssl command signs is taken by inspect (naming the key and its file) and by a whole run through the
# stand-in libraries; a SHA256SUMS changed after signing, a revoked key and a key not trusted are each
# refused with exit 2, their own reason code and nothing sent; this program does not sign.
# $1: the build directory (win64 or win32). Needs $WINE (scripts/wine-tests.sh).
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
source "$repo/tests/wine/lib/cli_script.bash"
json_field() {  # FILE EXPRESSION: a field of the file's one JSON object, or of its last JSON line
  python3 - "$1" "$2" <<'PY'
import json, sys
text = open(sys.argv[1], encoding="utf-8").read()
try:
    r = json.loads(text)
except ValueError:
    r = json.loads([l for l in text.splitlines() if l.strip()][-1])
print(eval(sys.argv[2], {"r": r}))
PY
}

# The programs, the stand-ins and the package in one folder, as on a technician's machine.
cp "$exe" "$build/emulator/Ov900UsbSerialEx.dll" "$build/emulator/OvQZN900Comm.dll" \
  "$build/emulator/qzn900_emulator_core.dll" "$work/"
mkdir "$work/package"
cp "$build/examples/package/"* "$work/package/"
cp "$repo/examples/scenarios/success.json" "$work/scenario.json"
export QZN900_EMULATOR_SCENARIO=$(winpath "$work/scenario.json")
package=$(winpath "$work/package")

mkdir -p "$work/keys/trusted" "$work/keys/other"
openssl ecparam -name prime256v1 -genkey -noout -out "$work/keys/maker.key"
openssl ec -in "$work/keys/maker.key" -pubout -out "$work/keys/trusted/maker.pem" 2>/dev/null
openssl ecparam -name prime256v1 -genkey -noout -out "$work/keys/other.key"
openssl ec -in "$work/keys/other.key" -pubout -out "$work/keys/other/other.pem" 2>/dev/null
key_id=$(openssl pkey -pubin -in "$work/keys/trusted/maker.pem" -outform DER | sha256sum | cut -c1-16)
trusted=$(winpath "$work/keys/trusted")
(cd "$work/package" && sha256sum UpDateMng.txt QZN900XC_FW.bin QZN900XC_BL.bin >SHA256SUMS &&
   openssl dgst -sha256 -sign "$work/keys/maker.key" -out SHA256SUMS.sig SHA256SUMS)
cp -r "$work/package" "$work/good"

updater() {  # OUT ARGS...: runs in the work folder; sets rc
  local out=$1; shift
  set +e
  (cd "$work" && "$WINE" ./qzn900-update.exe "$@" --lang en --json 2>"$out.err" | tr -d '\r' >"$out")
  rc=${PIPESTATUS[0]}
  set -e
}

updater "$work/inspect.json" inspect --package "$package" --trusted-keys "$trusted"
check "inspect takes what openssl signed" "0" "$rc"
check "inspect names the signer's key" "verified $key_id" "$(json_field "$work/inspect.json" 'r["signature"]["verdict"] + " " + r["signature"]["keyId"]')"
check "inspect names the trusted key file" "maker.pem" "$(json_field "$work/inspect.json" 'r["signature"]["keyFile"].split(chr(92))[-1]')"

updater "$work/run.jsonl" run --package "$package" --trusted-keys "$trusted" --no --history "$(winpath "$work/history")"
check "run updates the unit with the signed package" "0 success" "$rc $(json_field "$work/run.jsonl" 'r["outcome"]')"
check "the record names the signer's key" "$key_id" "$(python3 -c 'import json,sys; print(json.loads(open(sys.argv[1]).read().splitlines()[-1])["signerKeyId"])' "$work"/history/*.jsonl)"

# Each refusal: exit 2, its code, and not one request reaches the unit.
refused() {  # NAME CODE KEYS
  export QZN900_EMULATOR_REPORT
  QZN900_EMULATOR_REPORT=$(winpath "$work/report-$2.json")
  rm -f "$work/report-$2.json"
  updater "$work/refused.jsonl" run --package "$package" --trusted-keys "$3" --no --no-history
  check "$1: exit 2 with reason code $2" "2 $2" "$rc $(json_field "$work/refused.jsonl" 'r["reasonCode"]')"
  local heard="no report"
  [[ -f "$work/report-$2.json" ]] && heard=$(json_field "$work/report-$2.json" 'len(r["units"][0]["requests"])')
  check "$1: nothing reached the unit" "true" "$([[ $heard == "no report" || $heard == 0 ]] && echo true || echo "$heard")"
  unset QZN900_EMULATOR_REPORT
}
sed -i '1s/[a-f]/\U&/' "$work/package/SHA256SUMS"
refused "SHA256SUMS changed after signing" bad-signature "$trusted"
rm -rf "$work/package" && cp -r "$work/good" "$work/package"
refused "a key not trusted" bad-signature "$(winpath "$work/keys/other")"
openssl ec -in "$work/keys/maker.key" -pubout -out "$work/package/SHA256SUMS.pub" 2>/dev/null
refused "a key not trusted, named by the key the package carries" unknown-key "$(winpath "$work/keys/other")"
mkdir "$work/keys/trusted/revoked"
cp "$work/keys/trusted/maker.pem" "$work/keys/trusted/revoked/"
refused "a revoked key" revoked-key "$trusted"
rm -r "$work/keys/trusted/revoked"
rm "$work/package/SHA256SUMS.sig"
refused "no signature while a key is trusted" not-signed "$trusted"
printf '\x30\x02\x02\x00' >"$work/package/SHA256SUMS.sig"
refused "a malformed signature" bad-signature-file "$trusted"

updater "$work/seal.json" seal --sign "$(winpath "$work/keys/maker.key")" "$(winpath "$work/good")"
check "this program does not sign" "2 not-signed" "$rc $(json_field "$work/seal.json" 'r["outcome"]')"
[[ $failures -eq 0 ]]
