// The prune dialog's choices as plain data: what is ticked on arrival, what goes with force,
// and which ticked branches may still go once the review is read again just before deleting.
import { isSettledCandidate } from '../messages'
import type { DeletionOutcome, PruneCandidate, PruneReview } from '../records'

/** One line of what the last deletion did; `changed` marks a branch left alone because it moved. */
export interface PruneResult extends DeletionOutcome { changed?: boolean }

/** The candidates known to be merged, in candidate order. */
export function preselected(review: PruneReview): string[] {
  return review.candidates.filter(isSettledCandidate).map((c) => c.branch.name)
}

/** Every candidate, in candidate order. */
export function everyCandidate(review: PruneReview): string[] {
  return review.candidates.map((c) => c.branch.name)
}

/**
 * What to delete, measured against a review read just now: only a ticked branch that is still
 * a candidate with the same last commit (one that became current or gained commits is left
 * alone), forcing exactly those whose merged pull request proves the work landed.
 */
export function deletionPlan(selection: readonly string[], fresh: PruneReview, before: PruneReview | null) {
  const now = new Map(fresh.candidates.map((c) => [c.branch.name, c] as const))
  const earlier = new Map((before?.candidates ?? []).map((c) => [c.branch.name, c] as const))
  const same = (a: PruneCandidate, b: PruneCandidate | undefined) =>
    !b || a.branch.lastCommit.secs_since_epoch === b.branch.lastCommit.secs_since_epoch
  const branches: string[] = []
  const changed: string[] = []
  for (const name of selection) {
    const candidate = now.get(name)
    if (candidate && same(candidate, earlier.get(name))) branches.push(name)
    else changed.push(name)
  }
  const force = fresh.candidates
    .filter((c) => c.reason.kind === 'pullRequestMerged' && branches.includes(c.branch.name))
    .map((c) => c.branch.name)
  return { branches, force, changed }
}

export function resultText(result: PruneResult): string {
  if (result.deleted) return `Deleted ${result.branch}`
  return result.changed ? `Kept ${result.branch} — it changed since the review` : `Kept ${result.branch} — git refused`
}

export function branchCount(n: number): string {
  return `${n} ${n === 1 ? 'Branch' : 'Branches'}`
}
