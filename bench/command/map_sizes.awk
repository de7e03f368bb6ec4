# Reads a GNU ld link map (-Wl,-Map=FILE) and prints, for each input file
# (object or archive member) that the link kept, the bytes its input sections
# take in the executable's file: "<bytes> <file>", the file without its
# directory. Sections that take no room in the file (.bss, .tbss) and those
# that `strip` removes (.comment, debugging) are left out; so are the
# sections the linker discarded, which the map lists before the memory map.
function hex(text,    i, n) {
  n = 0
  for (i = 3; i <= length(text); i++) {
    n = n * 16 + index("0123456789abcdef", tolower(substr(text, i, 1))) - 1
  }
  return n
}
function record(size, first,    file, i) {
  if (skip) return
  file = $first
  for (i = first + 1; i <= NF; i++) file = file " " $i
  sub(/^.*\//, "", file)
  bytes[file] += hex(size)
}
/^Linker script and memory map/ { on = 1; next }
!on { next }
# An output section starts in the first column.
/^[^ ]/ {
  skip = $1 !~ /^\./ || $1 ~ /^\.(bss|tbss|comment|debug|gnu_debug|stab|note\.stapsdt)/
  pending = 0
  next
}
# An input section: name, address, size and file on one line, or the name
# alone when it is long and the rest on the next line.
/^ [^ *]/ {
  pending = 0
  if (NF >= 4 && $2 ~ /^0x/ && $3 ~ /^0x/) record($3, 4)
  else if (NF == 1) pending = 1
  next
}
pending && NF >= 3 && $1 ~ /^0x/ && $2 ~ /^0x/ { record($2, 3) }
{ pending = 0 }
END { for (file in bytes) if (bytes[file] > 0) printf "%d %s\n", bytes[file], file }
