d=$(mktemp -d "${TMPDIR:-/tmp}/kelorun-XXXXXX") || exit 1
printf 'kelorun-scratch %s\n' "$d"
cat >/dev/null
for f in "$d"/*/pids; do
  [ -f "$f" ] && read -r driver program <"$f" && kill -9 "$driver" "-$program" "$program" 2>/dev/null
done
rm -rf "$d"
echo kelorun-clean
