import { describe, expect, it } from 'vitest'
import { packColumns, type RowColumns } from './packedColumns'
import { keptCopy, readyMemory, splicedPacked } from './splicedColumns'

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
    let unchangedSides = 0
    let toldKept = 0
    for (let seed = 1; seed <= 600; seed++) {
      const random = generator(seed)
      const held = rowsOf(seed, Math.floor(random() * 14), random)
      // hunks in order, some touching, some replacing nothing or putting nothing in place
      const hunks: number[] = []
      const sent: Row[] = []
      const rows: Row[] = []
      let at = 0
      while (at <= held.length && random() < 0.7) {
        const start = at + Math.floor(random() * (held.length - at + 1))
        const replaced = Math.floor(random() * (held.length - start + 1))
        const put = rowsOf(seed + start, Math.floor(random() * 3), random)
        rows.push(...held.slice(at, start), ...put)
        sent.push(...put)
        hunks.push(start, replaced, put.length)
        at = start + replaced
        if (replaced === 0 && put.length === 0) break
      }
      rows.push(...held.slice(at))
      const kept = keptCopy(packColumns(columnsOf(held)).packed)
      // memory made ready beforehand (longer than the new text), or none
      const memory = seed % 2 === 0 ? { text: readyMemory(0), left: readyMemory(0), right: readyMemory(0) } : {}
      const { packed, kept: same } = splicedPacked(kept, columnsOf(sent), hunks, memory)
      // a side told kept is not coloured again, and goes without the copy for the colouring worker
      const whole = packColumns(columnsOf(rows)).packed
      for (const side of ['left', 'right'] as const) if (same[side]) whole.columns[side].spare = null
      expect(packed, `seed ${seed}`).toEqual(whole)
      // a side told kept has the held lines (one that has them may still be told changed, when
      // a line left in one hunk comes back in another)
      for (const side of ['left', 'right'] as const) {
        const lines = (list: Row[]) => list.filter((r) => r.kind !== (side === 'left' ? 'a' : 'r')).length
        const unchanged = columnsOf(held)[side] === columnsOf(rows)[side] && lines(held) === lines(rows)
        if (same[side]) expect(unchanged, `seed ${seed} ${side}`).toBe(true)
        unchangedSides += unchanged ? 1 : 0
        toldKept += same[side] ? 1 : 0
      }
    }
    // and nearly every side the hunks leave as it was is told kept
    expect(toldKept).toBeGreaterThan(0.9 * unchangedSides)
  })

  it('refuses hunks that do not fit the rows held or the rows sent', () => {
    const held = columnsOf([{ kind: 'u', left: 'a', right: 'a', marks: [] }])
    const packed = packColumns(held).packed
    expect(() => splicedPacked(packed, held, [1, 1, 1])).toThrow()
    expect(() => splicedPacked(packed, held, [0, 1, 0])).toThrow()
    expect(() => splicedPacked(packed, columnsOf([]), [0, 1, 0, 0, 0, 0])).toThrow()
  })
})
