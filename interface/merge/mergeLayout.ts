// The arithmetic of the merge window: row tints, previews, ribbon ranges and shapes, and the
// scroll target of a conflict.
import type { MergeSide, MergeView } from '../app/records'
import { joinLines } from '../app/code/tokenize'
import type { JoinedColumn } from '../app/code/useTokens'
import { lazyList, packedLinesOf, textOf } from '../framework/packedAnswer'

export type PaneName = 'ours' | 'result' | 'theirs'
export type TakeSide = 'ours' | 'theirs'
export type Resolutions = Record<string, MergeSide>

export interface Conflict {
  chunk: number
}

export function conflictsOf(view: MergeView | null): number[] {
  if (!view) return []
  const list: number[] = []
  view.chunks.forEach((c, i) => {
    if (c.kind === 'conflict') list.push(i)
  })
  return list
}

/** Tint class and dimming of a row of one pane. */
export function rowLook(view: MergeView, resolutions: Resolutions, pane: PaneName, row: number): { tint: string; dimmed: boolean } {
  const line = view.layout[pane][row]
  const chunk = view.chunks[line.chunkIndex]
  if (chunk?.kind === 'conflict') {
    const chosen = resolutions[String(line.chunkIndex)]
    if (!chosen) return { tint: 'tint-conflict', dimmed: false }
    if (pane === 'result' || pane === chosen) return { tint: 'tint-added', dimmed: false }
    return { tint: '', dimmed: true }
  }
  return { tint: line.isFiller ? 'tint-absent' : '', dimmed: false }
}

/** The text a filler row of the Result pane shows while a take button is hovered, or null. */
export function previewText(view: MergeView, hovered: { chunk: number; side: TakeSide } | null, row: number): string | null {
  if (!hovered) return null
  const start = view.layout.chunkStarts[hovered.chunk]
  const height = view.layout.chunkHeights[hovered.chunk]
  if (start === undefined || row < start || row >= start + height) return null
  if (!view.layout.result[row]?.isFiller) return null
  const source = view.layout[hovered.side][row]
  return source && !source.isFiller ? source.text : null
}

/** Rows of chunk `c` on a pane that hold lines: [first, one past last], or the chunk's middle point twice. */
export function sideRange(view: MergeView, pane: PaneName, c: number): [number, number] {
  const start = view.layout.chunkStarts[c]
  const height = view.layout.chunkHeights[c]
  let first = -1
  let last = -1
  for (let r = start; r < start + height; r++) {
    if (!view.layout[pane][r].isFiller) {
      if (first < 0) first = r
      last = r
    }
  }
  if (first < 0) return [start + height / 2, start + height / 2]
  return [first, last + 1]
}

export function resultRange(view: MergeView, resolutions: Resolutions, c: number): [number, number] {
  const start = view.layout.chunkStarts[c]
  if (!resolutions[String(c)]) return [start, start + view.layout.chunkHeights[c]]
  return sideRange(view, 'result', c)
}

const y = (v: number, rowHeight: number) => Math.round(v * rowHeight * 10) / 10

/**
 * The ribbon joining a side's range to the result's range, 44 wide; `origin` is the row the
 * drawing starts at, so a ribbon's drawing covers only its own chunk.
 */
export function ribbonPath(
  side: TakeSide,
  source: [number, number],
  result: [number, number],
  rowHeight: number,
  origin = 0,
): string {
  const [x0, x1] = side === 'ours' ? [0, 44] : [44, 0]
  const s0 = y(source[0] - origin, rowHeight)
  const s1 = y(source[1] - origin, rowHeight)
  const r0 = y(result[0] - origin, rowHeight)
  const r1 = y(result[1] - origin, rowHeight)
  return `M ${x0} ${s0} C 22 ${s0}, 22 ${r0}, ${x1} ${r0} L ${x1} ${r1} C 22 ${r1}, 22 ${s1}, ${x0} ${s1} Z`
}

/** Scroll position that puts the middle of a chunk a third of the way down the viewport. */
export function conflictScrollTop(start: number, height: number, rowHeight: number, viewport: number): number {
  return Math.max(0, 24 + start * rowHeight - viewport / 3 + (height * rowHeight) / 2)
}

export function stepCursor(cursor: number, step: 1 | -1, count: number): number {
  if (count === 0) return 0
  return (cursor + step + count) % count
}

type PaneLines = MergeView['layout']['result']

type PaneLine = PaneLines[number]

/** A result pane with the rows of some choices put in: the pane they went into, and each row's line and side. */
interface Spliced {
  base: PaneLines
  rows: Map<number, { line: PaneLine; side: TakeSide | null }>
  longest: number
}
const splicedPanes = new WeakMap<object, Spliced>()

/**
 * The view with the result pane's rows from `from` on replaced by `lines`, the rows the backend
 * answered for taking `side` in one chunk: nothing else of a view changes with such a choice.
 * The pane's other rows are read from the one before, never copied.
 */
export function withChosenRows(view: MergeView, side: TakeSide | null, from: number, lines: readonly PaneLine[]): MergeView {
  const before = view.layout.result
  const spliced = splicedPanes.get(before)
  const base = spliced?.base ?? before
  const rows = new Map(spliced?.rows)
  lines.forEach((line, k) => rows.set(from + k, { line, side }))
  const result = lazyList(before.length, (i) => rows.get(i)?.line ?? base[i])
  splicedPanes.set(result, { base, rows, longest: longestSpliced(base, rows) })
  return { ...view, layout: { ...view.layout, result } }
}

// The longest line of a pane with some rows replaced: a choice of shorter lines narrows the
// pane again. The lengths of a packed pane's lines are read from its columns.
function longestSpliced(base: PaneLines, rows: Spliced['rows']): number {
  const packed = packedLinesOf(base)
  let longest = 0
  for (let i = 0; i < base.length; i++) {
    if (!rows.has(i)) longest = Math.max(longest, packed ? packed.size[i] : base[i].text.length)
  }
  for (const { line } of rows.values()) longest = Math.max(longest, line.text.length)
  return longest
}

/**
 * The result rows of chunk `chunk` with `side` taken: that side's lines of the chunk (the rows
 * of its pane there that are not fillers), then fillers to the chunk's height, as the backend
 * lays them out. A side taken never makes a chunk taller: its height is its taller side's.
 */
export function sideRows(view: MergeView, chunk: number, side: TakeSide): PaneLine[] {
  const start = view.layout.chunkStarts[chunk]
  const height = view.layout.chunkHeights[chunk]
  const pane = view.layout[side]
  const rows: PaneLine[] = []
  for (let r = start; r < start + height; r++) {
    const line = pane[r]
    if (!line.isFiller) rows.push({ text: line.text, lineNumber: null, chunkIndex: chunk, isFiller: false })
  }
  return [...rows, ...fillers(chunk, height - rows.length)]
}

/** The result rows of a conflict no side is taken for: fillers only. */
export function openRows(view: MergeView, chunk: number): PaneLine[] {
  return fillers(chunk, view.layout.chunkHeights[chunk])
}

const fillers = (chunk: number, count: number): PaneLine[] =>
  Array.from({ length: Math.max(0, count) }, () => ({ text: '', lineNumber: null, chunkIndex: chunk, isFiller: true }))

/** Whether rows [from, from + lines.length) of a pane are `lines`. */
export function rowsAre(pane: PaneLines, from: number, lines: readonly PaneLine[]): boolean {
  if (from < 0 || from + lines.length > pane.length) return false
  return lines.every((line, k) => {
    const row = pane[from + k]
    return row.text === line.text && row.isFiller === line.isFiller && row.lineNumber === line.lineNumber && row.chunkIndex === line.chunkIndex
  })
}

/**
 * The side whose row `row` of a result pane shows, when a choice put it there; its colours are
 * that side's (the pane's own colouring, of the text before the choices, stays for the rest).
 */
export function chosenSideOf(lines: PaneLines, row: number): TakeSide | null {
  return splicedPanes.get(lines)?.rows.get(row)?.side ?? null
}

/** A pane's lines that are not fillers, joined for colouring, with each row's line in it. */
export function paneColumn(lines: PaneLines): JoinedColumn {
  const packed = packedLinesOf(lines)
  if (packed) return { text: textOf(packed).sub(0, packed.column.to, packed.column), positions: packed.column.lines, any: packed.column.any }
  return joinLines(paneSource(lines) as (string | null)[])
}

/**
 * What a pane's colouring starts from: the joined text when the lines were read from a packed
 * answer, else the lines themselves (joined later, in a task of their own for a long file).
 */
export function paneSource(lines: PaneLines): JoinedColumn | (string | null)[] {
  const spliced = splicedPanes.get(lines)
  if (spliced) return paneSource(spliced.base)
  return packedLinesOf(lines) ? paneColumn(lines) : lines.map((l) => (l.isFiller ? null : l.text))
}

/** The length of a pane's longest line. */
export function longestText(lines: PaneLines): number {
  const spliced = splicedPanes.get(lines)
  if (spliced) return spliced.longest
  const packed = packedLinesOf(lines)
  if (packed) return packed.longest
  let longest = 0
  for (const l of lines) longest = Math.max(longest, l.text.length)
  return longest
}
