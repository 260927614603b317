// The stopped-operation banner's words, and the question Abort asks before it throws the
// operation's progress away.
import { operationName } from '../messages'
import type { StoppedOperation } from '../records'

const titles: Record<StoppedOperation, string> = {
  merge: 'Merge', rebase: 'Rebase', cherryPick: 'Cherry-pick', revert: 'Revert',
}

/**
 * `emptyPick`: the rebase stopped at a commit with nothing left to change, and continuing
 * leaves it out; saying everything is resolved there let a revert vanish unnoticed.
 */
export function bannerText(operation: StoppedOperation, conflicted: readonly string[], emptyPick = false): {
  title: string; detail: string; continueLabel: string
} {
  const detail = conflicted.length === 0 && emptyPick
    ? 'This commit has nothing left to change here: continuing drops it from the branch.'
    : conflicted.length === 0 ? 'Everything is resolved and staged.'
    : conflicted.length === 1 ? `${conflicted[0]} still has conflicts.`
    : `${conflicted.length} files still have conflicts.`
  return {
    title: `${titles[operation] ?? 'Operation'} stopped`,
    detail,
    continueLabel: operation === 'merge' ? 'Commit Merge' : 'Continue',
  }
}

export function abortQuestion(operation: StoppedOperation): { title: string; detail: string } {
  const name = operationName(operation)
  return {
    title: `Abort the ${name}?`,
    detail: `The repository goes back to where it was before the ${name} began. Every conflict you already resolved for it is thrown away, and there is nothing to undo it with.`,
  }
}
