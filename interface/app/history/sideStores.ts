// The tags and reflog dialogs' decisions, kept apart from the dialogs: which remote tags are
// compared with, what a tag can still do, and how a reflog entry is named.
import type { ReflogEntry, Tag } from '../records'

/** The remote the dialogs talk to: the current branch's, else origin. */
export const remoteOf = (remote: string | null): string => remote || 'origin'

/** Whether a tag can be made with this name: not blank, not taken, nothing running. */
export function canCreateTag(name: string, tags: Tag[], busy: boolean): boolean {
  const wanted = name.trim()
  return wanted !== '' && !busy && !tags.some((t) => t.name === wanted)
}

/** Creating pushes too when the remote's tags are known and Option is not held. */
export const createPushes = (remoteTags: string[] | null, optionHeld: boolean): boolean =>
  remoteTags !== null && !optionHeld

export function createdSentence(name: string, pushed: boolean, remote: string): string {
  return pushed ? `Tagged ${name} and pushed it to ${remote}` : `Tagged ${name}`
}

/** The reflog action in capitalised words, unless it is a commit: "rebase (finish)" -> "Rebase (Finish)". */
export function reflogActionLabel(action: string): string {
  if (action.split(' ')[0] === 'commit') return action
  return action.replace(/(^|[\s(])([a-z])/g, (_, before: string, letter: string) => before + letter.toUpperCase())
}

/** The kind of icon an entry gets, by the first word of its action. */
export function reflogIconKind(action: string): string {
  const word = action.split(/[\s:(]/)[0]
  if (['reset', 'rebase', 'merge', 'revert', 'cherry-pick'].includes(word)) return word
  if (['checkout', 'pull', 'clone'].includes(word)) return 'checkout'
  return 'commit'
}

export const shownEntries = (entries: ReflogEntry[], onlyLost: boolean): ReflogEntry[] =>
  onlyLost ? entries.filter((e) => e.isLost) : entries
