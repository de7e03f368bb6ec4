// The program of each contender but ours, in run.sh: as trivial as ours, it
// reads the first byte of the first file of its tree, so that the tree is
// linked in and used. Exits 0 when that byte is the one run.sh read from the
// file.
#ifndef BENCH_FIRST
#error "BENCH_FIRST names the symbol of the first file's bytes"
#endif
#ifndef BENCH_FIRST_BYTE
#error "BENCH_FIRST_BYTE is the first byte of the first file"
#endif

extern "C" const unsigned char BENCH_FIRST[];

int main() { return BENCH_FIRST[0] == BENCH_FIRST_BYTE ? 0 : 1; }
