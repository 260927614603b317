// A merge view whose panes came as columns is read by the page as the same view the rows
// would have given: every row of every pane, the text the panes are coloured from, and the
// rows a choice's answer hands back.
import { describe, expect, it } from 'vitest'
import { packAnswer, packedLinesOf, textOf, unpackAnswer, type PackedLines } from './packedAnswer'
import { mergeAnswer } from './heldMerge'
import { paneRows, withOwnLines, type LayoutColumns } from './mergeColumns'
import { columnsOf } from '../app/testing/mergeColumns'

interface Line {
  text: string
  lineNumber: number | null
  chunkIndex: number
  isFiller: boolean
}
type Pane = 'ours' | 'result' | 'theirs'
const PANES: Pane[] = ['ours', 'result', 'theirs']
interface View {
  path: string
  shape: string
  chunks: { kind: string }[]
  layout: Record<Pane, Line[]> & { chunkStarts: number[]; chunkHeights: number[] }
}

// A view laid out as the backend lays one out: each chunk's lines in every pane, then fillers
// to its tallest pane; ours and theirs numbered across the pane, the result not at all.
function viewOf(chunks: Record<Pane, string[]>[]): View {
  const layout: View['layout'] = { ours: [], result: [], theirs: [], chunkStarts: [], chunkHeights: [] }
  const numbers = { ours: 0, result: 0, theirs: 0 }
  chunks.forEach((chunk, c) => {
    const height = Math.max(...PANES.map((p) => chunk[p].length))
    layout.chunkStarts.push(layout.ours.length)
    layout.chunkHeights.push(height)
    for (const pane of PANES) {
      chunk[pane].forEach((text) =>
        layout[pane].push({ text, lineNumber: pane === 'result' ? null : ++numbers[pane], chunkIndex: c, isFiller: false }))
      for (let k = chunk[pane].length; k < height; k++) layout[pane].push({ text: '', lineNumber: null, chunkIndex: c, isFiller: true })
    }
  })
  return { path: 'm.ts', shape: 'text', chunks: chunks.map(() => ({ kind: 'conflict' })), layout }
}

// The same view as the backend writes it with its panes as columns.
const long = Array.from({ length: 80 }, (_, i) => `export const line${i} = ${i}`)
const views: [string, View][] = [
  ['fillers in every pane, empty lines, a chunk of no rows and texts that are not ASCII', viewOf([
    { ours: ['a', ''], result: ['a', ''], theirs: ['a', ''] },
    { ours: ['ü', '\u{1F600}'], result: [], theirs: [''] },
    { ours: [], result: [], theirs: [] },
    { ours: ['same'], result: ['same', 'x', '\uD800'], theirs: ['x', '\uD800'] },
    { ours: [], result: ['\uDC00 tail'], theirs: ['\uDC00 tail'] },
    { ours: ['z'], result: ['z'], theirs: ['z'] },
  ])],
  ['a long file of plain text', viewOf([
    { ours: long, result: long, theirs: long },
    { ours: ['ours'], result: [], theirs: ['theirs 1', 'theirs 2'] },
    { ours: long, result: long, theirs: long },
  ])],
  ['no chunks at all', viewOf([])],
]

// The columns as the backend writes them: a chunk whose lines in the result or theirs are ours'
// is left out of that pane's text, its count -1.
function sharingOurs(layout: LayoutColumns): LayoutColumns {
  const linesOf = ({ text, counts }: { text: string; counts: number[] }) => {
    const all = counts.reduce((a, b) => a + b, 0) === 0 ? [] : text.split('\n')
    let at = 0
    return counts.map((n) => all.slice(at, (at += n)))
  }
  const ours = linesOf(layout.ours)
  for (const pane of ['result', 'theirs'] as const) {
    const own = linesOf(layout[pane])
    const kept = own.map((lines, c) => (JSON.stringify(lines) === JSON.stringify(ours[c]) ? null : lines))
    layout[pane] = { text: kept.flatMap((lines) => lines ?? []).join('\n'), counts: kept.map((lines) => (lines ? lines.length : -1)) }
  }
  return layout
}

const plainRows = (lines: readonly Line[]) => lines.map((l) => JSON.parse(JSON.stringify(l)) as Line)

// What the panes are coloured from: the pane's lines joined, each row's line in it, and the
// text handed to the colouring worker.
function colouring(lines: readonly Line[]) {
  const p = packedLinesOf(lines) as PackedLines
  const text = textOf(p).sub(0, p.column.to, p.column)
  const given = text.give()
  return {
    text: text.toString(), lines: [...p.column.lines], any: p.column.any, longest: p.longest,
    given: given instanceof Uint8Array ? new TextDecoder().decode(given) : String.fromCharCode(...given),
  }
}

describe('a merge view whose panes came as columns', () => {
  it.each(views)('reads back as the rows would: %s', (_, view) => {
    const fromRows = structuredClone(view)
    const fromColumns = columnsOf(view)
    const rowsBack = unpackAnswer(structuredClone(fromRows, { transfer: packAnswer(fromRows) })) as View
    const columnsBack = unpackAnswer(structuredClone(fromColumns, { transfer: packAnswer(fromColumns) })) as unknown as View
    expect({ ...columnsBack, layout: {} }).toEqual({ ...view, layout: {} })
    expect(columnsBack.layout.chunkStarts).toEqual(view.layout.chunkStarts)
    expect(columnsBack.layout.chunkHeights).toEqual(view.layout.chunkHeights)
    for (const pane of PANES) {
      expect(plainRows(columnsBack.layout[pane])).toEqual(view.layout[pane])
      expect(colouring(columnsBack.layout[pane])).toEqual(colouring(rowsBack.layout[pane]))
    }
  })

  it.each(views)('has every pane\'s own lines back from chunks the backend wrote once: %s', (_, view) => {
    const whole = columnsOf(view).layout
    const written = sharingOurs(structuredClone(whole))
    withOwnLines(written)
    expect(written).toEqual(whole)
  })

  it('answers any run of a pane\'s rows as rows', () => {
    const [, view] = views[0]
    const columns = columnsOf(view).layout
    const count = view.layout.result.length
    for (const pane of PANES) {
      for (const [from, to] of [[0, count], [0, 0], [1, 4], [3, 7], [count - 1, count], [5, 5]]) {
        expect(paneRows(columns, pane, from, to)).toEqual(view.layout[pane].slice(from, to))
      }
    }
  })

  it('hands back only a choice\'s result rows while the sides stay as they were', () => {
    const first = viewOf([
      { ours: ['a'], result: ['a'], theirs: ['a'] },
      { ours: ['o1', 'o2'], result: [], theirs: ['t1'] },
      { ours: ['b'], result: ['b'], theirs: ['b'] },
    ])
    const chosen = viewOf([
      { ours: ['a'], result: ['a'], theirs: ['a'] },
      { ours: ['o1', 'o2'], result: ['t1'], theirs: ['t1'] },
      { ours: ['b'], result: ['b'], theirs: ['b'] },
    ])
    const theirsChanged = viewOf([
      { ours: ['a'], result: ['a'], theirs: ['a'] },
      { ours: ['o1', 'o2'], result: ['t1'], theirs: ['t2'] },
      { ours: ['b'], result: ['b'], theirs: ['b'] },
    ])
    const hold = 'columns'
    // the first view is packed as it goes, before its digest is made
    const passed = columnsOf(first)
    expect(mergeAnswer({ hold }, passed)).toBeNull()
    packAnswer(passed)
    expect(mergeAnswer({ hold, rows: [1, 3] }, columnsOf(chosen))).toEqual({ __mergeRows: true, from: 1, lines: chosen.layout.result.slice(1, 3) })
    expect(mergeAnswer({ hold, rows: [1, 3] }, columnsOf(theirsChanged))).toBeNull()
    expect(mergeAnswer({ hold, rows: [1, 9] }, columnsOf(theirsChanged))).toBeNull()
  })
})
