# shellcheck shell=bash disable=SC2154
# Sourced by the bench scripts that run the real service: TessalineService and the core of the
# release build on a temporary data folder and system root, with EasyList and EasyPrivacy as
# lists 1 and 2, HTTPS filtering on, the applications list already on disk (Chromium only, so
# every other program is filtered), Debian's trust store and one user's NSS database.
# Reads $build (the release build folder) and $lists (the folder of the two lists), which the
# caller sets.

# Exits when a program or list is missing.
tessaline_check() {
  local file
  for file in "$build/src/service/TessalineService" "$build/src/core/libveqcore.so" \
    "$build/src/kit/libveqnetworkdrv.so" "$build/src/kit/libveqnetfilterdrv.so" \
    "$lists/easylist.txt" "$lists/easyprivacy.txt"; do
    [[ -f "$file" ]] || { echo "missing $file (build the release preset, scripts/setup --bench)" >&2; exit 1; }
  done
}

# tessaline_prepare DIR [KIT_MEMBERS]: the folders of one installation: the programs beside the
# kit, data, system root, run folder. KIT_MEMBERS are more members of kit.json (",\"key\": ...").
tessaline_prepare() {
  local dir="$1" kit_members="${2:-}"
  mkdir -p "$dir"/{app,data/config/filters,run,tmp,home}
  cp "$build/src/service/TessalineService" "$build/src/core/libveqcore.so" "$dir/app/"
  ln -s "$build/src/kit/libveqnetworkdrv.so" "$build/src/kit/libveqnetfilterdrv.so" "$dir/app/"
  cp "$lists/easylist.txt" "$dir/data/config/filters/1.txt"
  cp "$lists/easyprivacy.txt" "$dir/data/config/filters/2.txt"
  echo '{"App": {"HTTPSFiltering": true, "AutoUpdate": false, "LaunchAtStartup": false}}' \
    >"$dir/data/config/app.json"
  # A stored list without the bench's clients: the proxy filters them all the same.
  echo '{"/usr/bin/chromium": {"fullPath": "/usr/bin/chromium", "enabled": true}}' \
    >"$dir/data/config/applications.json"
  # The machine's trust store as Debian ships it (without its hooks) and one desktop user's NSS
  # database: what the certificate installs of a start work on.
  mkdir -p "$dir/root/etc/ssl/certs" "$dir/root/usr/share" "$dir/root/etc/ca-certificates/update.d"
  cp -r /usr/share/ca-certificates "$dir/root/usr/share/"
  cp /etc/ca-certificates.conf "$dir/root/etc/"
  mkdir -p "$dir/root/home/bench/.pki/nssdb"
  certutil -N --empty-password -d "sql:$dir/root/home/bench/.pki/nssdb"
  cat >"$dir/kit.json" <<KIT
{"listen": ["127.0.0.1"], "port": 0, "portFile": "$dir/port", "stateFolder": "$dir/kit-state"$kit_members}
KIT
}

# tessaline_exec DIR: becomes the service on the folders (run it in the background); the kit
# writes its port to DIR/port. No filter download leaves the machine.
tessaline_exec() {
  local dir="$1"
  TESSALINE_DATA_DIR="$dir/data" TESSALINE_SYSTEM_ROOT="$dir/root" TESSALINE_RUN_DIR="$dir/run" \
    TESSALINE_KIT_CONFIG="$dir/kit.json" TESSALINE_FILTER_HOSTING="http://127.0.0.1:9" \
    HOME="$dir/home" TMPDIR="$dir/tmp" \
    exec "$dir/app/TessalineService" --core "$dir/app/libveqcore.so"
}
