#!/usr/bin/env bash
# Reads back the Windows resources of the cross-built executables with
# wrestool (Debian: icoutils) and checks them against the native build:
#
#   bash ci/check_resources.sh NATIVE_BNDTOOL EXE...
#
# For each EXE:
# - the version resource (type 16): the fixed numeric FileVersion and
#   ProductVersion, and the strings FileVersion and ProductVersion, are the
#   version that NATIVE_BNDTOOL --version prints; ProductName is "bndpix";
#   OriginalFilename and InternalName name the EXE; its FileDescription is
#   its own (no two EXEs share one); the Translation entry names the string
#   table that is there, or Explorer shows none of it;
# - the manifest (type 24), resource 1, the one the loader reads when it
#   starts an exe: well-formed XML, asInvoker, longPathAware true, every
#   supportedOS from Vista to Windows 10/11, its assembly version the same
#   version.
#
# Prints one "ok" line per EXE on stdout and what does not hold on stderr;
# the exit code is 0 only when everything holds.
set -uo pipefail

say() { echo "check_resources: $*"; }
die() {
  echo "check_resources: $*" >&2
  exit 1
}

(($# >= 2)) || die "usage: check_resources.sh NATIVE_BNDTOOL EXE..."
native=$1
shift

if ! command -v wrestool >/dev/null; then
  command -v apt-get >/dev/null || die "no wrestool, and no apt-get to install icoutils"
  sudo=""
  [ "$(id -u)" = 0 ] || sudo=sudo
  say "installing icoutils"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends icoutils >/dev/null ||
    die "apt-get install icoutils failed"
fi
command -v python3 >/dev/null || die "needs python3"

[ -x "$native" ] || die "no native bndtool at '$native'"
said=$("$native" --version) || die "$native --version failed"
[[ $said =~ ^bndtool\ ([0-9]+(\.[0-9]+){0,3})$ ]] || die "$native --version said '$said', not 'bndtool VERSION'"
version=${BASH_REMATCH[1]}

work=$(mktemp -d "${TMPDIR:-/tmp}/check_resources.XXXXXX")
trap 'rm -rf "$work"' EXIT

for exe in "$@"; do
  [ -f "$exe" ] || die "no $exe"
  name=$(basename "$exe")
  dir="$work/$name"
  mkdir -p "$dir"
  wrestool -l "$exe" >"$dir/list.txt" 2>&1 || die "$name: wrestool -l failed: $(head -c 200 "$dir/list.txt")"
  wrestool -x --raw --type=16 "$exe" >"$dir/version.bin" 2>"$dir/version.err"
  wrestool -x --raw --type=24 --name=1 "$exe" >"$dir/manifest.xml" 2>"$dir/manifest.err"
done

# The parsing and the checks, in Python: VS_VERSIONINFO is a tree of
# length-prefixed UTF-16 blocks.
python3 - "$version" "$work" "$@" <<'PY'
import os
import re
import struct
import sys
import xml.etree.ElementTree as ET

version, work, exes = sys.argv[1], sys.argv[2], sys.argv[3:]
parts = [int(p) for p in version.split(".")]
parts += [0] * (4 - len(parts))
dotted = ".".join(str(p) for p in parts)

SUPPORTED_OS = {
    "{e2011457-1546-43c5-a5fe-008deee3d3f0}": "Windows Vista",
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "Windows 7",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "Windows 8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "Windows 8.1",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "Windows 10 and 11",
}
ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPAT = "{urn:schemas-microsoft-com:compatibility.v1}"
WS_2016 = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"


def align4(n):
    return (n + 3) & ~3


def block(data, at):
    """One block at `at`: (key, value bytes, value type, children, end)."""
    if at + 6 > len(data):
        raise ValueError("block header beyond the data at %d" % at)
    length, value_length, kind = struct.unpack_from("<HHH", data, at)
    end = at + length
    if length < 6 or end > len(data):
        raise ValueError("block at %d claims %d bytes of %d" % (at, length, len(data) - at))
    p = at + 6
    key_end = p
    while key_end + 1 < end and data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[p:key_end].decode("utf-16-le")
    p = align4(key_end + 2)
    # wValueLength counts words in text values, bytes in binary ones.
    size = value_length * 2 if kind == 1 else value_length
    value = data[p:p + size]
    p = align4(p + size)
    children = []
    while p < end:
        child = block(data, p)
        children.append(child)
        p = align4(child[4])
    return key, value, kind, children, end


def text(value):
    s = value.decode("utf-16-le")
    return s.split("\0", 1)[0]


failures = []
descriptions = {}


def check(exe, what, ok):
    if not ok:
        failures.append("%s: %s" % (os.path.basename(exe), what))
    return ok


for exe in exes:
    name = os.path.basename(exe)
    stem = re.sub(r"\.exe$", "", name, flags=re.I)
    d = os.path.join(work, name)
    listing = open(os.path.join(d, "list.txt")).read()
    check(exe, "one version resource, not %d" % listing.count("--type=16 "), listing.count("--type=16 ") == 1)
    check(exe, "one manifest, not %d" % listing.count("--type=24 "), listing.count("--type=24 ") == 1)

    # --- The version resource ---
    data = open(os.path.join(d, "version.bin"), "rb").read()
    if check(exe, "no version resource", len(data) > 0):
        try:
            key, fixed, _, children, _ = block(data, 0)
        except ValueError as e:
            check(exe, "version resource: %s" % e, False)
            key, fixed, children = "", b"", []
        check(exe, "version resource's key is %r" % key, key == "VS_VERSION_INFO")
        if check(exe, "no fixed file information", len(fixed) >= 52):
            (signature, _, file_ms, file_ls, product_ms, product_ls) = struct.unpack_from("<6I", fixed)
            check(exe, "fixed file information's signature %#x" % signature, signature == 0xFEEF04BD)
            numeric = lambda ms, ls: "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
            check(exe, "numeric FileVersion %s, not %s" % (numeric(file_ms, file_ls), dotted),
                  numeric(file_ms, file_ls) == dotted)
            check(exe, "numeric ProductVersion %s, not %s" % (numeric(product_ms, product_ls), dotted),
                  numeric(product_ms, product_ls) == dotted)
        strings, tables, translations = {}, [], []
        for ckey, _, _, grand, _ in children:
            if ckey == "StringFileInfo":
                for tkey, _, _, entries, _ in grand:
                    tables.append(tkey.lower())
                    for skey, svalue, _, _, _ in entries:
                        strings[skey] = text(svalue)
            elif ckey == "VarFileInfo":
                for vkey, vvalue, _, _, _ in grand:
                    if vkey == "Translation":
                        for i in range(0, len(vvalue) - 3, 4):
                            lang, cp = struct.unpack_from("<HH", vvalue, i)
                            translations.append("%04x%04x" % (lang, cp))
        check(exe, "string tables %s" % tables, len(tables) == 1)
        check(exe, "Translation %s does not name the string table %s" % (translations, tables),
              bool(tables) and tables[0] in translations)
        for field, want in (("ProductName", "bndpix"), ("ProductVersion", version), ("FileVersion", version),
                            ("OriginalFilename", name), ("InternalName", stem)):
            got = strings.get(field)
            check(exe, "%s is %r, not %r" % (field, got, want),
                  got is not None and (got.lower() == want.lower() if field == "OriginalFilename" else got == want))
        description = strings.get("FileDescription", "")
        if check(exe, "no FileDescription", description != ""):
            other = descriptions.get(description)
            check(exe, "the same FileDescription as %s" % other, other is None)
            descriptions[description] = name

    # --- The manifest ---
    manifest = open(os.path.join(d, "manifest.xml"), "rb").read()
    if not check(exe, "no manifest as resource 1 (type 24)", len(manifest) > 0):
        continue
    try:
        root = ET.fromstring(manifest)
    except ET.ParseError as e:
        check(exe, "manifest is not well-formed XML: %s" % e, False)
        continue
    check(exe, "manifest's root is %s" % root.tag, root.tag == ASM_V1 + "assembly")
    identity = root.find(ASM_V1 + "assemblyIdentity")
    check(exe, "manifest's assembly version %s, not %s" % (None if identity is None else identity.get("version"), dotted),
          identity is not None and identity.get("version") == dotted)
    levels = [e.get("level") for e in root.iter() if e.tag.endswith("}requestedExecutionLevel")]
    check(exe, "requestedExecutionLevel %s, not asInvoker" % levels, levels == ["asInvoker"])
    found = {e.get("Id", "").lower() for e in root.iter(COMPAT + "supportedOS")}
    in_place = {e.get("Id", "").lower() for e in root.findall(COMPAT + "compatibility/" + COMPAT + "application/" + COMPAT + "supportedOS")}
    for guid, system in SUPPORTED_OS.items():
        check(exe, "manifest lacks supportedOS %s (%s)" % (system, guid), guid in in_place)
    check(exe, "manifest has supportedOS outside compatibility/application", found == in_place)
    long_paths = root.findall(ASM_V3 + "application/" + ASM_V3 + "windowsSettings/" + WS_2016 + "longPathAware")
    check(exe, "manifest has %d longPathAware in application/windowsSettings" % len(long_paths), len(long_paths) == 1)
    if long_paths:
        check(exe, "longPathAware is %r, not true" % long_paths[0].text,
              (long_paths[0].text or "").strip().lower() == "true")
    if not [f for f in failures if f.startswith(name + ":")]:
        print("check_resources: ok %s: version %s, ProductName bndpix, %r, manifest with longPathAware and "
              "%d supported systems" % (name, version, description, len(in_place)))

for f in failures:
    print("check_resources: FAIL " + f, file=sys.stderr)
sys.exit(1 if failures else 0)
PY
