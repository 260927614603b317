// The Review pane's rules, apart from its drawing: where threads and pending comments sit
// among the diff rows, the suggestion block, the verdict and merge choice, the submit button's
// words and when it is enabled, and the unsent comments kept per pull request.
import type { DiffSide, MergeMethod, PendingComment, PullRequest, ReviewDecision, ReviewThread, SideBySideRow } from '../records'

export type { DiffSide, PendingComment, ReviewDecision, ReviewSource, ReviewThread, ThreadComment } from '../records'

/** The pull request under review, as the pane reads it. */
export interface ReviewRequest { number: number; title: string; author: string; headRefName: string; baseRefName: string }

/** The fields the pane reads of a pull request record; a missing text reads as empty. */
export function reviewRequestOf(pr: Pick<PullRequest, 'number'> & Partial<PullRequest>): ReviewRequest {
  const text = (key: 'title' | 'author' | 'headRefName' | 'baseRefName') => (typeof pr[key] === 'string' ? pr[key] : '')
  return { number: pr.number, title: text('title'), author: text('author'), headRefName: text('headRefName'), baseRefName: text('baseRefName') }
}

export function numberOn(row: SideBySideRow, side: DiffSide): number | null {
  return side === 'left' ? row.leftNumber : row.rightNumber
}

/** The first row whose number on `side` is `line`; -1 when none. */
export function rowOf(rows: SideBySideRow[], side: DiffSide, line: number): number {
  return rows.findIndex((row) => numberOn(row, side) === line)
}

export interface Placed { threads: Map<number, ReviewThread[]>; detached: ReviewThread[] }

/** Threads of `path`: live ones under their row (none when their line is on no row), the rest detached. */
export function placeThreads(threads: ReviewThread[], path: string | null, rows: SideBySideRow[]): Placed {
  const placed: Placed = { threads: new Map(), detached: [] }
  for (const thread of threads) {
    if (thread.path !== path) continue
    if (thread.isOutdated || thread.line === null) {
      placed.detached.push(thread)
      continue
    }
    const row = rowOf(rows, thread.side, thread.line)
    if (row < 0) continue
    placed.threads.set(row, [...(placed.threads.get(row) ?? []), thread])
  }
  return placed
}

export function placePending(pending: PendingComment[], path: string | null, rows: SideBySideRow[]): Map<number, PendingComment[]> {
  const placed = new Map<number, PendingComment[]>()
  for (const comment of pending) {
    if (comment.path !== path) continue
    const row = rowOf(rows, comment.side, comment.line)
    if (row >= 0) placed.set(row, [...(placed.get(row) ?? []), comment])
  }
  return placed
}

export function plural(n: number, word: string): string {
  return `${n} ${word}${n === 1 ? '' : 's'}`
}

export function detachedHeading(n: number): string {
  return `${plural(n, 'thread')} on lines that have changed since`
}

const fence = '```'

/** A suggested change as GitHub reads it, with the reason first when there is one. */
export function suggestionBlock(text: string, reason: string): string {
  const block = `${fence}suggestion\n${text.replace(/\n+$/, '')}\n${fence}`
  const why = reason.trim()
  return why ? `${why}\n\n${block}` : block
}

/** A comment's text before its suggestion block, and the suggested lines (none without a whole block). */
export function splitSuggestion(body: string): { text: string; suggestion: string | null } {
  const lines = body.split('\n')
  const open = lines.findIndex((line) => line.trim() === `${fence}suggestion`)
  if (open < 0) return { text: body.trim(), suggestion: null }
  const close = lines.findIndex((line, i) => i > open && line.trim() === fence)
  return {
    text: lines.slice(0, open).join('\n').trim(),
    suggestion: close < 0 ? null : lines.slice(open + 1, close).join('\n'),
  }
}

/** The diff hunk without its header lines. */
export function hunkBody(hunk: string): string {
  return hunk.split('\n').filter((line) => !line.startsWith('@@')).join('\n')
}

export function isOwn(user: string | null, author: string): boolean {
  return user !== null && user === author
}

/** Merging goes with approving somebody else's pull request, or commenting on one's own. */
export function mergeGoesWith(decision: ReviewDecision, own: boolean): boolean {
  return own ? decision === 'comment' : decision === 'approve'
}

/** The remembered method counts when it is set and the allowed list is empty or holds it. */
export function rememberedMethod(remembered: MergeMethod | null, allowed: MergeMethod[]): MergeMethod | null {
  if (!remembered) return null
  return allowed.length === 0 || allowed.includes(remembered) ? remembered : null
}

export interface SubmitState {
  decision: ReviewDecision
  body: string
  pending: number
  method: MergeMethod | null
  own: boolean
  submitting: boolean
}

export function hasReviewToSend(s: SubmitState): boolean {
  return s.decision !== 'comment' || s.body.trim() !== '' || s.pending > 0
}

export function bodyRequired(s: SubmitState): boolean {
  return s.decision !== 'approve' && s.pending === 0
}

export function canSubmit(s: SubmitState): boolean {
  if (s.submitting) return false
  if (s.method && !hasReviewToSend(s)) return true
  return !bodyRequired(s) || s.body.trim() !== ''
}

const ownLabels: Record<MergeMethod, string> = { merge: 'Merge', squash: 'Squash and Merge', rebase: 'Rebase and Merge' }
const otherLabels: Record<MergeMethod, string> = { merge: 'Approve and Merge', squash: 'Approve and Squash', rebase: 'Approve and Rebase' }

export function submitLabel(s: SubmitState): string {
  const base = s.method ? (s.own ? ownLabels : otherLabels)[s.method] : 'Submit Review'
  return s.pending > 0 ? `${base} with ${plural(s.pending, 'comment')}` : base
}

export function sentToast(decision: ReviewDecision, number: number): string {
  if (decision === 'approve') return `Approved #${number}`
  if (decision === 'requestChanges') return `Requested changes on #${number}`
  return `Commented on #${number}`
}

export const mergeOptions: { method: MergeMethod; label: string; description: string }[] = [
  { method: 'merge', label: 'Create a merge commit', description: 'All commits from this branch will be added to the base branch via a merge commit.' },
  { method: 'squash', label: 'Squash and merge', description: 'The commits from this branch will be added to the base branch as one commit.' },
  { method: 'rebase', label: 'Rebase and merge', description: 'The commits from this branch will be rebased and added to the base branch.' },
]

/** Comments written but not sent, kept per pull request (root and number) while the window lives. */
export class PendingComments {
  #byRequest = new Map<string, PendingComment[]>()
  static key(root: string, number: number): string {
    return `${root}\n${number}`
  }
  get(root: string, number: number): PendingComment[] {
    return this.#byRequest.get(PendingComments.key(root, number)) ?? []
  }
  set(root: string, number: number, comments: PendingComment[]): void {
    if (comments.length === 0) this.#byRequest.delete(PendingComments.key(root, number))
    else this.#byRequest.set(PendingComments.key(root, number), comments)
  }
  drop(root: string, number: number): void {
    this.#byRequest.delete(PendingComments.key(root, number))
  }
}

export const pendingComments = new PendingComments()
