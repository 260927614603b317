// The arithmetic of the diff pane, apart from its rendering: which columns show, which rows
// fold behind seams, how rows are tinted, and which line positions a selection stands for.
import type { SideBySideRow } from '../records'
import { packedRowsOf, textOf } from '../../framework/packedAnswer'
import type { AnyText } from '../../framework/packedText'
import { RowRanges } from './rowRanges'
import { joinLines } from './tokenize'

export type Side = 'left' | 'right'
export type DiffViewChoice = 'diff' | 'file'

export function shownColumns(rows: readonly SideBySideRow[], view: DiffViewChoice): Side[] {
  const packed = packedRowsOf(rows)
  const anyLeft = packed ? packed.columns.left.any : rows.some((r) => r.left !== null && r.left !== undefined)
  const anyRight = packed ? packed.columns.right.any : rows.some((r) => r.right !== null && r.right !== undefined)
  if (view === 'file') return [anyRight ? 'right' : 'left']
  if (rows.length === 0 || (anyLeft && anyRight) || (!anyLeft && !anyRight)) return ['left', 'right']
  return anyLeft ? ['left'] : ['right']
}

export function rowTint(kind: SideBySideRow['kind'], side: Side): string {
  switch (kind) {
    case 'changed': return side === 'left' ? 'tint-removed' : 'tint-added'
    case 'added': return side === 'right' ? 'tint-added' : 'tint-absent'
    case 'removed': return side === 'left' ? 'tint-removed' : 'tint-absent'
    default: return ''
  }
}

export interface Folding {
  hidden: RowRanges
  seamsBefore: Set<number>
  trailingSeam: boolean
  /** Seam position (row before which it stands, or the row count) -> the range it folds. */
  seams: Map<number, [number, number]>
}

export function folding(
  rows: readonly SideBySideRow[],
  collapsed: readonly (readonly [number, number])[],
  view: DiffViewChoice,
  compress: boolean,
  expanded: ReadonlySet<number>,
  fileSide: Side,
): Folding {
  const result: Folding = { hidden: RowRanges.empty, seamsBefore: new Set(), trailingSeam: false, seams: new Map() }
  if (view === 'file') {
    const packed = packedRowsOf(rows)
    const at = packed ? (fileSide === 'left' ? packed.left : packed.right) : null
    result.hidden = RowRanges.where(rows.length, at
      ? (i) => at[2 * i] < 0
      : (i) => (fileSide === 'left' ? rows[i].left : rows[i].right) == null)
    return result
  }
  if (!compress) return result
  const folded: [number, number][] = []
  for (const [start, end] of collapsed) {
    if (expanded.has(start)) continue
    folded.push([start, end])
    if (end >= rows.length) {
      result.trailingSeam = true
      result.seams.set(rows.length, [start, end])
    } else if (end > 0) {
      result.seamsBefore.add(end)
      result.seams.set(end, [start, end])
    }
  }
  result.hidden = RowRanges.of(folded)
  return result
}

export function hiddenLineCount(collapsed: readonly (readonly [number, number])[]): number {
  return collapsed.reduce((sum, [start, end]) => sum + (end - start), 0)
}

export function changeCounts(rows: readonly SideBySideRow[]): { added: number; removed: number } {
  const packed = packedRowsOf(rows)
  if (packed) return { added: packed.summary.added, removed: packed.summary.removed }
  let added = 0
  let removed = 0
  for (const r of rows) {
    if (r.kind === 'added' || r.kind === 'changed') added++
    if (r.kind === 'removed' || r.kind === 'changed') removed++
  }
  return { added, removed }
}

/** Whether a row can be picked for staging at all. */
export function selectable(row: SideBySideRow | undefined, readOnly: boolean): boolean {
  return !readOnly && row !== undefined && row.kind !== 'unchanged'
}

/**
 * Whether a click on a row changes the selection. A plain click that ends a text selection
 * is the end of copying, not a pick; a Shift-click always picks (the pane stops the browser
 * from turning it into a text selection).
 */
export function clickSelects(row: SideBySideRow | undefined, readOnly: boolean, shift: boolean, textSelected: boolean): boolean {
  if (!selectable(row, readOnly)) return false
  return shift || !textSelected
}

/**
 * The selection while Shift+arrows extend it: what was selected before the range began,
 * then every selectable row from the anchor to the cursor, in that order.
 */
export function rangeSelection(
  rows: readonly SideBySideRow[],
  before: readonly number[],
  anchor: number,
  cursor: number,
): number[] {
  const next = [...before]
  const seen = new Set(before)
  const step = anchor <= cursor ? 1 : -1
  for (let i = anchor; step > 0 ? i <= cursor : i >= cursor; i += step) {
    if (rows[i] && rows[i].kind !== 'unchanged' && !seen.has(i)) {
      seen.add(i)
      next.push(i)
    }
  }
  return next
}

/** The next row from `from` in direction `step` that is not hidden, or `from` when there is none. */
export function nextShownRow(rowCount: number, hidden: RowRanges, from: number, step: 1 | -1): number {
  const next = step > 0 ? hidden.skip(from + 1) : hidden.skipBack(from - 1)
  return next >= 0 && next < rowCount ? next : from
}

/** The length of the longest line on either side. */
export function longestLine(rows: readonly SideBySideRow[]): number {
  const packed = packedRowsOf(rows)
  if (packed) return packed.summary.longest
  let longest = 0
  for (const r of rows) longest = Math.max(longest, r.left?.length ?? 0, r.right?.length ?? 0)
  return longest
}

/** The digits of the highest line number on either side: the width of the number cells. */
export function lineNumberDigits(rows: readonly SideBySideRow[]): number {
  let highest = 0
  // a row adds at most one line to each side, so rows before i number at most i lines
  for (let i = rows.length - 1; i >= 0; i--) {
    highest = Math.max(highest, rows[i].leftNumber ?? 0, rows[i].rightNumber ?? 0)
    if (highest > 0 && String(i).length <= String(highest).length) break
  }
  return String(Math.max(highest, 1)).length
}

/** The width of a number cell for numbers of `digits` digits (CSS), at least the usual one. */
export function numberCellWidth(digits: number): string {
  return `max(2.75rem, calc(${digits}ch + 0.75rem))`
}

/**
 * What a side's colouring starts from: the joined text when the rows were read from a packed
 * answer, else the lines themselves (joined later, in a task of their own for a long file).
 */
export function columnSource(rows: readonly SideBySideRow[], side: Side): ReturnType<typeof columnText> | (string | null | undefined)[] {
  return packedRowsOf(rows) ? columnText(rows, side) : rows.map((r) => (side === 'left' ? r.left : r.right))
}

/** One side's lines joined for colouring, and each row's line in that text (-1: none). */
export function columnText(rows: readonly SideBySideRow[], side: Side): { text: AnyText; positions: Int32Array; any: boolean } {
  const packed = packedRowsOf(rows)
  if (!packed) return joinLines(rows.map((r) => (side === 'left' ? r.left : r.right)))
  const column = packed.columns[side]
  return { text: textOf(packed).sub(column.from, column.to, column, column.content), positions: column.lines, any: column.any }
}

/** A click on a row: Shift adds every selectable row from the anchor; otherwise toggles the row. */
export function clickSelection(
  rows: readonly SideBySideRow[],
  selection: readonly number[],
  anchor: number | null,
  clicked: number,
  shift: boolean,
): number[] {
  const next = [...selection]
  if (shift && anchor !== null) {
    const [from, to] = anchor <= clicked ? [anchor, clicked] : [clicked, anchor]
    const step = anchor <= clicked ? 1 : -1
    for (let i = anchor; step > 0 ? i <= to : i >= from; i += step) {
      if (rows[i] && rows[i].kind !== 'unchanged' && !next.includes(i)) next.push(i)
    }
    return next
  }
  const at = next.indexOf(clicked)
  if (at >= 0) next.splice(at, 1)
  else next.push(clicked)
  return next
}

/** 0-based line positions of the selected rows in the old and the new file, in selection order. */
export function selectionPositions(rows: readonly SideBySideRow[], selection: readonly number[]): { oldLines: number[]; newLines: number[] } {
  const oldLines: number[] = []
  const newLines: number[] = []
  for (const i of selection) {
    const r = rows[i]
    if (!r) continue
    if (r.leftNumber !== null && r.leftNumber !== undefined) oldLines.push(r.leftNumber - 1)
    if (r.rightNumber !== null && r.rightNumber !== undefined) newLines.push(r.rightNumber - 1)
  }
  return { oldLines, newLines }
}

/**
 * Estimated heights of rows whose longest side wraps onto more than one visual line.
 */
export function wrappedRowEstimates(
  rows: readonly SideBySideRow[],
  paneWidth: number,
  columns: number,
  charWidth: number,
  rowHeight: number,
): Map<number, number> {
  const perLine = Math.max(8, Math.floor((paneWidth / columns - 56) / charWidth))
  const estimates = new Map<number, number>()
  const packed = packedRowsOf(rows)
  for (let i = 0; i < rows.length; i++) {
    const longest = packed
      ? Math.max(packed.left[2 * i] < 0 ? 0 : packed.left[2 * i + 1], packed.right[2 * i] < 0 ? 0 : packed.right[2 * i + 1])
      : Math.max(rows[i].left?.length ?? 0, rows[i].right?.length ?? 0)
    const visual = Math.ceil(longest / perLine)
    if (visual > 1) estimates.set(i, visual * rowHeight)
  }
  return estimates
}

let measureCanvas: HTMLCanvasElement | null = null
/** Width of one character of the editor font: ten zeros measured, divided by ten. */
export function characterWidth(font: { family: string; size: number; weight: number }): number {
  try {
    measureCanvas ??= document.createElement('canvas')
    const context = measureCanvas.getContext('2d')
    if (context) {
      context.font = `${font.weight} ${font.size}px "${font.family}", monospace`
      const width = context.measureText('0000000000').width / 10
      if (width > 0) return width
    }
  } catch {
    // fall through to the estimate
  }
  return font.size * 0.6
}

export const NO_NEWLINE = 'No newline at end of file'

/**
 * The notice under the last row of each shown column about a side that ends without a
 * newline. A side's notice shows when the other side has the newline (a change of nothing
 * but that leaves every row unchanged) or when its last line changed, where git marks it
 * too. A single column names the side it does not show. A column with nothing to say gets
 * '' while the other column has a notice, so both scroll to the same height.
 */
export function newlineNotices(
  rows: readonly SideBySideRow[],
  columns: readonly Side[],
  lacks: Readonly<Record<Side, boolean>>,
): Partial<Record<Side, string>> {
  const lastRowOf = (side: Side) => {
    for (let i = rows.length - 1; i >= 0; i--) {
      const text = side === 'left' ? rows[i].left : rows[i].right
      if (text !== null && text !== undefined) return rows[i]
    }
    return null
  }
  const noted = (side: Side): boolean => {
    if (!lacks[side]) return false
    const other: Side = side === 'left' ? 'right' : 'left'
    if (!lacks[other]) return true
    const last = lastRowOf(side)
    return last !== null && last.kind !== 'unchanged'
  }
  const out: Partial<Record<Side, string>> = {}
  if (columns.length === 2) {
    if (!noted('left') && !noted('right')) return out
    for (const side of columns) out[side] = noted(side) ? NO_NEWLINE : ''
    return out
  }
  const shown = columns[0]
  const hidden: Side = shown === 'left' ? 'right' : 'left'
  const lines: string[] = []
  if (noted(shown)) lines.push(NO_NEWLINE)
  if (noted(hidden)) lines.push(`${NO_NEWLINE} in the ${hidden === 'left' ? 'old' : 'new'} version`)
  if (lines.length > 0) out[shown] = lines.join(' · ')
  return out
}

function sameSegments(a: SideBySideRow['leftSegments'], b: SideBySideRow['leftSegments']): boolean {
  if (!a || !b) return !a === !b && (a?.length ?? 0) === (b?.length ?? 0)
  if (a.length !== b.length) return false
  for (let i = 0; i < a.length; i++) if (a[i].text !== b[i].text || a[i].isEmphasized !== b[i].isEmphasized) return false
  return true
}

/** Whether two answers hold the same rows, compared field by field (no text is built). */
export function sameRows(a: readonly SideBySideRow[], b: readonly SideBySideRow[]): boolean {
  if (a.length !== b.length) return false
  for (let i = 0; i < a.length; i++) {
    const x = a[i]
    const y = b[i]
    if (x.kind !== y.kind || x.left !== y.left || x.right !== y.right || x.leftNumber !== y.leftNumber ||
      x.rightNumber !== y.rightNumber || !sameSegments(x.leftSegments, y.leftSegments) ||
      !sameSegments(x.rightSegments, y.rightSegments)) return false
  }
  return true
}

// A long line is read a stretch at a time (see LONG_LINE): rows read from columns give its
// length, a stretch of it and its changed words without the whole line becoming a string.

/** The length of a row's line on a side (-1: the row has no line there). */
export function lineLength(rows: readonly SideBySideRow[], i: number, side: Side): number {
  const packed = packedRowsOf(rows)
  if (packed) {
    const at = side === 'left' ? packed.left : packed.right
    return at[2 * i] < 0 ? -1 : at[2 * i + 1]
  }
  const text = side === 'left' ? rows[i].left : rows[i].right
  return text === null || text === undefined ? -1 : text.length
}

/** Characters [from, to) of a row's line on a side. */
export function lineStretch(rows: readonly SideBySideRow[], i: number, side: Side, from: number, to: number): string {
  const packed = packedRowsOf(rows)
  if (!packed) return ((side === 'left' ? rows[i].left : rows[i].right) ?? '').slice(from, to)
  const at = side === 'left' ? packed.left : packed.right
  if (at[2 * i] < 0) return ''
  const end = Math.min(to, at[2 * i + 1])
  return from >= end ? '' : textOf(packed).slice(at[2 * i] + from, at[2 * i] + end)
}

/** The changed words of a row's line on a side, as [from, to) pairs in the line. */
export function changedRanges(rows: readonly SideBySideRow[], i: number, side: Side): number[] {
  const packed = packedRowsOf(rows)
  const out: number[] = []
  if (packed) {
    const first = packed.segmentIndex[4 * i + (side === 'left' ? 0 : 2)]
    const count = packed.segmentIndex[4 * i + (side === 'left' ? 1 : 3)]
    for (let k = 0; first >= 0 && k < count; k++) out.push(packed.ranges[2 * (first + k)], packed.ranges[2 * (first + k) + 1])
    return out
  }
  let at = 0
  for (const s of (side === 'left' ? rows[i].leftSegments : rows[i].rightSegments) ?? []) {
    if (s.isEmphasized && s.text.length > 0) out.push(at, at + s.text.length)
    at += s.text.length
  }
  return out
}
