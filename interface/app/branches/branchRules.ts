// What the Branches tab derives from each listed branch: which revision reads it, whether it
// is done or protected, which rows a search and filter keep, and the words of its cells.
import { refusalShortText, refusalText, relativeTime } from '../messages'
import type { BranchListing, CheckState, Forge, ForgeTools } from '../records'

export type BranchFilter = 'all' | 'mine' | 'done'
export type BadgeTone = 'primary' | 'conflict' | 'added'

/** The revision that reads the branch: its local name, or its "origin/" ref when only there. */
export function revisionOf(row: BranchListing): string {
  return row.places.local ? row.name : `origin/${row.name}`
}

export function isDone(row: BranchListing): boolean {
  return row.wasMerged || (row.isMergedIntoTrunk && !row.isTrunk)
}

export function isProtected(row: BranchListing): boolean {
  return row.isTrunk || row.isRemoteDefault || row.isCurrent
}

/** Why a protected row cannot be pruned, or null for one that can. */
export function protectionHint(row: BranchListing): string | null {
  if (row.isTrunk) return 'The trunk cannot be pruned'
  if (row.isRemoteDefault) return "The remote's default branch cannot be pruned"
  if (row.isCurrent) return 'Checked out here — switch away first'
  return null
}

export function tickLabel(row: BranchListing): string {
  return isProtected(row) ? `${row.name} cannot be pruned` : `Prune ${row.name}`
}

export function filterRows(rows: readonly BranchListing[], search: string, filter: BranchFilter): readonly BranchListing[] {
  const text = search.trim().toLowerCase()
  // the whole listing, as received: only the rows in view are read
  if (!text && filter === 'all') return rows
  return rows.filter((row) => {
    if (text && !row.name.toLowerCase().includes(text)) return false
    if (filter === 'mine') return row.places.local
    if (filter === 'done') return isDone(row)
    return true
  })
}

/** The ticked rows that a deletion would act on: shown, unprotected, in the order shown. */
export function deletableSelection(shown: readonly BranchListing[], ticked: readonly string[]): BranchListing[] {
  if (ticked.length === 0) return []
  const names = new Set(ticked)
  return shown.filter((row) => !isProtected(row) && names.has(row.name))
}

export function deleteLabel(row: BranchListing): string {
  if (row.places.local && row.places.remote) return 'Delete here and on the remote'
  if (row.places.remote) return 'Delete on the remote'
  return 'Delete here'
}

export function placeLabel(row: BranchListing): { label: string; hint: string } {
  if (row.places.local && row.places.remote) return { label: 'local + remote', hint: 'On this machine and on the remote' }
  if (row.places.local) return { label: 'local', hint: 'On this machine only — never pushed' }
  return { label: 'remote', hint: 'On the remote only — not checked out here' }
}

export function badgeOf(row: BranchListing): { label: string; hint: string; tone: BadgeTone } | null {
  if (row.isTrunk) return { label: 'trunk', hint: 'The trunk', tone: 'primary' }
  if (row.isRemoteDefault) return { label: 'default', hint: "The remote's default branch", tone: 'primary' }
  if (row.keepBecause) {
    return {
      label: refusalShortText(row.keepBecause),
      hint: `Cannot be pruned: ${refusalText(row.keepBecause)}`,
      tone: 'conflict',
    }
  }
  if (row.wasMerged) return { label: 'merged', hint: 'Its pull request was merged', tone: 'added' }
  if (row.isMergedIntoTrunk) return { label: 'in the trunk', hint: 'Its commits are already in the trunk', tone: 'added' }
  return null
}

export function showsChangeColumn(forge: Forge | null, tools: ForgeTools | null): boolean {
  if (!tools) return true
  if (!tools.gh && !tools.glab) return false
  if (forge === 'gitHub') return tools.gh
  if (forge === 'gitLab') return tools.glab
  return true
}

const checkMarks: Record<CheckState, { mark: string; hint: string }> = {
  passing: { mark: '●', hint: 'checks passing' },
  failing: { mark: '●', hint: 'checks failing' },
  pending: { mark: '◐', hint: 'checks running' },
  none: { mark: '○', hint: 'no checks' },
}

export interface ChangeCell {
  text: string
  check: { state: CheckState; mark: string; hint: string } | null
  dimmed: boolean
}

export function changeCell(row: BranchListing, sigil: string): ChangeCell | null {
  if (row.pullRequest !== null) {
    const state = row.checkState ?? 'none'
    return { text: `${sigil}${row.pullRequest}`, check: { state, ...checkMarks[state] }, dimmed: false }
  }
  if (row.finishedPullRequest !== null) return { text: `${sigil}${row.finishedPullRequest}`, check: null, dimmed: true }
  return null
}

/** The toast after deleting: one name, or how many. */
export function deletedMessage(names: readonly string[]): string {
  return names.length === 1 ? `Deleted ${names[0]}` : `Deleted ${names.length} branches`
}

/** Everything a row of the Branches tab shows, worked out once per listed branch. */
export interface BranchRowView {
  name: string
  /** Why the row cannot be pruned, or null when it can. */
  protection: string | null
  tickLabel: string
  author: string
  updated: string
  behind: string
  ahead: string
  change: ChangeCell | null
  place: { label: string; hint: string }
  badge: { label: string; hint: string; tone: BadgeTone } | null
  deleteLabel: string
  deleteHint: string
}

export function branchRowView(row: BranchListing, sigil: string, now: number = Date.now()): BranchRowView {
  const protection = protectionHint(row)
  return {
    name: row.name,
    protection,
    tickLabel: tickLabel(row),
    author: row.author ?? '',
    updated: relativeTime(row.lastCommit, now),
    behind: row.behind === null ? '' : String(row.behind),
    ahead: row.ahead === null ? '' : String(row.ahead),
    change: changeCell(row, sigil),
    place: placeLabel(row),
    badge: badgeOf(row),
    deleteLabel: deleteLabel(row),
    deleteHint: row.keepBecause ? refusalText(row.keepBecause) : deleteLabel(row),
  }
}
