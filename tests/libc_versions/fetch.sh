#!/usr/bin/env bash
# Fetches Debian packages of one release and unpacks them into ROOT, a
# folder that programs run against (its loader and C library) or build in
# (its headers and libraries); nothing is installed on the machine. apt runs
# with a sources list, state and cache of its own, on the mirror that the
# machine's own apt configuration names (or KELOLIB_DEBIAN_MIRROR), and
# checks the release's signature against Debian's archive keyring as the
# machine's apt does.
#
# usage: fetch.sh RELEASE ARCH ROOT PACKAGE...
#
# The downloads stay in ${XDG_CACHE_HOME:-$HOME/.cache}/kelolib/apt (beside
# ROOT when there is no home), where a second run finds them, and goes on
# from them when the archive cannot be reached. Once done, ROOT/glibc-version
# holds the Debian version of libc6, ROOT/release and ROOT/arch the rest.
# When the release cannot be had, the reason goes to ROOT/why and to
# standard output, and the exit status is 77, which the tests take as
# "skipped".
set -uo pipefail
[ $# -ge 4 ] || { echo "usage: fetch.sh RELEASE ARCH ROOT PACKAGE..." >&2; exit 2; }
release=$1 arch=$2 root=$3
shift 3
cache_home=${XDG_CACHE_HOME:-${HOME:+$HOME/.cache}}
cache=${cache_home:-$(dirname "$root")}/kelolib/apt/$release-$arch

skip() {
  mkdir -p "$root" && rm -f "$root/glibc-version"
  printf '%s %s cannot be fetched: %s\n' "$release" "$arch" "$*" | tee "$root/why"
  exit 77
}

# The URI of the machine's own Debian archive: the first enabled "deb" entry
# for the machine's own release, in deb822 or one-line form.
machine_mirror() {
  local codename
  codename=$(. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}")
  [ -n "$codename" ] || return 0
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    awk -v want="$codename" '
      function flush() {
        if (types ~ /(^| )deb( |$)/ && (" " suites " ") ~ (" " want " ") && enabled != "no" && uris != "") {
          split(uris, u, " "); print u[1]; exit
        }
        types = suites = uris = ""; enabled = "yes"
      }
      /^[ \t]*$/ { flush(); next }
      /^#/ { next }
      {
        key = tolower($1); sub(/:$/, "", key); $1 = ""; sub(/^ +/, "")
        if (key == "types") types = $0
        else if (key == "suites") suites = $0
        else if (key == "uris") uris = $0
        else if (key == "enabled") enabled = tolower($0)
      }
      END { flush() }' "$file"
  done | head -n1 | grep . && return 0
  cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
    sed -e 's/#.*//' -e 's/\[[^]]*\]//' |
    awk -v want="$codename" '$1 == "deb" && $3 == want { print $2; exit }'
}

mirror=${KELOLIB_DEBIAN_MIRROR:-$(machine_mirror)}
[ -n "$mirror" ] || skip "the machine's apt configuration names no Debian archive for its own release (set KELOLIB_DEBIAN_MIRROR)"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
[ -r "$keyring" ] || skip "$keyring is missing (Debian's debian-archive-keyring package)"

mkdir -p "$cache/lists/partial" "$cache/archives/partial" "$cache/debs" "$cache/empty.d" || skip "cannot write $cache"
: >>"$cache/status"
# Builds side by side (the native and the armhf one) share the cache.
exec 9>"$cache/lock" && flock 9 || skip "cannot lock $cache/lock"

# The machine's apt configuration is read as it is (a proxy, say), then the
# lines below put every file apt reads or writes into the cache, and drop the
# machine's hooks after an update, which are about its own package lists.
# apt fetches as the user who runs it: its own _apt user cannot read a cache
# in root's home.
write_config() { # keyrings...
  local signed_by
  signed_by=$(IFS=,; echo "$*")
  echo "deb [arch=$arch signed-by=$signed_by] $mirror $release main" >"$cache/sources.list"
  cat >"$cache/apt.conf" <<CONF
Dir::Etc::SourceList "$cache/sources.list";
Dir::Etc::SourceParts "$cache/empty.d";
Dir::Etc::Preferences "$cache/empty.d/none";
Dir::Etc::PreferencesParts "$cache/empty.d";
Dir::State "$cache";
Dir::State::Lists "$cache/lists";
Dir::State::status "$cache/status";
Dir::Cache "$cache";
Dir::Cache::Archives "$cache/archives";
APT::Architecture "$arch";
APT::Architectures { "$arch"; };
APT::Sandbox::User "$(id -un)";
Acquire::Check-Valid-Until "$check_valid_until";
#clear APT::Update::Post-Invoke-Success;
#clear APT::Update::Post-Invoke;
#clear APT::Update::Pre-Invoke;
CONF
}
apt_get() { apt-get -q -c "$cache/apt.conf" "$@"; }

# When the archive signs the release with a key newer than the machine's
# keyring, the keyring that the machine's own apt offers (itself checked
# against the installed one) may have it.
newer_keyring() {
  local dir=$cache/keyring
  rm -rf "$dir" && mkdir -p "$dir/deb" || return 1
  (cd "$dir/deb" && apt-get -q download debian-archive-keyring >/dev/null 2>&1) || return 1
  dpkg-deb -x "$dir"/deb/*.deb "$dir/root" || return 1
  echo "$dir/root/usr/share/keyrings/debian-archive-keyring.gpg"
}

# sid's and testing's Release files are valid for a week only (stable
# releases' for ever). A mirror that lags the machine's clock by more, as a
# snapshot of the archive does, serves one that apt calls expired: it is
# still Debian's, its signature checked, so the tests go on with it and say
# so, since an older sid is still a glibc that a program may run with.
check_valid_until=true
update() {
  write_config "$@"
  apt_get update >"$cache/update.log" 2>&1 && ! grep -q '^[WE]:' "$cache/update.log"
}
updated=false
update "$keyring" && updated=true
if ! $updated && grep -q 'is expired' "$cache/update.log"; then
  expired=$(grep -m1 -o 'invalid since [^)]*' "$cache/update.log")
  check_valid_until=false
  update "$keyring" && updated=true &&
    echo "$release's Release file on $mirror is out of date ($expired by this machine's clock): going on with it, its signature checked"
fi
if ! $updated; then
  if grep -q NO_PUBKEY "$cache/update.log" && newer=$(newer_keyring) && update "$keyring" "$newer"; then
    echo "$release is signed with a key that the installed keyring lacks: using debian-archive-keyring as the machine's apt offers it now"
  elif ls "$cache"/lists/*Packages* >/dev/null 2>&1; then
    echo "the archive could not be reached; going on with the package lists of an earlier run:"
    sed 's/^/  /' "$cache/update.log" | tail -n 5
  else
    skip "apt-get update failed: $(grep -m3 '^[WE]:' "$cache/update.log" | tr '\n' ' ')"
  fi
fi

# Each package as apt names its file and checksum; a file already in the
# cache with that checksum is not fetched again.
uris=$(apt_get --print-uris download "$@" 2>"$cache/download.log") || skip "apt-get cannot find $*: $(cat "$cache/download.log")"
missing=()
files=()
while read -r uri file size checksum; do
  files+=("$cache/debs/$file")
  sum=${checksum#SHA256:}
  [ -f "$cache/debs/$file" ] && [ "$(sha256sum "$cache/debs/$file" | cut -d' ' -f1)" = "$sum" ] && continue
  missing+=("$(basename "$file" | cut -d_ -f1)")
done <<<"$uris"
if [ ${#missing[@]} -gt 0 ]; then
  (cd "$cache/debs" && apt_get download "${missing[@]}") >"$cache/download.log" 2>&1 ||
    skip "apt-get download failed: $(grep -m3 '^[WE]:' "$cache/download.log" | tr '\n' ' ')"
fi

rm -rf "$root" && mkdir -p "$root"
for deb in "${files[@]}"; do
  dpkg-deb -x "$deb" "$root" || skip "dpkg-deb cannot unpack $deb"
done
# Older releases keep the loader and the C library in /lib, newer ones in
# /usr/lib, and a program names /lib64/ld-linux-x86-64.so.2 or
# /lib/ld-linux-armhf.so.3: one /usr for both, as on a merged Debian system.
for dir in bin sbin lib lib32 lib64 libx32; do
  [ -d "$root/$dir" ] && [ ! -L "$root/$dir" ] || continue
  mkdir -p "$root/usr/$dir" && cp -a "$root/$dir/." "$root/usr/$dir/" && rm -rf "${root:?}/$dir"
done
for dir in bin sbin lib lib32 lib64 libx32; do
  [ -d "$root/usr/$dir" ] && [ ! -e "$root/$dir" ] && ln -s "usr/$dir" "$root/$dir"
done
# A link to an absolute path (libm.so to /lib/x86_64-linux-gnu/libm.so.6)
# would lead the linker out of the root into the machine's own C library.
find "$root" -type l -lname '/*' | while read -r link; do
  ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$root$(readlink "$link")")" "$link"
done
# The loader must not take libraries from the machine's /etc/ld.so.cache,
# which qemu-user shows it when the root has none: an empty one is no cache.
mkdir -p "$root/etc" && : >"$root/etc/ld.so.cache"
libc6=$(printf '%s\n' "${files[@]}" | grep '/libc6_' | head -n1)
if [ -n "$libc6" ]; then
  dpkg-deb -f "$libc6" Version >"$root/glibc-version"
fi
echo "$arch" >"$root/arch"
echo "$release" >"$root/release"
rm -f "$root/why"
echo "$release $arch: $(cat "$root/glibc-version" 2>/dev/null || echo "no libc6") in $root"
