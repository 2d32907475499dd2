// The key exercise and set names are matched under. The server keys the document's names
// the same way (internal/model/name_key.cpp), so a name this preview calls known is one the
// server finds: white space (Unicode White_Space, the server's list) trimmed at both ends,
// then every code point replaced by its simple case folding from the table both sides are
// generated with. The engine's toLowerCase() is not used: it is full lower-casing ("İ"
// becomes two code points) in whatever Unicode version the browser carries.
import { FOLD_RUNS } from './fold-table';

const WHITE_SPACE = new Set([
  0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x20, 0x85, 0xa0, 0x1680, 0x2028, 0x2029, 0x202f, 0x205f, 0x3000,
]);
const isWhiteSpace = (cp: number) => WHITE_SPACE.has(cp) || (cp >= 0x2000 && cp <= 0x200a);

function simpleFold(cp: number): number {
  // The last run starting at or before cp is the only one that can hold it.
  let lo = 0;
  let hi = FOLD_RUNS.length / 4;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (FOLD_RUNS[mid * 4]! <= cp) lo = mid + 1;
    else hi = mid;
  }
  if (lo === 0) return cp;
  const i = (lo - 1) * 4;
  const offset = cp - FOLD_RUNS[i]!;
  const stride = FOLD_RUNS[i + 3]!;
  if (offset % stride !== 0 || offset / stride >= FOLD_RUNS[i + 1]!) return cp;
  return cp + FOLD_RUNS[i + 2]!;
}

// A file names the same few hundred exercises on every one of its rows.
const memo = new Map<string, string>();
const MEMO_MAX = 10_000;

export function nameKey(name: string): string {
  let key = memo.get(name);
  if (key === undefined) {
    key = computeKey(name);
    if (memo.size >= MEMO_MAX) memo.clear();
    memo.set(name, key);
  }
  return key;
}

function computeKey(name: string): string {
  const cps = Array.from(name, (c) => c.codePointAt(0)!);
  let begin = 0;
  let end = cps.length;
  while (begin < end && isWhiteSpace(cps[begin]!)) begin++;
  while (end > begin && isWhiteSpace(cps[end - 1]!)) end--;
  return String.fromCodePoint(...cps.slice(begin, end).map(simpleFold));
}
