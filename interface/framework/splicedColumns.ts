// A file diff's rows as the answer worker keeps them after passing them on, so the backend can
// answer the same diff again with only the rows between the ends that stayed: after a line is
// staged in a long file the whole file's rows then cross neither the wire nor a parse again.
// The worker makes the new packed rows from copies of the ones it kept and the few new rows.
import type { PackedRows } from './packedAnswer'
import { packColumns, type RowColumns } from './packedColumns'

/** A columns answer's delivery fields: the token that names its rows, and the splice it is. */
export interface HeldColumns extends RowColumns {
  token?: string
  /** Per hunk: the held row it starts at, the held rows it replaces, the rows sent that take their place. */
  splice?: number[]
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
 * Memory made ready for the next answer's text and its two sides' spare copies while the
 * worker had nothing to do: a long file's text in memory never touched costs several times
 * its copy, every page of it faulted in.
 */
export interface Memory {
  text?: ArrayBuffer
  left?: ArrayBuffer
  right?: ArrayBuffer
}

/** `length` code units in `buffer` when it has room for them, else in new memory. */
function units(buffer: ArrayBuffer | undefined, length: number): Uint16Array<ArrayBuffer> {
  return buffer && buffer.byteLength >= 2 * length ? new Uint16Array(buffer, 0, length) : new Uint16Array(length)
}

/** Memory for `length` code units and some more. */
export function readyMemory(length: number): ArrayBuffer {
  return new ArrayBuffer(2 * length + (length >> 3) + 4096)
}

const STRETCH = 1 << 21

/**
 * Touches every page of `buffers` a stretch per task, so calls that arrive meanwhile are not
 * held up by it; a buffer already moved away is left alone.
 */
export function touchInTasks(buffers: readonly ArrayBuffer[]): void {
  let at = 0
  let k = 0
  const step = () => {
    while (k < buffers.length && (buffers[k].byteLength === 0 || at >= buffers[k].byteLength)) {
      k++
      at = 0
    }
    if (k >= buffers.length) return
    const buffer = buffers[k]
    new Uint8Array(buffer, at, Math.min(STRETCH, buffer.byteLength - at)).fill(0)
    at += STRETCH
    setTimeout(step, 0)
  }
  setTimeout(step, 0)
}

/**
 * Pairs [from, to) of `source` (a start or first index, then a length or count) written from
 * pair `into` of `target`, each first moved by `by` (-1, none, stays -1): a copy when nothing moves.
 */
function movePairs(source: Int32Array, target: Int32Array, from: number, to: number, into: number, by: number): void {
  if (by === 0) {
    target.set(source.subarray(2 * from, 2 * to), 2 * into)
    return
  }
  const shift = 2 * (into - from)
  for (let i = 2 * from; i < 2 * to; i += 2) {
    const first = source[i]
    target[i + shift] = first < 0 ? -1 : first + by
    target[i + shift + 1] = source[i + 1]
  }
}

/**
 * The first and last of rows [from, to) whose `values` (one per row, every `step`) are not
 * negative, or -1 for none: looked for from either end, since nearly every row has a line on a
 * side, where a walk over a long file's rows cost milliseconds per stretch.
 */
function ends(values: Int32Array, from: number, to: number, step = 1): [number, number] {
  let first = from
  while (first < to && values[step * first] < 0) first++
  if (first === to) return [-1, -1]
  let last = to - 1
  while (values[step * last] < 0) last--
  return [first, last]
}

/** One side's text of rows [from, to) of `rows`: its lines and the units from the first's start to the last's end. */
function sideText(rows: PackedRows, side: Side, from: number, to: number): { lines: number; codes: Uint16Array } {
  const lines = rows.columns[side].lines
  const at = rows[side]
  const [first, last] = ends(lines, from, to)
  if (first < 0) return { lines: 0, codes: new Uint16Array(0) }
  const codes = rows.text as Uint16Array
  return { lines: lines[last] - lines[first] + 1, codes: codes.subarray(at[2 * first], at[2 * last] + at[2 * last + 1]) }
}

/**
 * Per side, whether `hunks` leave its text as it is in `held`: the rows each hunk replaces and
 * the rows of `mid` that take their place hold the same lines there.
 */
function sidesKept(held: PackedRows, mid: PackedRows, hunks: readonly number[]): Record<Side, boolean> {
  const kept = { left: true, right: true }
  let taken = 0
  for (let h = 0; h < hunks.length; h += 3) {
    const [at, replaced, count] = [hunks[h], hunks[h + 1], hunks[h + 2]]
    for (const s of SIDES) {
      if (!kept[s]) continue
      const before = sideText(held, s, at, at + replaced)
      const after = sideText(mid, s, taken, taken + count)
      kept[s] = before.lines === after.lines && sameUnits(before.codes, after.codes)
    }
    taken += count
  }
  return kept
}

function sameUnits(a: Uint16Array, b: Uint16Array): boolean {
  if (a.length !== b.length) return false
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false
  return true
}

/** A stretch of rows taken from one of the two packed answers, in the order they stand now. */
interface Stretch {
  source: PackedRows
  from: number
  to: number
}

/**
 * The packed rows of `held` with each of the answer's hunks applied: `hunks` holds per hunk the
 * held row it starts at, how many held rows it replaces and how many of the answer's rows (in
 * order) take their place. Exactly what packing the whole new columns gives, made of copies of
 * the held arrays' stretches and the few new rows packed alone: packing a long file's rows
 * again from its text took the worker a fifth of a second. `kept` tells, per side, whether the
 * hunks left its lines as they were held.
 */
export function splicedPacked(held: PackedRows, answer: RowColumns, hunks: readonly number[], memory: Memory = {}): { packed: PackedRows; transfer: ArrayBuffer[]; kept: Record<Side, boolean> } {
  const mid = packColumns(answer).packed
  const stretches: Stretch[] = []
  let kept = 0
  let taken = 0
  for (let h = 0; h < hunks.length; h += 3) {
    const [at, replaced, count] = [hunks[h], hunks[h + 1], hunks[h + 2]]
    if (at < kept || at + replaced > held.count) throw new Error(`a hunk at row ${at} of ${held.count} held`)
    if (at > kept) stretches.push({ source: held, from: kept, to: at })
    if (count > 0) stretches.push({ source: mid, from: taken, to: taken + count })
    kept = at + replaced
    taken += count
  }
  if (taken !== mid.count) throw new Error(`hunks of ${taken} rows for ${mid.count} sent`)
  if (kept < held.count) stretches.push({ source: held, from: kept, to: held.count })
  const count = stretches.reduce((n, t) => n + t.to - t.from, 0)

  // Per side: where each stretch's lines stand in its source's text and in the new text, each
  // side's lines joined by line feeds and the two sides by one more.
  const pieces: [Uint16Array, number, number][] = []
  const feed = new Uint16Array([10])
  let length = 0
  const spans = { left: [0, 0], right: [0, 0] }
  // per stretch and side: [units shift, line shift, lines]
  const shifts = stretches.map(() => ({ left: [0, 0], right: [0, 0] }))
  for (const s of SIDES) {
    if (s === 'right') {
      pieces.push([feed, 0, 1])
      length++
    }
    const from = length
    let lines = 0
    stretches.forEach((t, k) => {
      const at = t.source[s]
      const rowLines = t.source.columns[s].lines
      const [first, last] = ends(rowLines, t.from, t.to)
      if (first < 0) return
      if (lines > 0) {
        pieces.push([feed, 0, 1])
        length++
      }
      const start = at[2 * first]
      const end = at[2 * last] + at[2 * last + 1]
      pieces.push([t.source.text as Uint16Array, start, end])
      shifts[k][s] = [length - start, lines - rowLines[first]]
      length += end - start
      lines += rowLines[last] - rowLines[first] + 1
    })
    spans[s] = [from, length]
    if (s === 'left') spans.left.push(lines)
    else spans.right.push(lines)
  }
  const text = units(memory.text, length)
  let put = 0
  for (const [codes, from, to] of pieces) {
    text.set(codes.subarray(from, to), put)
    put += to - from
  }

  const kinds = new Uint8Array(count)
  const numbers = new Int32Array(count * 2)
  const segmentIndex = new Int32Array(count * 4)
  const at = { left: new Int32Array(count * 2), right: new Int32Array(count * 2) }
  const lines = { left: new Int32Array(count), right: new Int32Array(count) }
  const rangeParts: Int32Array[] = []
  let pairs = 0

  // Rows from `source` [from, to) placed from row `into`: their starts moved from where their
  // units stood to where they stand now, line numbers and range indexes moved likewise. One
  // plain loop per array (a hundred thousand rows), or a copy where nothing moves: the rows
  // before the first hunk, and on a side whose text the hunks leave as long as it was.
  const place = (source: PackedRows, from: number, to: number, into: number, units: [number, number], lineShift: [number, number], pairShift: number) => {
    const shift = into - from
    kinds.set(source.kinds.subarray(from, to), into)
    for (let k = 0; k < 2; k++) {
      const s = SIDES[k]
      const sourceAt = source[s]
      const target = at[s]
      const unit = units[k]
      movePairs(sourceAt, target, from, to, into, unit)
      const sourceLines = source.columns[s].lines
      const targetLines = lines[s]
      const line = lineShift[k]
      if (line === 0) {
        targetLines.set(sourceLines.subarray(from, to), into)
      } else {
        for (let i = from; i < to; i++) {
          const n = sourceLines[i]
          targetLines[i + shift] = n < 0 ? -1 : n + line
        }
      }
    }
    if (lineShift[0] === 0 && lineShift[1] === 0) {
      numbers.set(source.numbers.subarray(2 * from, 2 * to), 2 * into)
    } else {
      const sourceNumbers = source.numbers
      for (let i = 2 * from; i < 2 * to; i += 2) {
        const left = sourceNumbers[i]
        const right = sourceNumbers[i + 1]
        numbers[i + 2 * shift] = left < 0 ? -1 : left + lineShift[0]
        numbers[i + 2 * shift + 1] = right < 0 ? -1 : right + lineShift[1]
      }
    }
    // two pairs a row, one per side
    movePairs(source.segmentIndex, segmentIndex, 2 * from, 2 * to, 2 * into, pairShift)
  }
  let into = 0
  stretches.forEach((t, k) => {
    // the stretch's changed-word ranges: one run of the source's, from its first changed row's
    // to the end of its last one's (a row's pairs, one per side, in row order)
    const index = t.source.segmentIndex
    const [firstPair, lastPair] = ends(index, 2 * t.from, 2 * t.to, 2)
    const first = firstPair < 0 ? -1 : index[2 * firstPair]
    const many = firstPair < 0 ? 0 : index[2 * lastPair] + index[2 * lastPair + 1] - first
    if (many > 0) rangeParts.push(t.source.ranges.subarray(2 * first, 2 * (first + many)))
    const sh = shifts[k]
    place(t.source, t.from, t.to, into, [sh.left[0], sh.right[0]], [sh.left[1], sh.right[1]], first < 0 ? 0 : pairs - first)
    pairs += many
    into += t.to - t.from
  })
  const ranges = new Int32Array(2 * pairs)
  let r = 0
  for (const part of rangeParts) {
    ranges.set(part, r)
    r += part.length
  }

  const summary = splicedSummary(held, mid, hunks, kinds, at)
  const [leftFrom, leftTo, leftLines] = spans.left
  const [rightFrom, rightTo, rightLines] = spans.right
  // a side left as it was is not coloured again, and needs no copy to move to the colouring worker
  const sides = sidesKept(held, mid, hunks)
  const spare = (s: Side, from: number, to: number) => {
    if (sides[s]) return null
    const copy = units(memory[s], to - from)
    copy.set(text.subarray(from, to))
    return copy
  }
  const spares = [spare('left', leftFrom, leftTo), spare('right', rightFrom, rightTo)]
  const packed: PackedRows = {
    __packed: 'rows', count, text, kinds, numbers, left: at.left, right: at.right, segmentIndex, ranges,
    columns: {
      left: { from: leftFrom, to: leftTo, lines: lines.left, any: leftLines > 0, spare: spares[0] },
      right: { from: rightFrom, to: rightTo, lines: lines.right, any: rightLines > 0, spare: spares[1] },
    },
    summary,
  }
  const moved = spares.filter((s) => s !== null).map((s) => s.buffer)
  return {
    packed,
    transfer: [text.buffer, ...moved, kinds.buffer, numbers.buffer, at.left.buffer, at.right.buffer, segmentIndex.buffer, ranges.buffer, lines.left.buffer, lines.right.buffer],
    kept: sides,
  }
}

/**
 * The spliced rows' summary from the held one: the rows the hunks replace counted out and the
 * rows sent counted in, rather than a count over every row. Only when a replaced row was the
 * longest is the longest looked for again.
 */
function splicedSummary(held: PackedRows, mid: PackedRows, hunks: readonly number[], kinds: Uint8Array, at: Record<Side, Int32Array>): PackedRows['summary'] {
  let { added, removed, longest } = held.summary
  let lost = 0
  for (let h = 0; h < hunks.length; h += 3) {
    for (let i = hunks[h]; i < hunks[h] + hunks[h + 1]; i++) {
      const kind = held.kinds[i]
      if (kind === 1 || kind === 2) added--
      if (kind === 1 || kind === 3) removed--
      lost = Math.max(lost, held.left[2 * i + 1], held.right[2 * i + 1])
    }
  }
  added += mid.summary.added
  removed += mid.summary.removed
  if (lost < longest) return { added, removed, longest: Math.max(longest, mid.summary.longest) }
  longest = 0
  for (let i = 0; i < kinds.length; i++) longest = Math.max(longest, at.left[2 * i + 1], at.right[2 * i + 1])
  return { added, removed, longest }
}
