// A choice's view answered as the chosen chunk's result rows: when the answer worker passes on
// only those rows, and that the page's view with them put in is, row for row, the whole view
// the backend builds for the same choices (here a small model of its layout rules).
import { describe, expect, it } from 'vitest'
import type { MergeView } from '../app/records'
import { mergeAnswer } from '../framework/heldMerge'
import { columnsOf } from '../app/testing/mergeColumns'
import { chosenSideOf, longestText, openRows, paneSource, rowsAre, sideRows, withChosenRows, type Resolutions } from './mergeLayout'

type Line = MergeView['layout']['result'][number]

interface Chunk {
  conflict: boolean
  ours: string[]
  theirs: string[]
}

// The layout as the backend lays it out for choices of ours and theirs: per chunk, each side's
// lines then fillers up to the taller side; the result holds the chosen side's lines (ours for
// a chunk both sides agree on, none for an open conflict).
function model(path: string, chunks: Chunk[], choices: Resolutions): MergeView {
  const ours: Line[] = []
  const result: Line[] = []
  const theirs: Line[] = []
  const chunkStarts: number[] = []
  const chunkHeights: number[] = []
  const wire: MergeView['chunks'] = []
  let oursAt = 0
  let theirsAt = 0
  chunks.forEach((c, i) => {
    const chosen = choices[String(i)]
    const contributed = chosen === 'theirs' ? c.theirs : chosen === 'ours' || !c.conflict ? c.ours : []
    const height = Math.max(c.ours.length, c.theirs.length)
    const put = (pane: Line[], lines: string[], numberedFrom: number | null) => {
      for (let k = 0; k < height; k++) {
        const filler = k >= lines.length
        pane.push({ text: filler ? '' : lines[k], lineNumber: filler || numberedFrom === null ? null : numberedFrom + k + 1, chunkIndex: i, isFiller: filler })
      }
    }
    chunkStarts.push(ours.length)
    chunkHeights.push(height)
    wire.push({
      kind: c.conflict ? 'conflict' : 'unchanged',
      baseRange: { start: oursAt, end: oursAt + c.ours.length },
      oursRange: { start: oursAt, end: oursAt + c.ours.length },
      theirsRange: { start: theirsAt, end: theirsAt + c.theirs.length },
    } as MergeView['chunks'][number])
    put(ours, c.ours, oursAt)
    put(theirs, c.theirs, theirsAt)
    put(result, contributed, null)
    oursAt += c.ours.length
    theirsAt += c.theirs.length
  })
  return { path, shape: 'text', chunks: wire, layout: { ours, result, theirs, chunkStarts, chunkHeights } } as MergeView
}

// a seeded generator, so a failure names its case (from the high bits: the low bits of this
// generator repeat with short periods, and every other choice was ours)
function random(seed: number) {
  let s = seed >>> 0
  return (n: number) => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0
    return Math.floor((s / 2 ** 32) * n)
  }
}

function chunksOf(next: (n: number) => number, count: number): Chunk[] {
  return Array.from({ length: count }, (_, i) => {
    const conflict = i % 2 === 1
    const lines = (tag: string) => Array.from({ length: next(4) + (conflict ? 0 : 1) }, (_, k) => `${tag} ${i}.${k}${'x'.repeat(next(30))}`)
    const ours = lines(conflict ? 'ours' : 'same')
    return { conflict, ours, theirs: conflict ? lines('theirs') : ours }
  })
}

const rowsOf = (view: MergeView, chunk: number): [number, number] =>
  [view.layout.chunkStarts[chunk], view.layout.chunkStarts[chunk] + view.layout.chunkHeights[chunk]]

describe("a choice's rows in place of the whole view", () => {
  const chunks: Chunk[] = [
    { conflict: false, ours: ['a'], theirs: ['a'] },
    { conflict: true, ours: ['o1', 'o2'], theirs: ['t1'] },
    { conflict: false, ours: ['b'], theirs: ['b'] },
  ]
  const first = model('f.ts', chunks, {})
  const chosen = model('f.ts', chunks, { 1: 'ours' })
  const cases: { name: string; hold: string; answer: MergeView; rows?: [number, number]; whole: boolean }[] = [
    { name: 'the same sides, the chunk asked', hold: 'f', answer: chosen, rows: [1, 3], whole: false },
    { name: 'no rows asked (the window opening again)', hold: 'f', answer: chosen, whole: true },
    { name: 'another view held under another name', hold: 'g', answer: chosen, rows: [1, 3], whole: true },
    { name: 'ours changed meanwhile', hold: 'f', answer: model('f.ts', [chunks[0], { ...chunks[1], ours: ['o1', 'o3'] }, chunks[2]], { 1: 'ours' }), rows: [1, 3], whole: true },
    { name: 'the chunks moved', hold: 'f', answer: model('f.ts', [chunks[1], chunks[0], chunks[2]], { 0: 'ours' }), rows: [0, 2], whole: true },
    { name: 'rows past the pane', hold: 'f', answer: chosen, rows: [3, 9], whole: true },
  ]
  for (const c of cases) {
    it(c.name, () => {
      mergeAnswer({ hold: 'f' }, columnsOf(first))
      mergeAnswer({ hold: 'g' }, columnsOf(model('g.ts', chunks, {})))
      const answer = mergeAnswer({ hold: c.hold, rows: c.rows }, columnsOf(c.answer))
      if (c.whole) {
        expect(answer).toBeNull()
        return
      }
      expect(answer).toEqual({ __mergeRows: true, from: 1, lines: chosen.layout.result.slice(1, 3) })
    })
  }

  it('matches the whole view row for row over random choices, taken and taken again', () => {
    for (let seed = 1; seed <= 40; seed++) {
      const next = random(seed)
      const chunks = chunksOf(next, 3 + next(30))
      const conflicts = chunks.flatMap((c, i) => (c.conflict ? [i] : []))
      const hold = `seed ${seed}`
      let choices: Resolutions = {}
      let shown = model('a.ts', chunks, choices)
      mergeAnswer({ hold }, columnsOf(shown))
      const before = paneSource(shown.layout.result)
      const sides = [shown.layout.ours, shown.layout.theirs]
      for (let step = 0; step < 12 && conflicts.length > 0; step++) {
        const chunk = conflicts[next(conflicts.length)]
        const side = next(2) === 0 ? 'ours' : 'theirs'
        choices = { ...choices, [String(chunk)]: side }
        const whole = model('a.ts', chunks, choices)
        // what the window shows before the backend answers is what the backend answers
        const [start] = rowsOf(shown, chunk)
        const mine = sideRows(shown, chunk, side)
        expect(JSON.parse(JSON.stringify(withChosenRows(shown, side, start, mine).layout.result)), `seed ${seed} step ${step}: shown at once`)
          .toEqual(whole.layout.result)
        const answer = mergeAnswer({ hold, rows: rowsOf(shown, chunk) }, columnsOf(whole))
        expect(answer, `seed ${seed} step ${step}: rows answered`).not.toBeNull()
        shown = withChosenRows(shown, side, answer!.from, answer!.lines)
        const label = `seed ${seed} step ${step} (chunk ${chunk} to ${side})`
        expect(shown.layout.result.length, label).toBe(whole.layout.result.length)
        expect(JSON.parse(JSON.stringify(shown.layout.result)), label).toEqual(whole.layout.result)
        expect([shown.layout.ours, shown.layout.theirs], `${label}: the sides kept, not copied`).toEqual(sides)
        expect(longestText(shown.layout.result), label).toBe(longestText(whole.layout.result))
        // the rows a choice put in are coloured as their side's; the pane's own colouring stays
        const [from, to] = rowsOf(shown, chunk)
        for (let row = from; row < to; row++) expect(chosenSideOf(shown.layout.result, row), label).toBe(side)
        expect(paneSource(shown.layout.result), label).toEqual(before)
        expect(rowsAre(shown.layout.result, answer!.from, mine), `${label}: the answer found the same as shown`).toBe(true)
      }
      // every choice taken back: the panes the backend lays out for no choices
      for (const chunk of conflicts) shown = withChosenRows(shown, null, rowsOf(shown, chunk)[0], openRows(shown, chunk))
      expect(JSON.parse(JSON.stringify(shown.layout.result)), `seed ${seed}: all taken back`).toEqual(model('a.ts', chunks, {}).layout.result)
    }
  })
})
