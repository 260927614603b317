import { describe, expect, it } from 'vitest'
import { packRows } from './packedAnswer'
import { packColumns, type RowColumns } from './packedColumns'
import { decodeCodes, PackedText } from './packedText'

type Segment = { text: string; isEmphasized: boolean }
type Row = {
  kind: 'unchanged' | 'changed' | 'added' | 'removed'
  left: string | null; right: string | null; leftNumber: number | null; rightNumber: number | null
  leftSegments?: Segment[]; rightSegments?: Segment[]
}

// A small deterministic generator, so a failure names its seed.
function generator(seed: number): () => number {
  let s = seed
  return () => (s = (s * 1103515245 + 12345) % 2 ** 31) / 2 ** 31
}

const pieces = ['a', 'let', ' ', '=', '\u00e9', '\u{1F600}', '\t', '"', '\r', '']

// Rows as the plain answer has them, and the same rows written as columns the way the backend
// writes them: the lines of each side joined, a letter per row, changed words as offsets.
function diffOf(seed: number): { rows: Row[]; columns: RowColumns } {
  const random = generator(seed)
  const text = () => Array.from({ length: Math.floor(random() * 5) }, () => pieces[Math.floor(random() * pieces.length)]).join('')
  const segments = (line: string): Segment[] => {
    // cut the line at code-point boundaries into alternating plain and marked pieces
    const chars = [...line]
    const out: Segment[] = []
    let at = 0
    while (at < chars.length) {
      const size = 1 + Math.floor(random() * 3)
      out.push({ text: chars.slice(at, at + size).join(''), isEmphasized: out.length % 2 === 1 })
      at += size
    }
    return out.length > 0 ? out : [{ text: '', isEmphasized: false }]
  }
  const marks = (s: Segment[], into: number[]) => {
    const ranges: number[] = []
    let at = 0
    for (const piece of s) {
      if (piece.isEmphasized && piece.text.length > 0) ranges.push(at, at + piece.text.length)
      at += piece.text.length
    }
    into.push(ranges.length / 2, ...ranges)
  }
  const rows: Row[] = []
  const left: string[] = []
  const right: string[] = []
  const columnMarks: number[] = []
  let kinds = ''
  const count = Math.floor(random() * 30)
  for (let i = 0; i < count; i++) {
    const kind = (['unchanged', 'changed', 'added', 'removed'] as const)[Math.floor(random() * 4)]
    const l = kind === 'added' ? null : text()
    const r = kind === 'removed' ? null : kind === 'unchanged' ? l : text()
    const row: Row = { kind, left: l, right: r, leftNumber: l === null ? null : left.length + 1, rightNumber: r === null ? null : right.length + 1 }
    if (l !== null) left.push(l)
    if (r !== null) right.push(r)
    kinds += kind[0]
    if (kind === 'changed') {
      row.leftSegments = segments(l!)
      row.rightSegments = segments(r!)
      marks(row.leftSegments, columnMarks)
      marks(row.rightSegments, columnMarks)
    }
    rows.push(row)
  }
  return { rows, columns: { kinds, left: left.join('\n'), right: right.join('\n'), marks: columnMarks } }
}

describe('rows written as columns', () => {
  it('pack into exactly what the same rows as objects pack into', () => {
    for (let seed = 1; seed <= 200; seed++) {
      const { rows, columns } = diffOf(seed)
      const fromRows = packRows(rows).packed
      const fromColumns = packColumns(columns).packed
      const plain = (p: typeof fromRows) => ({
        ...p,
        text: decodeCodes(p.text as Uint16Array),
        columns: Object.fromEntries(Object.entries(p.columns).map(([side, c]) => [side, { ...c, spare: decodeCodes(c.spare!) }])),
      })
      expect(plain(fromColumns), `seed ${seed}`).toEqual(plain(fromRows))
    }
  })

  it('give a long side to the colouring worker once as the bytes it was read from when it is ASCII, and as units otherwise', () => {
    const ascii = Array.from({ length: 300 }, (_, i) => `line ${i} = "x";`).join('\n')
    const wide = ascii.replace('line 7', 'l\u00efne \u{1F600}')
    for (const [left, right] of [[ascii, wide], [wide, ascii]]) {
      const packed = packColumns({ kinds: 'c'.repeat(300), left, right, marks: Array(600).fill(0) }).packed
      const codes = packed.text as Uint16Array
      for (const [side, text] of [['left', left], ['right', right]] as const) {
        const column = packed.columns[side]
        const shown = new PackedText(codes).sub(column.from, column.to, column)
        const given = shown.give()
        expect(given instanceof Uint8Array, side).toBe(text === ascii)
        expect(given instanceof Uint8Array ? new TextDecoder().decode(given) : decodeCodes(given)).toBe(text)
        // once given, the next is a copy of the units
        expect(decodeCodes(shown.give() as Uint16Array)).toBe(text)
      }
    }
  })

  it('keep a side of one empty line apart from a side of none', () => {
    const oneEmpty = packColumns({ kinds: 'r', left: '', right: '', marks: [] }).packed
    expect(oneEmpty.columns.left.any).toBe(true)
    expect(oneEmpty.columns.right.any).toBe(false)
    expect(Array.from(oneEmpty.numbers)).toEqual([1, -1])
    expect((oneEmpty.text as unknown as PackedText | Uint16Array).length).toBe(1)
  })
})
