// A merge view's panes as the backend writes them for the answer worker: each pane's lines that
// are not fillers joined by line feeds, and how many of them each chunk shows (its filler rows
// follow them, up to the chunk's height). A row's chunk and line number follow from those: ours
// and theirs number their lines from 1 across the pane, result rows carry none. The answer is
// then about three times the file's size rather than an object for every row of every pane
// (8.5 MB for 30 000 lines, whose parse was most of the wait for a merge window's first rows),
// and the worker packs the panes into the same columns `packLines` makes of rows.
import type { PackedLines } from './packedAnswer'
import { joinCodesKeepingAscii } from './packedText'

export interface PaneColumns {
  text: string
  /** Lines of each chunk in `text`; -1: the chunk's lines are ours' (not written again). */
  counts: number[]
}

export interface LayoutColumns {
  __columns: 'panes'
  ours: PaneColumns
  result: PaneColumns
  theirs: PaneColumns
  chunkStarts: number[]
  chunkHeights: number[]
}

const PANES = ['ours', 'result', 'theirs'] as const
type Pane = (typeof PANES)[number]

export interface PaneLine {
  text: string
  lineNumber: number | null
  chunkIndex: number
  isFiller: boolean
}

export function isLayoutColumns(value: unknown): value is LayoutColumns {
  const v = value as Partial<LayoutColumns> | null
  return typeof v === 'object' && v !== null && v.__columns === 'panes'
}

/**
 * Writes into the result and theirs panes of a view as the backend wrote it the chunks it left
 * out as the same as ours (a count of -1), in place, so every pane holds its own lines.
 */
export function withOwnLines(layout: LayoutColumns): void {
  const panes = (['result', 'theirs'] as const).filter((pane) => layout[pane].counts.some((n) => n < 0))
  if (panes.length === 0) return
  // where each chunk's lines are in ours' text: [from, to) with its trailing line feed left out
  const ours = layout.ours
  const spans: [number, number][] = []
  let at = 0
  for (const count of ours.counts) {
    let end = at
    for (let i = 0; i < count; i++) {
      const found = ours.text.indexOf('\n', end)
      end = (found < 0 ? ours.text.length : found) + 1
    }
    spans.push([at, Math.max(at, end - 1)])
    at = end
  }
  for (const pane of panes) {
    const { text, counts } = layout[pane]
    const parts: string[] = []
    let from = 0
    const own = counts.map((count, c) => {
      if (count < 0) {
        if (ours.counts[c] > 0) parts.push(ours.text.slice(spans[c][0], spans[c][1]))
        return ours.counts[c]
      }
      let end = from
      for (let i = 0; i < count; i++) {
        const found = text.indexOf('\n', end)
        end = (found < 0 ? text.length : found) + 1
      }
      if (count > 0) parts.push(text.slice(from, end - 1))
      from = end
      return count
    })
    layout[pane] = { text: parts.join('\n'), counts: own }
  }
}

/** Whether `value` is a merge view whose layout is columns. */
export function isColumnsView(value: unknown): value is { layout: LayoutColumns } {
  return typeof value === 'object' && value !== null && isLayoutColumns((value as { layout?: unknown }).layout)
}

/** How many rows each pane of a view written as columns has. */
export function columnRows(layout: LayoutColumns): number {
  const last = layout.chunkHeights.length - 1
  return last < 0 ? 0 : layout.chunkStarts[last] + layout.chunkHeights[last]
}

function packPane(layout: LayoutColumns, pane: Pane): { packed: PackedLines; transfer: ArrayBuffer[] } {
  const { text: joined, counts } = layout[pane]
  const numbered = pane !== 'result'
  const count = columnRows(layout)
  const at = new Int32Array(count).fill(-1)
  const size = new Int32Array(count)
  const lineNumbers = new Int32Array(count).fill(-1)
  const chunks = new Int32Array(count)
  const fillers = new Uint8Array(count)
  const columnLines = new Int32Array(count).fill(-1)
  const { codes: text, ascii } = joinCodesKeepingAscii([joined], joined.length)
  let line = 0
  let from = 0
  let longest = 0
  for (let c = 0; c < layout.chunkHeights.length; c++) {
    const start = layout.chunkStarts[c]
    const end = start + layout.chunkHeights[c]
    const lines = start + (counts[c] ?? 0)
    chunks.fill(c, start, end)
    fillers.fill(1, lines, end)
    for (let r = start; r < lines; r++) {
      const found = text.indexOf(10, from)
      const to = found < 0 ? text.length : found
      at[r] = from
      size[r] = to - from
      if (to - from > longest) longest = to - from
      if (numbered) lineNumbers[r] = line + 1
      columnLines[r] = line++
      from = to + 1
    }
  }
  // the pane's text for the colouring worker: the bytes it was read from, or else a copy of its units
  const spare = ascii[0] ? null : text.slice()
  const packed: PackedLines = {
    __packed: 'lines', count, text, at, size, lineNumbers, chunks, fillers,
    column: { to: text.length, lines: columnLines, any: line > 0, spare, ...(ascii[0] ? { spareBytes: ascii[0] } : {}) },
    longest,
  }
  const moved = [text, spare, ascii[0], at, size, lineNumbers, chunks, fillers, columnLines].flatMap((a) => (a ? [a.buffer as ArrayBuffer] : []))
  return { packed, transfer: moved }
}

/**
 * Packs a view's panes written as columns, in place, into the packed lines the page reads a
 * merge view's panes from; answers the buffers to move with it.
 */
export function packLayoutColumns(view: { layout?: unknown }): ArrayBuffer[] {
  const layout = view.layout as LayoutColumns
  const transfer: ArrayBuffer[] = []
  const packed: Record<string, unknown> = { chunkStarts: layout.chunkStarts, chunkHeights: layout.chunkHeights }
  for (const pane of PANES) {
    const { packed: lines, transfer: moved } = packPane(layout, pane)
    packed[pane] = lines
    transfer.push(...moved)
  }
  view.layout = packed
  return transfer
}

/** Rows [from, to) of one pane written as columns, as row objects. */
export function paneRows(layout: LayoutColumns, pane: Pane, from: number, to: number): PaneLine[] {
  const { text, counts } = layout[pane]
  const rows: PaneLine[] = []
  let line = 0
  let at = 0
  for (let c = 0; c < layout.chunkHeights.length && layout.chunkStarts[c] < to; c++) {
    const start = layout.chunkStarts[c]
    const lines = counts[c] ?? 0
    for (let r = start; r < start + layout.chunkHeights[c] && r < to; r++) {
      const filler = r - start >= lines
      let row = ''
      if (!filler) {
        const found = text.indexOf('\n', at)
        const end = found < 0 ? text.length : found
        if (r >= from) row = text.slice(at, end)
        at = end + 1
        line++
      }
      if (r >= from) rows.push({ text: row, lineNumber: filler || pane === 'result' ? null : line, chunkIndex: c, isFiller: filler })
    }
  }
  return rows
}
