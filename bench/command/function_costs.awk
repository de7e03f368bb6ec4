# Reads `callgrind_annotate --threshold=100` and prints each function's own
# instruction count: "<count>\t<function>", without the object file, and with
# the functions that have no symbol counted together.
/file:function/ { on = 1; next }
on && /^ *[0-9][0-9,]* +\(/ {
  count = $1
  gsub(/,/, "", count)
  name = $0
  sub(/^ *[0-9,]+ +\([^)]*\) +/, "", name)
  sub(/ +\[[^]]*\]$/, "", name)
  sub(/^\?\?\?:/, "", name)
  if (name ~ /^0x[0-9a-f]+$/) name = "(no symbol)"
  cost[name] += count
}
END { for (name in cost) printf "%d\t%s\n", cost[name], name }
