// A file diff's rows as the backend writes them for the answer worker: one letter per row
// and each side's lines as one text, so the answer is about the size of the two versions of
// the file and parsing it makes a few strings instead of an object per row. The worker turns
// them into the same packed rows `packRows` makes of a list of row objects.
import type { PackedRows } from './packedAnswer'
import { joinCodesKeepingAscii } from './packedText'

export interface RowColumns {
  /** One letter per row: u(nchanged), c(hanged), a(dded), r(emoved). */
  kinds: string
  /** The old lines joined by line feeds; the new lines likewise. */
  left: string
  right: string
  /** Per changed row, left then right: how many changed-word pieces, then each piece's start and end. */
  marks: number[]
}

export function isRowColumns(value: unknown): value is RowColumns {
  const v = value as Partial<RowColumns> | null
  return typeof v === 'object' && v !== null && typeof v.kinds === 'string' && typeof v.left === 'string' &&
    typeof v.right === 'string' && Array.isArray(v.marks)
}

// a row's letter to its kind byte (the order of packed rows' kinds): u, c, a, r
const KIND = { u: 0, c: 1, a: 2, r: 3 } as const
const kindOf = (code: number) => (code === 99 ? KIND.c : code === 97 ? KIND.a : code === 114 ? KIND.r : KIND.u)

export function packColumns(columns: RowColumns): { packed: PackedRows; transfer: ArrayBuffer[] } {
  const { kinds: letters, left: oldText, right: newText, marks } = columns
  const count = letters.length
  const kinds = new Uint8Array(count)
  const numbers = new Int32Array(count * 2)
  const left = new Int32Array(count * 2)
  const right = new Int32Array(count * 2)
  const leftLines = new Int32Array(count)
  const rightLines = new Int32Array(count)
  // rows without changed words: -1 on both sides
  const segmentIndex = new Int32Array(count * 4).fill(-1)
  // the marks less each side's count of pieces: at most as many as the marks
  const ranges = new Int32Array(marks.length)
  let rangesEnd = 0
  const rightFrom = oldText.length + 1
  let added = 0
  let removed = 0
  let longest = 0
  let m = 0
  // both sides' units, in which each line's end is found (a search of the strings for each
  // line costs several times a search of the units)
  const { codes: text, ascii } = joinCodesKeepingAscii([oldText, '\n', newText], rightFrom + newText.length)
  const newEnd = text.length
  // each side's next line: its number less one, and where it starts in the text
  let oldLine = 0
  let oldAt = 0
  let newLine = 0
  let newAt = rightFrom
  for (let i = 0; i < count; i++) {
    const kind = kindOf(letters.charCodeAt(i))
    kinds[i] = kind
    if (kind !== KIND.a) {
      // the left side ends at the line feed that joins it to the right
      const end = text.indexOf(10, oldAt)
      left[2 * i] = oldAt
      left[2 * i + 1] = end - oldAt
      if (end - oldAt > longest) longest = end - oldAt
      leftLines[i] = oldLine
      numbers[2 * i] = ++oldLine
      oldAt = end + 1
    } else {
      left[2 * i] = -1
      leftLines[i] = -1
      numbers[2 * i] = -1
    }
    if (kind !== KIND.r) {
      const found = text.indexOf(10, newAt)
      const end = found < 0 ? newEnd : found
      right[2 * i] = newAt
      right[2 * i + 1] = end - newAt
      if (end - newAt > longest) longest = end - newAt
      rightLines[i] = newLine
      numbers[2 * i + 1] = ++newLine
      newAt = end + 1
    } else {
      right[2 * i] = -1
      rightLines[i] = -1
      numbers[2 * i + 1] = -1
    }
    if (kind === KIND.a || kind === KIND.c) added++
    if (kind === KIND.r || kind === KIND.c) removed++
    if (kind === KIND.c) {
      // left, then right: how many pieces, then each one's start and end (a closure doing
      // this was most of the time of a file whose every line changed)
      for (let into = 4 * i; into <= 4 * i + 2; into += 2) {
        const pieces = marks[m++]
        segmentIndex[into] = rangesEnd / 2
        segmentIndex[into + 1] = pieces
        for (let p = 0; p < 2 * pieces; p++) ranges[rangesEnd++] = marks[m++]
      }
    }
  }
  const rangeArray = ranges.slice(0, rangesEnd)
  // each side for the colouring worker: the bytes it was read from, or else a copy of its units
  const spares = [ascii[0] ? null : text.slice(0, oldText.length), ascii[2] ? null : text.slice(rightFrom)]
  const asBytes = (bytes: Uint8Array | null) => (bytes ? { spareBytes: bytes } : {})
  const packed: PackedRows = {
    __packed: 'rows', count, text, kinds, numbers, left, right, segmentIndex, ranges: rangeArray,
    columns: {
      left: { from: 0, to: oldText.length, lines: leftLines, any: oldLine > 0, spare: spares[0], ...asBytes(ascii[0]) },
      right: { from: rightFrom, to: rightFrom + newText.length, lines: rightLines, any: newLine > 0, spare: spares[1], ...asBytes(ascii[2]) },
    },
    summary: { added, removed, longest },
  }
  return {
    packed,
    transfer: [text.buffer, ...[...spares, ascii[0], ascii[2]].flatMap((s) => (s ? [s.buffer] : [])), kinds.buffer, numbers.buffer, left.buffer, right.buffer, segmentIndex.buffer, rangeArray.buffer, leftLines.buffer, rightLines.buffer],
  }
}
