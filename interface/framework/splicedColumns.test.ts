import { describe, expect, it } from 'vitest'
import { packColumns, type RowColumns } from './packedColumns'
import { keptCopy, splicedPacked } from './splicedColumns'

type Row = { kind: 'u' | 'c' | 'a' | 'r'; left: string; right: string; marks: number[] }

// A small deterministic generator, so a failure names its seed.
function generator(seed: number): () => number {
  let s = seed
  return () => (s = (s * 1103515245 + 12345) % 2 ** 31) / 2 ** 31
}

// Rows written as columns the way the backend writes them.
function columnsOf(rows: readonly Row[]): RowColumns {
  return {
    kinds: rows.map((r) => r.kind).join(''),
    left: rows.filter((r) => r.kind !== 'a').map((r) => r.left).join('\n'),
    right: rows.filter((r) => r.kind !== 'r').map((r) => r.right).join('\n'),
    marks: rows.flatMap((r) => r.marks),
  }
}

function rowsOf(seed: number, count: number, random: () => number): Row[] {
  // empty lines among them: a side of one empty line and a side of none are both ''
  const texts = ['', 'a', 'let x = 1', '\u00e9\u{1F600}', ' ']
  return Array.from({ length: count }, (_, i) => {
    const kind = (['u', 'u', 'c', 'a', 'r'] as const)[Math.floor(random() * 5)]
    const left = texts[(seed + i) % texts.length]
    const right = texts[Math.floor(random() * texts.length)]
    // per side: no changed words, or the whole line as one piece
    const side = (line: string) => (random() < 0.5 ? [0] : [1, 0, line.length])
    return { kind, left, right, marks: kind === 'c' ? [...side(left), ...side(right)] : [] }
  })
}

describe('splicedPacked', () => {
  it('packs into what the whole new rows pack into', () => {
    for (let seed = 1; seed <= 400; seed++) {
      const random = generator(seed)
      const held = rowsOf(seed, Math.floor(random() * 12), random)
      const before = Math.floor(random() * (held.length + 1))
      const after = Math.floor(random() * (held.length - before + 1))
      const middle = rowsOf(seed + 7, Math.floor(random() * 4), random)
      const rows = [...held.slice(0, before), ...middle, ...held.slice(held.length - after)]
      const kept = keptCopy(packColumns(columnsOf(held)).packed)
      const { packed } = splicedPacked(kept, columnsOf(middle), [before, held.length - before - after, after])
      expect(packed, `seed ${seed}`).toEqual(packColumns(columnsOf(rows)).packed)
    }
  })

  it('refuses a splice that does not cover the rows held', () => {
    const held = columnsOf([{ kind: 'u', left: 'a', right: 'a', marks: [] }])
    expect(() => splicedPacked(packColumns(held).packed, held, [1, 1, 0])).toThrow()
  })
})
