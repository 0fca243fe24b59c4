# Run as the connection's own session, with nonce= set before it. The board
# must have perl for the runs: said before anything is built or sent.
command -v perl >/dev/null 2>&1 || { echo 'kelorun-missing perl'; exit 1; }
d=$(mktemp -d "${TMPDIR:-/tmp}/kelorun-XXXXXX") || exit 1
printf 'kelorun-scratch %s\n' "$d"
cat >/dev/null
for f in "$d"/*/pids; do
  [ -f "$f" ] && read -r driver program <"$f" && kill -9 "$driver" "-$program" "$program" 2>/dev/null
done
# What the runs still running started outside their groups, by the mark
# each carries, until none is left.
for round in 1 2 3 4 5 6 7 8; do
  found=
  for e in /proc/[0-9]*/environ; do
    p=${e#/proc/}
    p=${p%/environ}
    if tr '\0' '\n' <"$e" 2>/dev/null | grep -q "^KELORUN_BOARD=$nonce\."; then
      kill -9 "$p" 2>/dev/null && found=1
    fi
  done
  [ -z "$found" ] && break
done
rm -rf "$d"
echo kelorun-clean
