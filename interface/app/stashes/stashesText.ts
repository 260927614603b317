// The words of the Stashes tab: each action's sentence for the main window's toast, and the
// second line of a stash's row.
import { relativeTime } from '../messages'
import type { OperationOutcome, Stash } from '../records'

export const stashedSentence = (made: boolean): string => (made ? 'Stashed the working copy' : 'Nothing to stash')

export function appliedSentence(outcome: OperationOutcome, keep: boolean): string {
  if (outcome === 'conflicted') return 'The stash conflicted — resolve it in the changes list. The entry was kept.'
  return keep ? 'Stash applied and kept' : 'Stash applied and removed'
}

export const renamedSentence = 'Renamed — the stash moved to the top of the list'
export const deletedSentence = 'Stash deleted'

/** " on {branch} · {time} ", and " · made elsewhere " when it was made on another branch. */
export function stashLine(stash: Stash, currentBranch: string | null, now: number = Date.now()): string {
  const line = ` on ${stash.branch || 'an unknown branch'} · ${relativeTime(stash.date, now)} `
  const elsewhere = !!currentBranch && !!stash.branch && stash.branch !== currentBranch
  return elsewhere ? `${line} · made elsewhere ` : line
}

/** "{n} file" / "{n} files", then the untracked count when there is one. */
export function contentsLine(files: number, untracked: number): string {
  const count = `${files} ${files === 1 ? 'file' : 'files'}`
  return untracked > 0 ? `${count} · ${untracked} untracked, not shown here ` : count
}
