// The change and conflict kinds of a file status, in the order a packed list of statuses
// numbers them.
export const changeKinds = ['unmodified', 'modified', 'added', 'deleted', 'renamed', 'copied', 'typeChanged', 'unmerged', 'untracked', 'ignored'] as const
export const conflictKinds = ['bothModified', 'bothAdded', 'bothDeleted', 'addedByUs', 'addedByThem', 'deletedByUs', 'deletedByThem'] as const
/** A status without a conflict. */
export const NONE = 255

/**
 * What the Changes list asks of every status before it shows its first rows (where the
 * conflicts group ends, what the buttons under it have to do), answered once where a list is
 * packed: in the answer worker, so a hundred thousand statuses cost the page no pass over them.
 */
export interface StatusSummary {
  /** The indices of the conflicted statuses, in order. */
  conflicts: Int32Array<ArrayBuffer>
  staged: number
  /** Nothing of it staged: what Stage All takes. */
  notStaged: number
  /** Staged and not conflicted: the count under the description. */
  stagedFiles: number
}

const UNMODIFIED = changeKinds.indexOf('unmodified')
const UNTRACKED = changeKinds.indexOf('untracked')

/** The summary of `count` statuses whose kinds are packed three to a status (index, worktree, conflict). */
export function summarize(kinds: Uint8Array, count: number): StatusSummary {
  const conflicts: number[] = []
  let staged = 0
  let stagedFiles = 0
  for (let i = 0; i < count; i++) {
    const index = kinds[3 * i]
    const conflicted = kinds[3 * i + 2] !== NONE
    if (conflicted) conflicts.push(i)
    if (index === UNMODIFIED || index === UNTRACKED) continue
    staged++
    if (!conflicted) stagedFiles++
  }
  return { conflicts: Int32Array.from(conflicts), staged, notStaged: count - staged, stagedFiles }
}
