// The file list's model, apart from any component: the sections a view shows, the flat rows the
// virtual list draws (section headers, group titles, files), badges, checkbox states, what a
// click selects and what a context menu offers. Everything here is linear in the number of
// paths, so 20 000 changed files group and sort well within one frame's budget.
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
  return committing.size === 0 ? statuses : statuses.filter((s) => !committing.has(s.path))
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

/**
 * The rows of the list: with several sections each starts with its header; in each section the
 * conflicts come first, then the other files (titled with the section's title when it is the only
 * section). Files keep the order of the statuses.
 */
export function listRows(sections: readonly Section[], readOnly: boolean): ListRow[] {
  const rows: ListRow[] = []
  const several = sections.length > 1
  for (const section of sections) {
    if (several) rows.push({ kind: 'header', section })
    if (section.unreadable) rows.push({ kind: 'unreadable', section, text: section.unreadable })
    const conflicts: FileStatus[] = []
    const others: FileStatus[] = []
    for (const status of section.statuses) (isConflicted(status) ? conflicts : others).push(status)
    if (conflicts.length > 0) {
      rows.push({ kind: 'group', section, title: 'Conflicts', group: 'conflicts' })
      for (const status of conflicts) {
        rows.push({ kind: 'file', section, status, group: 'conflicts', checkbox: false })
      }
    }
    if (others.length > 0) {
      rows.push({ kind: 'group', section, title: several ? '' : section.title, group: 'files' })
      for (const status of others) {
        rows.push({ kind: 'file', section, status, group: 'files', checkbox: !readOnly })
      }
    }
  }
  return rows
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
  const paths = new Set(listed.map((s) => s.path))
  return selected.filter((p) => paths.has(p))
}

/** The top of every row and, last, the list's height. */
export function rowOffsets(rows: readonly ListRow[]): Float64Array {
  const at = new Float64Array(rows.length + 1)
  const file = ROW_HEIGHTS.file
  for (let i = 0; i < rows.length; i++) {
    const kind = rows[i].kind
    at[i + 1] = at[i] + (kind === 'file' ? file : ROW_HEIGHTS[kind])
  }
  return at
}

/** Whether Stage All has anything to do. */
export function anythingToStage(statuses: readonly FileStatus[]): boolean {
  return statuses.some((s) => !isStaged(s))
}

/** Whether Unstage All has anything to do. */
export function anythingStaged(statuses: readonly FileStatus[]): boolean {
  return statuses.some((s) => isStaged(s))
}

/** The paths Stage All / Stage These acts on. */
export function pathsToStage(statuses: readonly FileStatus[], selected: readonly string[] | null): string[] {
  if (selected && selected.length > 0) return [...selected]
  return statuses.filter((s) => !isStaged(s)).map((s) => s.path)
}

/** The paths Unstage All / Unstage These acts on; conflicted paths count as staged. */
export function pathsToUnstage(statuses: readonly FileStatus[], selected: readonly string[] | null): string[] {
  const staged = statuses.filter((s) => isStaged(s)).map((s) => s.path)
  if (!selected || selected.length === 0) return staged
  const chosen = new Set(selected)
  return staged.filter((p) => chosen.has(p))
}

/** Staged, not conflicted files: the count under the description. */
export function stagedCount(statuses: readonly FileStatus[]): number {
  let n = 0
  for (const s of statuses) if (isStaged(s) && !isConflicted(s)) n++
  return n
}
