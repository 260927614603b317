// Large answers (a file's diff rows, a merge view's aligned lines) cross from the answer
// worker as columns: typed arrays moved without a copy, one of them the code units of a text
// holding every line. The page then reads rows through light objects that make strings of
// their text only when asked, so a hundred thousand rows cost the page neither a JSON parse
// nor a copy of as many objects, and receiving the answer copies no text. A list of file
// statuses (a commit of a hundred thousand files) crosses the same way.
import { joinCodes, PackedText, type SpareUnits } from './packedText'
import { isPackedRecords, unpackRecord } from './packedRecords'
import { isLayoutColumns, packLayoutColumns } from './mergeColumns'
import { isStatusColumns, packStatusColumns } from './statusColumns'
import { changeKinds, conflictKinds, NONE, summarize, type StatusSummary } from './statusKinds'

const rowKinds = ['unchanged', 'changed', 'added', 'removed'] as const
type RowKind = (typeof rowKinds)[number]

interface Segment {
  text: string
  isEmphasized: boolean
}

interface PlainRow {
  left: string | null
  right: string | null
  leftNumber: number | null
  rightNumber: number | null
  kind: RowKind
  leftSegments?: Segment[] | null
  rightSegments?: Segment[] | null
}

interface PlainLine {
  text: string
  lineNumber: number | null
  chunkIndex: number
  isFiller: boolean
}

export interface PackedRows {
  __packed: 'rows'
  count: number
  // the old lines joined by newlines, a newline, then the new lines joined by newlines: each
  // column's text for colouring is one slice of it (code units; a PackedText once received)
  text: Uint16Array | PackedText
  kinds: Uint8Array
  numbers: Int32Array // left, right per row; -1: none
  left: Int32Array // start, length per row
  right: Int32Array
  // changed-word ranges: per row and side the index of its first range and how many
  // (-1: the row carries no segments on that side); ranges are start, end pairs
  segmentIndex: Int32Array // leftFirst, leftCount, rightFirst, rightCount per row
  ranges: Int32Array
  /**
   * Per side: where its joined lines stand in `text`, each row's line in it (-1: none), and a
   * copy of its units for the colouring worker (moved there once; a copy made on the page
   * would cost the page as much as the copy itself).
   */
  columns: Record<'left' | 'right', { from: number; to: number; lines: Int32Array; any: boolean; content?: number } & SpareUnits>
  /** What the pane would otherwise count over every row. */
  summary: { added: number; removed: number; longest: number }
}

export interface PackedLines {
  __packed: 'lines'
  count: number
  // the lines that are not fillers joined by newlines (the pane's text for colouring), then
  // the texts of any fillers that carry one (code units; a PackedText once received)
  text: Uint16Array | PackedText
  at: Int32Array
  size: Int32Array
  lineNumbers: Int32Array
  chunks: Int32Array
  fillers: Uint8Array
  /** Each line's line in the joined text (-1: a filler), where that text ends, and a copy of its units. */
  column: { to: number; lines: Int32Array; any: boolean } & SpareUnits
  longest: number
}

interface PlainStatus {
  path: string
  originalPath: string | null
  indexChange: string
  worktreeChange: string
  conflict: string | null
}

export interface PackedStatuses {
  __packed: 'statuses'
  count: number
  // every path, then every original path (code units; a PackedText once received)
  text: Uint16Array | PackedText
  at: Int32Array // path start, path length, original start (-1: none), original length per status
  kinds: Uint8Array // index change, worktree change, conflict (255: none) per status
  summary: StatusSummary
  /** The number the backend holds the list's staged paths under, when it does. */
  held?: number
}

function emphasizedRanges(segments: Segment[] | null | undefined, into: number[]): [number, number] {
  if (!segments) return [-1, -1]
  const first = into.length / 2
  let at = 0
  for (const s of segments) {
    if (s.isEmphasized && s.text.length > 0) into.push(at, at + s.text.length)
    at += s.text.length
  }
  return [first, into.length / 2 - first]
}

export function packRows(rows: readonly PlainRow[]): { packed: PackedRows; transfer: ArrayBuffer[] } {
  const count = rows.length
  const kinds = new Uint8Array(count)
  const numbers = new Int32Array(count * 2)
  const segmentIndex = new Int32Array(count * 4)
  const ranges: number[] = []
  const left = new Int32Array(count * 2)
  const right = new Int32Array(count * 2)
  const leftLines = new Int32Array(count)
  const rightLines = new Int32Array(count)
  const parts: string[] = []
  let length = 0
  let added = 0
  let removed = 0
  let longest = 0
  const column = (side: 'left' | 'right', at: Int32Array, lines: Int32Array) => {
    const from = length
    let n = 0
    for (let i = 0; i < count; i++) {
      const text = rows[i][side]
      if (text === null || text === undefined) {
        at[2 * i] = -1
        lines[i] = -1
        continue
      }
      if (n > 0) {
        parts.push('\n')
        length++
      }
      at[2 * i] = length
      at[2 * i + 1] = text.length
      lines[i] = n++
      parts.push(text)
      length += text.length
      if (text.length > longest) longest = text.length
    }
    return { from, to: length, lines, any: n > 0, spare: null as Uint16Array | null }
  }
  const leftColumn = column('left', left, leftLines)
  parts.push('\n')
  length++
  const rightColumn = column('right', right, rightLines)
  for (let i = 0; i < count; i++) {
    const r = rows[i]
    kinds[i] = Math.max(0, rowKinds.indexOf(r.kind))
    if (r.kind === 'added' || r.kind === 'changed') added++
    if (r.kind === 'removed' || r.kind === 'changed') removed++
    numbers[2 * i] = r.leftNumber ?? -1
    numbers[2 * i + 1] = r.rightNumber ?? -1
    const [lf, lc] = emphasizedRanges(r.leftSegments, ranges)
    const [rf, rc] = emphasizedRanges(r.rightSegments, ranges)
    segmentIndex.set([lf, lc, rf, rc], 4 * i)
  }
  const rangeArray = Int32Array.from(ranges)
  const text = joinCodes(parts, length)
  const spares = [text.slice(leftColumn.from, leftColumn.to), text.slice(rightColumn.from, rightColumn.to)]
  ;[leftColumn.spare, rightColumn.spare] = spares
  const packed: PackedRows = {
    __packed: 'rows', count, text, kinds, numbers, left, right, segmentIndex, ranges: rangeArray,
    columns: { left: leftColumn, right: rightColumn }, summary: { added, removed, longest },
  }
  return {
    packed,
    transfer: [text.buffer, ...spares.map((s) => s.buffer), kinds.buffer, numbers.buffer, left.buffer, right.buffer, segmentIndex.buffer, rangeArray.buffer, leftLines.buffer, rightLines.buffer],
  }
}

export function packLines(lines: readonly PlainLine[]): { packed: PackedLines; transfer: ArrayBuffer[] } {
  const count = lines.length
  const at = new Int32Array(count)
  const size = new Int32Array(count)
  const lineNumbers = new Int32Array(count)
  const chunks = new Int32Array(count)
  const fillers = new Uint8Array(count)
  const columnLines = new Int32Array(count)
  const parts: string[] = []
  let length = 0
  let longest = 0
  let n = 0
  const place = (i: number, text: string) => {
    at[i] = length
    size[i] = text.length
    parts.push(text)
    length += text.length
    if (text.length > longest) longest = text.length
  }
  for (let i = 0; i < count; i++) {
    const l = lines[i]
    lineNumbers[i] = l.lineNumber ?? -1
    chunks[i] = l.chunkIndex
    fillers[i] = l.isFiller ? 1 : 0
    at[i] = -1
    columnLines[i] = -1
    if (l.isFiller) continue
    if (n > 0) {
      parts.push('\n')
      length++
    }
    columnLines[i] = n++
    place(i, l.text)
  }
  const to = length
  for (let i = 0; i < count; i++) if (lines[i].isFiller && lines[i].text) place(i, lines[i].text)
  const text = joinCodes(parts, length)
  const spare = text.slice(0, to)
  const packed: PackedLines = {
    __packed: 'lines', count, text, at, size, lineNumbers, chunks, fillers,
    column: { to, lines: columnLines, any: n > 0, spare }, longest,
  }
  return { packed, transfer: [text.buffer, spare.buffer, at.buffer, size.buffer, lineNumbers.buffer, chunks.buffer, fillers.buffer, columnLines.buffer] }
}

export function packStatuses(statuses: readonly PlainStatus[]): { packed: PackedStatuses; transfer: ArrayBuffer[] } {
  const count = statuses.length
  const at = new Int32Array(count * 4)
  const kinds = new Uint8Array(count * 3)
  const parts: string[] = []
  let length = 0
  const place = (text: string, into: number) => {
    at[into] = length
    at[into + 1] = text.length
    parts.push(text)
    length += text.length
  }
  for (let i = 0; i < count; i++) {
    const s = statuses[i]
    place(s.path, 4 * i)
    kinds[3 * i] = changeKinds.indexOf(s.indexChange as (typeof changeKinds)[number])
    kinds[3 * i + 1] = changeKinds.indexOf(s.worktreeChange as (typeof changeKinds)[number])
    kinds[3 * i + 2] = s.conflict === null ? NONE : conflictKinds.indexOf(s.conflict as (typeof conflictKinds)[number])
  }
  for (let i = 0; i < count; i++) {
    const original = statuses[i].originalPath
    if (original === null) at[4 * i + 2] = -1
    else place(original, 4 * i + 2)
  }
  const text = joinCodes(parts, length)
  const summary = summarize(kinds, count)
  return {
    packed: { __packed: 'statuses', count, text, at, kinds, summary },
    transfer: [text.buffer, at.buffer, kinds.buffer, summary.conflicts.buffer],
  }
}

function segmentsOf(text: string | null, ranges: Int32Array, first: number, count: number): Segment[] | null {
  if (first < 0 || text === null) return null
  const out: Segment[] = []
  let at = 0
  for (let k = 0; k < count; k++) {
    const start = ranges[2 * (first + k)]
    const end = ranges[2 * (first + k) + 1]
    if (start > at) out.push({ text: text.slice(at, start), isEmphasized: false })
    out.push({ text: text.slice(start, end), isEmphasized: true })
    at = end
  }
  if (at < text.length || out.length === 0) out.push({ text: text.slice(at), isEmphasized: false })
  return out
}

/** The text of a received answer's columns. */
export function textOf(p: PackedRows | PackedLines): PackedText {
  if (!(p.text instanceof PackedText)) p.text = new PackedText(p.text)
  return p.text
}

/** The text of a received list of statuses. */
function pathsOf(p: PackedStatuses): PackedText {
  if (!(p.text instanceof PackedText)) p.text = new PackedText(p.text)
  return p.text
}

/** One file status of a packed list, read on demand. */
class PackedStatus implements PlainStatus {
  // a row in view reads its path several times (its key, name, folder, labels): made once
  private made: string | undefined
  // `i` moves only in the one reader `eachStatus` walks a list with, which reads paths its own way
  constructor(protected readonly p: PackedStatuses, public i: number) {}
  get path(): string {
    if (this.made !== undefined) return this.made
    const at = this.p.at[4 * this.i]
    return (this.made = pathsOf(this.p).slice(at, at + this.p.at[4 * this.i + 1]))
  }
  get originalPath(): string | null {
    const at = this.p.at[4 * this.i + 2]
    return at < 0 ? null : pathsOf(this.p).slice(at, at + this.p.at[4 * this.i + 3])
  }
  get indexChange(): string {
    return changeKinds[this.p.kinds[3 * this.i]]
  }
  get worktreeChange(): string {
    return changeKinds[this.p.kinds[3 * this.i + 1]]
  }
  get conflict(): string | null {
    const k = this.p.kinds[3 * this.i + 2]
    return k === NONE ? null : conflictKinds[k]
  }
  toJSON(): PlainStatus {
    return { path: this.path, originalPath: this.originalPath, indexChange: this.indexChange, worktreeChange: this.worktreeChange, conflict: this.conflict }
  }
}

/**
 * The reader `eachStatus` moves along a packed list. Whole-list work reads every path: they
 * are cut from the list's text made a string once, which costs far less than a string made
 * of each path's units.
 */
class StatusReader extends PackedStatus {
  private whole: string | null = null
  override get path(): string {
    const at = this.p.at[4 * this.i]
    this.whole ??= pathsOf(this.p).toString()
    return this.whole.slice(at, at + this.p.at[4 * this.i + 1])
  }
}

/** One row of a packed diff, read on demand. */
class PackedRow implements PlainRow {
  constructor(private readonly p: PackedRows, private readonly i: number) {}
  get kind(): RowKind {
    return rowKinds[this.p.kinds[this.i]]
  }
  get leftNumber(): number | null {
    const n = this.p.numbers[2 * this.i]
    return n < 0 ? null : n
  }
  get rightNumber(): number | null {
    const n = this.p.numbers[2 * this.i + 1]
    return n < 0 ? null : n
  }
  get left(): string | null {
    const at = this.p.left[2 * this.i]
    return at < 0 ? null : textOf(this.p).slice(at, at + this.p.left[2 * this.i + 1])
  }
  get right(): string | null {
    const at = this.p.right[2 * this.i]
    return at < 0 ? null : textOf(this.p).slice(at, at + this.p.right[2 * this.i + 1])
  }
  get leftSegments(): Segment[] | null {
    return segmentsOf(this.left, this.p.ranges, this.p.segmentIndex[4 * this.i], this.p.segmentIndex[4 * this.i + 1])
  }
  get rightSegments(): Segment[] | null {
    return segmentsOf(this.right, this.p.ranges, this.p.segmentIndex[4 * this.i + 2], this.p.segmentIndex[4 * this.i + 3])
  }
  toJSON(): PlainRow {
    return {
      left: this.left, right: this.right, leftNumber: this.leftNumber, rightNumber: this.rightNumber, kind: this.kind,
      leftSegments: this.leftSegments, rightSegments: this.rightSegments,
    }
  }
}

/** One aligned line of a packed merge pane, read on demand. */
class PackedLine implements PlainLine {
  constructor(private readonly p: PackedLines, private readonly i: number) {}
  get text(): string {
    const at = this.p.at[this.i]
    return at < 0 ? '' : textOf(this.p).slice(at, at + this.p.size[this.i])
  }
  get lineNumber(): number | null {
    const n = this.p.lineNumbers[this.i]
    return n < 0 ? null : n
  }
  get chunkIndex(): number {
    return this.p.chunks[this.i]
  }
  get isFiller(): boolean {
    return this.p.fillers[this.i] === 1
  }
  toJSON(): PlainLine {
    return { text: this.text, lineNumber: this.lineNumber, chunkIndex: this.chunkIndex, isFiller: this.isFiller }
  }
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

const PANES = ['ours', 'result', 'theirs'] as const

/**
 * Packs the large lists of an answer in place: `rows` of a diff, the `statuses` of a repository
 * snapshot (a JSON list, or the columns the backend writes when asked) and the three panes of
 * a merge view's `layout` (lists of rows, or columns). Answers the buffers to move with it.
 */
export function packAnswer(value: unknown): ArrayBuffer[] {
  const transfer: ArrayBuffer[] = []
  if (!isObject(value)) return transfer
  if (Array.isArray(value.rows) && value.rows.every((r) => isObject(r) && typeof r.kind === 'string')) {
    const { packed, transfer: moved } = packRows(value.rows as PlainRow[])
    value.rows = packed
    transfer.push(...moved)
  }
  const statuses = isStatusColumns(value.statuses) ? packStatusColumns(value.statuses) : packStatusList(value.statuses)
  if (statuses) {
    value.statuses = statuses.packed
    transfer.push(...statuses.transfer)
  }
  const layout = value.layout
  if (isLayoutColumns(layout)) {
    transfer.push(...packLayoutColumns(value))
  } else if (isObject(layout)) {
    for (const pane of PANES) {
      if (!Array.isArray(layout[pane])) continue
      const { packed, transfer: moved } = packLines(layout[pane] as PlainLine[])
      layout[pane] = packed
      transfer.push(...moved)
    }
  }
  return transfer
}

/** A list of file statuses packed whole, or null when the answer is not one. */
export function packStatusList(value: unknown): { packed: PackedStatuses; transfer: ArrayBuffer[] } | null {
  const isStatus = (s: unknown) => isObject(s) && typeof s.path === 'string' && typeof s.indexChange === 'string' && typeof s.worktreeChange === 'string'
  if (!Array.isArray(value) || value.length === 0 || !value.every(isStatus)) return null
  return packStatuses(value as PlainStatus[])
}

function isPacked(value: unknown, kind: 'rows' | 'lines' | 'statuses'): boolean {
  return isObject(value) && value.__packed === kind
}

// The packed form behind a list of rows read from one, for the pane's whole-list work.
const packedLists = new WeakMap<object, PackedRows>()

/** The packed columns a list of rows was read from, if it was. */
export function packedRowsOf(rows: readonly unknown[]): PackedRows | undefined {
  return packedLists.get(rows)
}

const packedStatusLists = new WeakMap<object, PackedStatuses>()

/**
 * Calls `visit` with each status of `list` in order until it answers true. A packed list is
 * read through one reader moved from status to status, so checking a hundred thousand of them
 * makes no objects; `visit` must not keep the status it is handed.
 */
export function eachStatus<T extends object>(list: readonly T[], visit: (status: T, index: number) => boolean | void): void {
  const p = packedStatusLists.get(list)
  if (!p) {
    for (let i = 0; i < list.length; i++) if (visit(list[i], i) === true) return
    return
  }
  const reader = new StatusReader(p, 0)
  for (let i = 0; i < p.count; i++) {
    reader.i = i
    if (visit(reader as unknown as T, i) === true) return
  }
}

/** What the Changes list asks of every status of `list`, when it was read from a packed answer. */
export function statusSummaryOf(list: readonly unknown[]): StatusSummary | undefined {
  return packedStatusLists.get(list)?.summary
}

/** The number the backend holds the staged paths of `list` under, when it does. */
export function heldNumberOf(list: readonly unknown[]): number | undefined {
  return packedStatusLists.get(list)?.held
}

const packedPanes = new WeakMap<object, PackedLines>()

/** The packed columns a merge pane's lines were read from, if they were. */
export function packedLinesOf(lines: readonly unknown[]): PackedLines | undefined {
  return packedPanes.get(lines)
}

/** The array index a property key names, or -1. */
function indexOf(key: string | symbol): number {
  if (typeof key !== 'string' || key.length === 0) return -1
  const first = key.charCodeAt(0)
  if (first < 48 || first > 57) return -1
  const i = Number(key)
  return Number.isInteger(i) && String(i) === key ? i : -1
}

/**
 * A list of `count` items, each made when first read: the page reads the few rows it shows,
 * and a hundred thousand objects made at once (and moved by the collector as they survive)
 * would hold the page for as long as the rest of receiving the answer. It behaves as an
 * array to every reader: indexing, length, iteration and the array methods.
 */
export function lazyList<T extends object>(count: number, make: (i: number) => T): T[] {
  // the items made so far; its length stays as the items made leave it (a length of a
  // hundred thousand set up front costs the page as much as the rest of the receipt)
  const made: T[] = []
  return new Proxy(made, {
    get(target, key, receiver) {
      const i = indexOf(key)
      if (i >= 0 && i < count) return (target[i] ??= make(i))
      if (key === 'length') return count
      return Reflect.get(target, key, receiver)
    },
    has(target, key) {
      const i = indexOf(key)
      return (i >= 0 && i < count) || Reflect.has(target, key)
    },
    getOwnPropertyDescriptor(target, key) {
      const i = indexOf(key)
      if (i >= 0 && i < count) return { value: (target[i] ??= make(i)), writable: true, enumerable: true, configurable: true }
      return Reflect.getOwnPropertyDescriptor(target, key)
    },
    ownKeys(target) {
      const keys: (string | symbol)[] = Array.from({ length: count }, (_, i) => String(i))
      return [...keys, ...Reflect.ownKeys(target).filter((k) => indexOf(k) < 0)]
    },
  })
}

function statusesOf(p: PackedStatuses): PlainStatus[] {
  pathsOf(p)
  const list = lazyList(p.count, (i) => new PackedStatus(p, i))
  packedStatusLists.set(list, p)
  return list
}

/**
 * Turns the packed lists of an answer back into lists of rows and lines, in place; answers the
 * answer, or the list of statuses it stands for.
 */
export function unpackAnswer<T>(answer: T): T {
  const value: unknown = answer
  if (isPacked(value, 'statuses')) return statusesOf(value as PackedStatuses) as T
  if (isPackedRecords(value)) return lazyList(value.count, (i) => unpackRecord(value, i)) as T
  if (!isObject(value)) return answer
  if (isPacked(value.statuses, 'statuses')) value.statuses = statusesOf(value.statuses as unknown as PackedStatuses)
  if (isPacked(value.rows, 'rows')) {
    const p = value.rows as unknown as PackedRows
    textOf(p)
    const rows = lazyList(p.count, (i) => new PackedRow(p, i))
    packedLists.set(rows, p)
    value.rows = rows
  }
  const layout = value.layout
  if (isObject(layout)) {
    for (const pane of PANES) {
      if (!isPacked(layout[pane], 'lines')) continue
      const p = layout[pane] as unknown as PackedLines
      textOf(p)
      const lines = lazyList(p.count, (i) => new PackedLine(p, i))
      packedPanes.set(lines, p)
      layout[pane] = lines
    }
  }
  return answer
}
