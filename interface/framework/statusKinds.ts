// The change and conflict kinds of a file status, in the order a packed list of statuses
// numbers them.
export const changeKinds = ['unmodified', 'modified', 'added', 'deleted', 'renamed', 'copied', 'typeChanged', 'unmerged', 'untracked', 'ignored'] as const
export const conflictKinds = ['bothModified', 'bothAdded', 'bothDeleted', 'addedByUs', 'addedByThem', 'deletedByUs', 'deletedByThem'] as const
/** A status without a conflict. */
export const NONE = 255
