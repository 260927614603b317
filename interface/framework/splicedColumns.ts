// A file diff's rows as the answer worker keeps them after passing them on, so the backend can
// answer the same diff again with only the rows between the ends that stayed: after a line is
// staged in a long file the whole file's rows then cross neither the wire nor a parse again.
// The worker makes the new packed rows from copies of the ones it kept and the few new rows.
import type { PackedRows } from './packedAnswer'
import { packColumns, type RowColumns } from './packedColumns'

/** A columns answer's delivery fields: the token that names its rows, and the splice it is. */
export interface HeldColumns extends RowColumns {
  token?: string
  /** Rows kept from the start of the held answer, held rows replaced, rows kept from its end. */
  splice?: [number, number, number]
}

type Side = 'left' | 'right'
const SIDES: readonly Side[] = ['left', 'right']

type Typed = Uint8Array | Uint16Array | Int32Array

/** `source` copied into `into`'s memory when it has room, else into new memory with some to spare. */
function copied<T extends Typed>(source: T, into: T | undefined, make: (buffer: ArrayBuffer, length: number) => T): T {
  const bytes = source.byteLength
  const buffer = into && into.buffer.byteLength >= bytes ? (into.buffer as ArrayBuffer) : new ArrayBuffer(bytes + (bytes >> 4))
  const copy = make(buffer, source.length)
  copy.set(source as never)
  return copy
}

/**
 * A copy of packed rows whose arrays are the worker's own, to splice the next answer into,
 * made in the memory of the copy `previous` it replaces where that has room: a long file's
 * text in new memory costs several times its copy, every page of it faulted in.
 */
export function keptCopy(p: PackedRows, previous?: PackedRows): PackedRows {
  const u8 = (b: ArrayBuffer, n: number) => new Uint8Array(b, 0, n)
  const u16 = (b: ArrayBuffer, n: number) => new Uint16Array(b, 0, n)
  const i32 = (b: ArrayBuffer, n: number) => new Int32Array(b, 0, n)
  const side = (s: Side) => ({ ...p.columns[s], lines: copied(p.columns[s].lines, previous?.columns[s].lines, i32), spare: null })
  return {
    ...p,
    text: copied(p.text as Uint16Array, previous?.text as Uint16Array | undefined, u16),
    kinds: copied(p.kinds, previous?.kinds, u8),
    numbers: copied(p.numbers, previous?.numbers, i32),
    left: copied(p.left, previous?.left, i32),
    right: copied(p.right, previous?.right, i32),
    segmentIndex: copied(p.segmentIndex, previous?.segmentIndex, i32),
    ranges: copied(p.ranges, previous?.ranges, i32),
    columns: { left: side('left'), right: side('right') },
    summary: { ...p.summary },
  }
}

/**
 * The packed rows of `held` with the rows of `answer` put in place of the held rows its splice
 * replaces: exactly what packing the whole new columns gives, made of copies of the held
 * arrays' stretches and the few new rows packed alone. Packing a long file's rows again from
 * its text took the worker a fifth of a second.
 */
export function splicedPacked(held: PackedRows, answer: RowColumns, splice: readonly [number, number, number]): { packed: PackedRows; transfer: ArrayBuffer[] } {
  const [before, replaced, after] = splice
  const heldCount = held.count
  if (before + replaced + after !== heldCount) throw new Error(`a splice of ${before + replaced + after} rows for ${heldCount} held`)
  const mid = packColumns(answer).packed
  const midText = mid.text as Uint16Array
  const heldText = held.text as Uint16Array
  const tailFrom = heldCount - after
  const count = before + mid.count + after

  // Per side: the held lines and units kept at either end, and where each part lands.
  const plan = SIDES.map((s) => {
    const at = held[s]
    const lines = held.columns[s].lines
    let head = 0
    let headEnd = held.columns[s].from
    for (let i = 0; i < before; i++) if (lines[i] >= 0) { head++; headEnd = at[2 * i] + at[2 * i + 1] }
    let tail = 0
    let tailStart = held.columns[s].to
    for (let i = heldCount - 1; i >= tailFrom; i--) if (lines[i] >= 0) { tail++; tailStart = at[2 * i] }
    let total = 0
    for (let i = 0; i < heldCount; i++) if (lines[i] >= 0) total++
    let middle = 0
    for (let i = 0; i < mid.count; i++) if (mid.columns[s].lines[i] >= 0) middle++
    return { head, headEnd, tail, tailStart, total, middle, headAt: 0, midAt: 0, tailAt: 0, from: 0, to: 0 }
  })
  // the new text: each side's kept head, new lines and kept tail joined by line feeds
  let length = 0
  const pieces: [Uint16Array, number, number][] = []
  const feed = new Uint16Array([10])
  plan.forEach((p, k) => {
    const s = SIDES[k]
    if (k === 1) {
      pieces.push([feed, 0, 1])
      length++
    }
    p.from = length
    let parts = 0
    const put = (codes: Uint16Array, from: number, to: number) => {
      if (parts++ > 0) {
        pieces.push([feed, 0, 1])
        length++
      }
      pieces.push([codes, from, to])
      const at = length
      length += to - from
      return at
    }
    if (p.head > 0) p.headAt = put(heldText, held.columns[s].from, p.headEnd)
    if (p.middle > 0) p.midAt = put(midText, mid.columns[s].from, mid.columns[s].to)
    if (p.tail > 0) p.tailAt = put(heldText, p.tailStart, held.columns[s].to)
    p.to = length
  })
  const text = new Uint16Array(length)
  let put = 0
  for (const [codes, from, to] of pieces) {
    text.set(codes.subarray(from, to), put)
    put += to - from
  }

  const kinds = new Uint8Array(count)
  kinds.set(held.kinds.subarray(0, before))
  kinds.set(mid.kinds, before)
  kinds.set(held.kinds.subarray(tailFrom), before + mid.count)
  const numbers = new Int32Array(count * 2)
  const segmentIndex = new Int32Array(count * 4)
  const at = { left: new Int32Array(count * 2), right: new Int32Array(count * 2) }
  const lines = { left: new Int32Array(count), right: new Int32Array(count) }
  // range pairs of the held head, and where the held tail's begin
  let headPairs = 0
  for (let i = 0; i < before; i++) for (const k of [1, 3]) if (held.segmentIndex[4 * i + k - 1] >= 0) headPairs += held.segmentIndex[4 * i + k]
  let tailPairs = 0
  for (let i = tailFrom; i < heldCount; i++) for (const k of [1, 3]) if (held.segmentIndex[4 * i + k - 1] >= 0) tailPairs += held.segmentIndex[4 * i + k]
  const midPairs = mid.ranges.length / 2
  const heldPairs = held.ranges.length / 2
  const ranges = new Int32Array(2 * (headPairs + midPairs + tailPairs))
  ranges.set(held.ranges.subarray(0, 2 * headPairs))
  ranges.set(mid.ranges, 2 * headPairs)
  ranges.set(held.ranges.subarray(2 * (heldPairs - tailPairs)), 2 * (headPairs + midPairs))

  // Rows from `source` [from, to) placed from row `into`: their starts moved from where their
  // units stood to where they stand now, line numbers and range indexes moved likewise. One
  // plain loop per array: a hundred thousand rows.
  const place = (source: PackedRows, from: number, to: number, into: number, units: [number, number], lineShift: [number, number], pairShift: number) => {
    const shift = into - from
    for (let k = 0; k < 2; k++) {
      const s = SIDES[k]
      const sourceAt = source[s]
      const target = at[s]
      const unit = units[k]
      for (let i = 2 * from; i < 2 * to; i += 2) {
        const start = sourceAt[i]
        target[i + 2 * shift] = start < 0 ? -1 : start + unit
        target[i + 2 * shift + 1] = sourceAt[i + 1]
      }
      const sourceLines = source.columns[s].lines
      const targetLines = lines[s]
      const line = lineShift[k]
      for (let i = from; i < to; i++) {
        const n = sourceLines[i]
        targetLines[i + shift] = n < 0 ? -1 : n + line
        const number = source.numbers[2 * i + k]
        numbers[2 * (i + shift) + k] = number < 0 ? -1 : number + line
      }
    }
    const segments = source.segmentIndex
    for (let i = 4 * from; i < 4 * to; i += 2) {
      const first = segments[i]
      segmentIndex[i + 4 * shift] = first < 0 ? -1 : first + pairShift
      segmentIndex[i + 4 * shift + 1] = segments[i + 1]
    }
  }
  const [L, R] = plan
  place(held, 0, before, 0, [L.headAt - held.columns.left.from, R.headAt - held.columns.right.from], [0, 0], 0)
  place(mid, 0, mid.count, before, [L.midAt - mid.columns.left.from, R.midAt - mid.columns.right.from], [L.head, R.head], headPairs)
  place(held, tailFrom, heldCount, before + mid.count, [L.tailAt - L.tailStart, R.tailAt - R.tailStart],
    [L.head + L.middle - (L.total - L.tail), R.head + R.middle - (R.total - R.tail)], headPairs + midPairs - (heldPairs - tailPairs))

  let added = 0
  let removed = 0
  let longest = 0
  for (let i = 0; i < count; i++) {
    const kind = kinds[i]
    if (kind === 1 || kind === 2) added++
    if (kind === 1 || kind === 3) removed++
    if (at.left[2 * i + 1] > longest) longest = at.left[2 * i + 1]
    if (at.right[2 * i + 1] > longest) longest = at.right[2 * i + 1]
  }
  const spares = [text.slice(L.from, L.to), text.slice(R.from, R.to)]
  const packed: PackedRows = {
    __packed: 'rows', count, text, kinds, numbers, left: at.left, right: at.right, segmentIndex, ranges,
    columns: {
      left: { from: L.from, to: L.to, lines: lines.left, any: L.head + L.middle + L.tail > 0, spare: spares[0] },
      right: { from: R.from, to: R.to, lines: lines.right, any: R.head + R.middle + R.tail > 0, spare: spares[1] },
    },
    summary: { added, removed, longest },
  }
  return {
    packed,
    transfer: [text.buffer, ...spares.map((s) => s.buffer), kinds.buffer, numbers.buffer, at.left.buffer, at.right.buffer, segmentIndex.buffer, ranges.buffer, lines.left.buffer, lines.right.buffer],
  }
}
