#!/usr/bin/env bash
# The dialog program on a station that trusts a key (QZN900_TRUSTED_KEYS, a folder outside the
# program's): a package signed by that key with the openssl command updates the unit as always and its
# record names the key; a SHA256SUMS changed after signing makes the program show text 1017 naming the
# signature with the reason, and end before its window is shown, as for text 1002: not one request
# reaches the unit and no update is recorded. The verification is CNG's (bcrypt.dll).
set -u
source "$(dirname "$0")/lib/app_harness.bash"

caption=$(text_of 500)
firmware=$(control_value '#F#')
bootloader=$(control_value '#B#')

KEYS_WORK=$(mktemp -d "${TMPDIR:-/tmp}/qzn-keys.XXXXXX")
trap 'rm -rf "$KEYS_WORK"' EXIT
openssl ecparam -name prime256v1 -genkey -noout -out "$KEYS_WORK/maker.key"
mkdir "$KEYS_WORK/trusted"
openssl ec -in "$KEYS_WORK/maker.key" -pubout -out "$KEYS_WORK/trusted/maker.pem" 2>/dev/null
key_id=$(openssl pkey -pubin -in "$KEYS_WORK/trusted/maker.pem" -outform DER | sha256sum | cut -c1-16)
export QZN900_TRUSTED_KEYS
QZN900_TRUSTED_KEYS=$(winpath "$KEYS_WORK/trusted")

# The package in APP_DIR sealed by the system's sha256sum and signed by openssl, as a maker does.
seal_and_sign() {
  (cd "$APP_DIR" && sha256sum UpDateMng.txt "$firmware" "$bootloader" >SHA256SUMS &&
     openssl dgst -sha256 -sign "$KEYS_WORK/maker.key" -out SHA256SUMS.sig SHA256SUMS)
}

case_good_signature() {
  app_prepare success.json
  seal_and_sign
  app_update_succeeds
  check "the unit holds the image" "$(sha256sum "$APP_DIR/$firmware" | cut -d' ' -f1)" \
    "$(report_get 'r["units"][0]["firmware"]["sha256"]')"
  check "the record: a success" "success" "$(app_record_field outcome)"
  check "the record names the signer's key" "$key_id" "$(app_record_field signerKeyId)"
  app_finish
}

case_sums_changed_after_signing() {
  app_prepare success.json
  seal_and_sign
  # One hex digit in upper case: every digest still matches, the signature no longer does.
  sed -i '1s/[a-f]/\U&/' "$APP_DIR/SHA256SUMS"
  app_start
  local box t
  box=$(drv wait-box 20)
  t=$(text_of 1017)
  check "box 1017 names the signature, then the reason" "$caption	${t/\%s/SHA256SUMS.sig}\\n" \
    "${box%%SHA256SUMS.sig\\n*}SHA256SUMS.sig\\n"
  check_true "the reason: no trusted key verifies it ($box)" grep -q 'is not a valid signature of SHA256SUMS' <<<"$box"
  check "the window is not shown" "not shown" "$(drv shown)"
  drv answer 1 >/dev/null
  app_wait 10
  check "the program ends with 0, as for text 1002" "0" "$APP_EXIT"
  check_nothing_sent
  check "no update recorded" "records: 0" "$(app_record_field outcome)"
  app_finish
}

case_not_signed() {
  app_prepare success.json
  (cd "$APP_DIR" && sha256sum UpDateMng.txt "$firmware" "$bootloader" >SHA256SUMS)
  app_start
  local t
  t=$(text_of 1017)
  check_true "box 1017 names the missing signature" \
    test -n "$(drv wait-box 20 | grep -F "${t/\%s/SHA256SUMS.sig}")"
  check "the window is not shown" "not shown" "$(drv shown)"
  drv answer 1 >/dev/null
  app_wait 10
  check "the program ends with 0" "0" "$APP_EXIT"
  app_finish
}

run_case "signed by a trusted key: the update goes on" case_good_signature
run_case "SHA256SUMS changed after signing: text 1017, nothing sent" case_sums_changed_after_signing
run_case "not signed while a key is trusted: text 1017" case_not_signed
harness_summary
