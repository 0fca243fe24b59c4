#!/bin/sh
# Runs COMMAND in a throwaway copy of this machine: a private mount namespace
# whose root is an overlay of / with every change kept in memory, so that
# COMMAND can install packages with apt or dpkg and write anywhere (into
# /usr/TRIPLE, say) while the machine itself, its /usr and its dpkg database
# stay as they were. Each DEB is installed with dpkg first, in order; one of
# another architecture than the machine's goes in with that architecture
# added to dpkg and --force-depends, as the target's own C library cannot be
# installed here (libc6-ARCH-cross stands in for it). Each KEEP folder
# is the real one, bound through, so what COMMAND writes there stays. COMMAND
# runs in the current folder, seen through the overlay.
#
# Needs root (as CI runs the tests); otherwise it exits with 77, which the
# tests take as skipped.
#
# usage: overlay_root.sh [--install DEB]... [--keep KEEP]... -- COMMAND...
set -eu
installs="" keeps=""
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  case $1 in
  --install) installs="$installs $(realpath "$2")"; shift 2 ;;
  --keep) mkdir -p "$2"; keeps="$keeps $(realpath "$2")"; shift 2 ;;
  *) echo "usage: overlay_root.sh [--install DEB]... [--keep DIR]... -- COMMAND..." >&2; exit 2 ;;
  esac
done
shift
if [ "$(id -u)" != 0 ]; then
  echo "overlay_root.sh: skipped, it needs root to mount a throwaway root" >&2
  exit 77
fi

# The overlay's layers live in a tmpfs mounted inside the namespace, over an
# empty folder of the real /tmp that is all the machine ever sees of them.
scratch=$(mktemp -d)
status=0
unshare --mount --propagation private -- sh -eu -c '
  scratch=$1 installs=$2 keeps=$3 here=$4
  shift 4
  mount -t tmpfs tmpfs "$scratch"
  mkdir "$scratch/upper" "$scratch/work" "$scratch/root"
  mount -t overlay overlay -o "lowerdir=/,upperdir=$scratch/upper,workdir=$scratch/work" "$scratch/root"
  root=$scratch/root
  mount --rbind /dev "$root/dev"
  mount --rbind /sys "$root/sys"
  mount -t proc proc "$root/proc"
  # No manual page index for a root that lives a few seconds: man-db would
  # rebuild it at every install.
  rm -f "$root/var/lib/man-db/auto-update"
  for keep in $keeps; do
    mount --bind "$keep" "$root$keep"
  done
  for deb in $installs; do
    arch=$(dpkg-deb -f "$deb" Architecture)
    force=""
    if [ "$arch" != all ] && [ "$arch" != "$(dpkg --print-architecture)" ]; then
      chroot "$root" dpkg --add-architecture "$arch"
      force=--force-depends
    fi
    if ! log=$(chroot "$root" dpkg -i $force "$deb" 2>&1); then
      echo "$log" >&2
      exit 1
    fi
  done
  exec chroot "$root" sh -c "cd \"\$0\" && exec \"\$@\"" "$here" "$@"
' overlay_root "$scratch" "$installs" "$keeps" "$PWD" "$@" || status=$?
rmdir "$scratch"
exit $status
