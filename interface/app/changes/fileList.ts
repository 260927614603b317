// The file list's model, apart from any component: the sections a view shows, the flat rows the
// virtual list draws (section headers, group titles, files), badges, checkbox states, what a
// click selects and what a context menu offers. Whole-list work reads each status through
// `eachStatus` and makes a file's row only when it is read, so a refresh of a hundred thousand
// changed files (their statuses packed by the answer worker) makes no object per file; what
// the first rows need of every status (the conflicts, the buttons' counts) the worker answered.
import { eachStatus, lazyList, statusSummaryOf } from '../../framework/packedAnswer'
import type { StatusSummary } from '../../framework/statusKinds'
import { isConflicted, isStaged, isUnstaged } from '../messages'
import type { FileStatus, WorktreeChanges } from '../records'

export interface Section {
  root: string
  title: string
  statuses: FileStatus[]
  isCommitTarget: boolean
  unreadable: string | null
  canRemove: boolean
}

/** A section's statuses without the paths a running commit is taking. */
function without(statuses: FileStatus[], committing: ReadonlySet<string>): FileStatus[] {
  if (committing.size === 0) return statuses
  const kept: number[] = []
  eachStatus(statuses, (s, i) => {
    if (!committing.has(s.path)) kept.push(i)
  })
  return kept.length === statuses.length ? statuses : kept.map((i) => statuses[i])
}

export interface WorkingTreeInput {
  /** The repository's own root. */
  repository: string
  commitTarget: string
  branch: string | null
  statuses: FileStatus[]
  /** One entry per worktree when the window reads them; empty otherwise. */
  worktrees: WorktreeChanges[]
  removing: ReadonlySet<string>
  committing: ReadonlySet<string>
}

export function workingTreeSections(input: WorkingTreeInput): Section[] {
  if (input.worktrees.length > 0) {
    return input.worktrees
      .filter((w) => !input.removing.has(w.path))
      .map((w) => ({
        root: w.path,
        title: w.branch ?? lastSegment(w.path),
        statuses: without(w.statuses, input.committing),
        isCommitTarget: w.path === input.commitTarget,
        unreadable: w.unreadable,
        canRemove: w.path !== input.repository,
      }))
  }
  return [{
    root: input.commitTarget,
    title: input.branch ?? 'Changes',
    statuses: without(input.statuses, input.committing),
    isCommitTarget: true,
    unreadable: null,
    canRemove: false,
  }]
}

export function branchSection(commitTarget: string, files: FileStatus[]): Section {
  return { root: commitTarget, title: 'Changes', statuses: files, isCommitTarget: true, unreadable: null, canRemove: false }
}

export function lastSegment(path: string): string {
  const trimmed = path.replace(/\/+$/u, '')
  return trimmed.slice(trimmed.lastIndexOf('/') + 1)
}

export function folderOf(path: string): string {
  const cut = path.lastIndexOf('/')
  return cut < 0 ? '' : path.slice(0, cut)
}

export type Group = 'conflicts' | 'files'

export type ListRow =
  | { kind: 'header'; section: Section }
  | { kind: 'unreadable'; section: Section; text: string }
  | { kind: 'group'; section: Section; title: string; group: Group }
  | { kind: 'file'; section: Section; status: FileStatus; group: Group; checkbox: boolean }

/** A row's key for the page, made only for the rows in view. */
export function rowKey(row: ListRow): string {
  switch (row.kind) {
    case 'header': return `h\0${row.section.root}`
    case 'unreadable': return `u\0${row.section.root}`
    case 'group': return `g\0${row.group}\0${row.section.root}`
    case 'file': return `f\0${row.section.root}\0${row.status.path}`
  }
}

export const ROW_HEIGHTS: Record<ListRow['kind'], number> = { header: 32, unreadable: 24, group: 26, file: 40 }

/** A stretch of the list's rows: one header or group title, or a run of a section's files. */
type Stretch =
  | { start: number; row: ListRow }
  | { start: number; count: number; section: Section; group: Group; checkbox: boolean; order: Int32Array | null }

// The stretches a list of rows was made of, for the row heights without making every row.
const stretchesOf = new WeakMap<object, Stretch[]>()

/**
 * The rows of the list: with several sections each starts with its header; in each section the
 * conflicts come first, then the other files (titled with the section's title when it is the only
 * section). Files keep the order of the statuses. A file's row is made when it is first read.
 */
export function listRows(sections: readonly Section[], readOnly: boolean): ListRow[] {
  const stretches: Stretch[] = []
  let length = 0
  const add = (row: ListRow) => stretches.push({ start: length++, row })
  const several = sections.length > 1
  for (const section of sections) {
    if (several) add({ kind: 'header', section })
    if (section.unreadable) add({ kind: 'unreadable', section, text: section.unreadable })
    const conflicts = conflictsOf(section.statuses)
    const total = section.statuses.length
    if (conflicts.length > 0) {
      add({ kind: 'group', section, title: 'Conflicts', group: 'conflicts' })
      stretches.push({ start: length, count: conflicts.length, section, group: 'conflicts', checkbox: false, order: conflicts })
      length += conflicts.length
    }
    if (total > conflicts.length) {
      let order: Int32Array | null = null
      if (conflicts.length > 0) {
        order = new Int32Array(total - conflicts.length)
        for (let i = 0, c = 0, n = 0; i < total; i++) {
          if (c < conflicts.length && conflicts[c] === i) c++
          else order[n++] = i
        }
      }
      add({ kind: 'group', section, title: several ? '' : section.title, group: 'files' })
      stretches.push({ start: length, count: total - conflicts.length, section, group: 'files', checkbox: !readOnly, order })
      length += total - conflicts.length
    }
  }
  const rows = lazyList<ListRow>(length, (i) => {
    let lo = 0
    let hi = stretches.length - 1
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1
      if (stretches[mid].start <= i) lo = mid
      else hi = mid - 1
    }
    const stretch = stretches[lo]
    if ('row' in stretch) return stretch.row
    const k = i - stretch.start
    const status = stretch.section.statuses[stretch.order ? stretch.order[k] : k]
    return { kind: 'file', section: stretch.section, status, group: stretch.group, checkbox: stretch.checkbox }
  })
  stretchesOf.set(rows, stretches)
  return rows
}

/** The indices of the conflicted statuses, in order. */
function conflictsOf(statuses: readonly FileStatus[]): Int32Array {
  const summary = statusSummaryOf(statuses)
  if (summary) return summary.conflicts
  const found: number[] = []
  eachStatus(statuses, (status, i) => {
    if (isConflicted(status)) found.push(i)
  })
  return Int32Array.from(found)
}

export function changeCountText(n: number): string {
  if (n === 0) return 'No changes'
  return n === 1 ? '1 change' : `${n} changes`
}

export type BadgeTone = 'conflict' | 'added' | 'removed' | 'primary'
export interface Badge { letter: string; tone: BadgeTone }

export function badgeOf(s: FileStatus): Badge {
  if (isConflicted(s)) return { letter: '!', tone: 'conflict' }
  if (s.indexChange === 'added' || s.worktreeChange === 'untracked') return { letter: 'A', tone: 'added' }
  if (s.indexChange === 'deleted' || s.worktreeChange === 'deleted') return { letter: 'D', tone: 'removed' }
  if (s.indexChange === 'renamed') return { letter: 'R', tone: 'primary' }
  return { letter: 'M', tone: 'primary' }
}

export type CheckState = boolean | 'indeterminate'

export function checkState(s: FileStatus): CheckState {
  const staged = isStaged(s)
  if (staged && isUnstaged(s)) return 'indeterminate'
  return staged
}

/**
 * What a click on a file's checkbox stages or unstages: the section's selection when the file
 * is in it, else the file alone; it stages unless the box is fully ticked.
 */
export function checkboxAction(
  s: FileStatus, section: string, selected: readonly string[], selectedIn: string | null,
): { paths: string[]; stage: boolean } {
  const paths = selectedIn === section && selected.includes(s.path) ? [...selected] : [s.path]
  return { paths, stage: checkState(s) !== true }
}

export interface Pick { paths: string[]; focused: string; section: string }
export interface ClickState { selected: readonly string[]; selectedIn: string | null; focused: string | null; focusedIn: string | null }

/** What a click on a file row selects. `rows` is the list's rows, for Shift ranges. */
export function clickPick(
  rows: readonly ListRow[], clicked: { path: string; section: string }, state: ClickState,
  modifiers: { toggle: boolean; range: boolean },
): Pick {
  const { path, section } = clicked
  if (modifiers.toggle && state.selectedIn === section) {
    const paths = state.selected.includes(path) ? state.selected.filter((p) => p !== path) : [...state.selected, path]
    return { paths, focused: path, section }
  }
  if (modifiers.range && state.focused !== null && state.selectedIn === section && state.focusedIn === section) {
    const fileRows = rows.filter((r): r is Extract<ListRow, { kind: 'file' }> => r.kind === 'file' && r.section.root === section)
    const from = fileRows.find((r) => r.status.path === state.focused)
    const to = fileRows.find((r) => r.status.path === path)
    if (from && to && from.group === to.group) {
      const group = fileRows.filter((r) => r.group === from.group)
      const a = group.indexOf(from)
      const b = group.indexOf(to)
      const [lo, hi] = a <= b ? [a, b] : [b, a]
      return { paths: group.slice(lo, hi + 1).map((r) => r.status.path), focused: path, section }
    }
  }
  return { paths: [path], focused: path, section }
}

/** "*.ts" for "main.ts"; null for "Makefile" or ".gitignore" (a dot only at the start). */
export function extensionPattern(name: string): string | null {
  const dot = name.lastIndexOf('.')
  if (dot <= 0) return null
  return `*${name.slice(dot)}`
}

/** The selection's paths that are still listed in its section. */
export function keepListed(selected: readonly string[], listed: readonly FileStatus[]): string[] {
  if (selected.length === 0) return []
  const chosen = new Set(selected)
  const found = new Set<string>()
  eachStatus(listed, (s) => {
    const path = s.path
    if (chosen.has(path)) found.add(path)
    return found.size === chosen.size
  })
  return selected.filter((p) => found.has(p))
}

/** The top of every row and, last, the list's height. */
export function rowOffsets(rows: readonly ListRow[]): Float64Array {
  const at = new Float64Array(rows.length + 1)
  const file = ROW_HEIGHTS.file
  const stretches = stretchesOf.get(rows)
  if (stretches) {
    let i = 0
    for (const stretch of stretches) {
      if ('row' in stretch) {
        at[i + 1] = at[i] + ROW_HEIGHTS[stretch.row.kind]
        i++
        continue
      }
      for (const end = i + stretch.count; i < end; i++) at[i + 1] = at[i] + file
    }
    return at
  }
  for (let i = 0; i < rows.length; i++) {
    const kind = rows[i].kind
    at[i + 1] = at[i] + (kind === 'file' ? file : ROW_HEIGHTS[kind])
  }
  return at
}

/** Whether `path` is among the statuses. */
export function listsPath(statuses: readonly FileStatus[], path: string): boolean {
  return some(statuses, (s) => s.path === path)
}

/** Where the list's rows stand, answered without a number kept per row. */
export interface RowLayout {
  height: number
  /** The top of row `i`; for the number of rows, the list's height. */
  top(i: number): number
  /** The last row whose top is at or above `y`. */
  rowAt(y: number): number
}

/**
 * The rows' places. A list made by `listRows` is placed by its stretches (a run of files is
 * as many rows of one height), so placing a hundred thousand files costs no pass over them.
 */
export function rowLayout(rows: readonly ListRow[]): RowLayout {
  const stretches = stretchesOf.get(rows)
  if (!stretches) return offsetsLayout(rowOffsets(rows))
  const starts: number[] = []
  const tops: number[] = []
  const heights: number[] = []
  const counts: number[] = []
  let y = 0
  for (const stretch of stretches) {
    const one = 'row' in stretch
    const height = one ? ROW_HEIGHTS[stretch.row.kind] : ROW_HEIGHTS.file
    const count = one ? 1 : stretch.count
    starts.push(stretch.start)
    tops.push(y)
    heights.push(height)
    counts.push(count)
    y += height * count
  }
  const last = (values: number[], at: number) => {
    let lo = 0
    let hi = values.length - 1
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1
      if (values[mid] <= at) lo = mid
      else hi = mid - 1
    }
    return lo
  }
  return {
    height: y,
    top(i) {
      if (i >= rows.length) return y
      const k = last(starts, i)
      return tops[k] + (i - starts[k]) * heights[k]
    },
    rowAt(at) {
      if (starts.length === 0) return 0
      const k = last(tops, at)
      return starts[k] + Math.max(0, Math.min(counts[k] - 1, Math.floor((at - tops[k]) / heights[k])))
    },
  }
}

function offsetsLayout(at: Float64Array): RowLayout {
  return {
    height: at[at.length - 1],
    top: (i) => at[i],
    rowAt(y) {
      let lo = 0
      let hi = at.length - 2
      if (hi < 0) return 0
      while (lo < hi) {
        const mid = (lo + hi + 1) >> 1
        if (at[mid] <= y) lo = mid
        else hi = mid - 1
      }
      return lo
    },
  }
}

/** Whether any status passes `test`. */
function some(statuses: readonly FileStatus[], test: (s: FileStatus) => boolean): boolean {
  let found = false
  eachStatus(statuses, (s) => (found = test(s)))
  return found
}

/** The paths of the statuses that pass `test`. */
function pathsWhere(statuses: readonly FileStatus[], test: (s: FileStatus) => boolean): string[] {
  const paths: string[] = []
  eachStatus(statuses, (s) => {
    if (test(s)) paths.push(s.path)
  })
  return paths
}

/** What the buttons under the list ask of every status, counted in one pass. */
type Counts = Omit<StatusSummary, 'conflicts'>

// A list read from a packed answer comes with its counts: the three questions each looked
// through a list of tens of thousands of statuses after every refresh.
function counts(statuses: readonly FileStatus[]): Counts {
  const known = statusSummaryOf(statuses)
  if (known) return known
  const out: Counts = { staged: 0, notStaged: 0, stagedFiles: 0 }
  eachStatus(statuses, (s) => {
    if (!isStaged(s)) {
      out.notStaged++
      return
    }
    out.staged++
    if (!isConflicted(s)) out.stagedFiles++
  })
  return out
}

/** Whether Stage All has anything to do. */
export function anythingToStage(statuses: readonly FileStatus[]): boolean {
  return counts(statuses).notStaged > 0
}

/** Whether Unstage All has anything to do. */
export function anythingStaged(statuses: readonly FileStatus[]): boolean {
  return counts(statuses).staged > 0
}

/** The paths Stage All / Stage These acts on. */
export function pathsToStage(statuses: readonly FileStatus[], selected: readonly string[] | null): string[] {
  if (selected && selected.length > 0) return [...selected]
  return pathsWhere(statuses, (s) => !isStaged(s))
}

/** The staged paths, conflicted ones included. */
export function stagedPathsOf(statuses: readonly FileStatus[]): string[] {
  return pathsWhere(statuses, isStaged)
}

/** The paths Unstage All / Unstage These acts on; conflicted paths count as staged. */
export function pathsToUnstage(statuses: readonly FileStatus[], selected: readonly string[] | null): string[] {
  const staged = stagedPathsOf(statuses)
  if (!selected || selected.length === 0) return staged
  const chosen = new Set(selected)
  return staged.filter((p) => chosen.has(p))
}

/** Staged, not conflicted files: the count under the description. */
export function stagedCount(statuses: readonly FileStatus[]): number {
  return counts(statuses).stagedFiles
}

/**
 * The paths auto-staging takes: changed in the working tree, not conflicted, not kept out, and
 * either with nothing staged or, in `before` (the statuses it last saw), staged whole with
 * nothing left in the working tree. A file it staged whole and then edited again is a new change
 * too: left out, the pane went on showing the staged text. A file staged in part (before it was
 * seen, or by lines in `byLines`) is the user's to stage.
 */
export function pathsToAutoStage(statuses: readonly FileStatus[], keptOut: ReadonlySet<string>,
  before: readonly FileStatus[] | null = null, byLines: ReadonlySet<string> = new Set()): string[] {
  const again = new Set<string>()
  const paths = pathsWhere(statuses, (s) => {
    if (!isUnstaged(s) || isConflicted(s) || keptOut.has(s.path)) return false
    if (!isStaged(s)) return true
    if (before && !byLines.has(s.path)) again.add(s.path)
    return false
  })
  if (again.size === 0 || !before) return paths
  // the statuses seen before are walked only when a staged file changed again
  const whole = new Set(pathsWhere(before, (s) => isStaged(s) && !isUnstaged(s) && !isConflicted(s) && again.has(s.path)))
  return whole.size === 0 ? paths : pathsWhere(statuses, (s) => isUnstaged(s) && !isConflicted(s) && !keptOut.has(s.path) &&
    (!isStaged(s) || whole.has(s.path)))
}

/**
 * Where a key moves the list's cursor: the next or previous file row from `from` (-1: none yet,
 * so Down lands on the first file), or the first or last file row. Headers and group titles are
 * passed over; at either end the cursor stays. Answers -1 when the list has no file.
 */
export function fileRowFor(rows: readonly ListRow[], from: number, move: 'next' | 'previous' | 'first' | 'last'): number {
  const isFile = (i: number) => rows[i].kind === 'file'
  if (move === 'first' || (move === 'next' && from < 0)) {
    for (let i = 0; i < rows.length; i++) if (isFile(i)) return i
    return -1
  }
  if (move === 'last' || (move === 'previous' && from < 0)) {
    for (let i = rows.length - 1; i >= 0; i--) if (isFile(i)) return i
    return -1
  }
  const step = move === 'next' ? 1 : -1
  for (let i = from + step; i >= 0 && i < rows.length; i += step) if (isFile(i)) return i
  return from
}

/** The row of the file `path` in section `root`, or -1. */
export function fileRowOf(rows: readonly ListRow[], path: string | null, root: string | null): number {
  if (path === null) return -1
  for (let i = 0; i < rows.length; i++) {
    const row = rows[i]
    if (row.kind === 'file' && row.status.path === path && row.section.root === root) return i
  }
  return -1
}
