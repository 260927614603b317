// The tags and reflog dialogs' decisions: which names can be created, when creating pushes,
// and how reflog actions are named and filtered.
import { describe, expect, it } from 'vitest'
import type { ReflogEntry, Tag } from '../records'
import { canCreateTag, createPushes, reflogActionLabel, reflogIconKind, remoteOf, shownEntries } from './sideStores'

const tag = (name: string): Tag => ({ name, targetHash: 'a'.repeat(40), message: '', isAnnotated: false, date: '' })

describe('tags', () => {
  it.each([
    ['a new name', ' v2 ', false, true],
    ['blank', '   ', false, false],
    ['taken', 'v1', false, false],
    ['while running', 'v2', true, false],
  ])('%s', (_, name, busy, allowed) => {
    expect(canCreateTag(name, [tag('v1')], busy)).toBe(allowed)
  })
  it('pushes only when the remote answered and Option is not held', () => {
    expect(createPushes(['v1'], false)).toBe(true)
    expect(createPushes([], true)).toBe(false)
    expect(createPushes(null, false)).toBe(false)
    expect(remoteOf(null)).toBe('origin')
    expect(remoteOf('upstream')).toBe('upstream')
  })
})

describe('reflog', () => {
  it.each([
    ['commit (amend)', 'commit (amend)', 'commit'],
    ['rebase (finish)', 'Rebase (Finish)', 'rebase'],
    ['cherry-pick', 'Cherry-pick', 'cherry-pick'],
    ['pull', 'Pull', 'checkout'],
    ['branch', 'Branch', 'commit'],
  ])('%s', (action, label, icon) => {
    expect(reflogActionLabel(action)).toBe(label)
    expect(reflogIconKind(action)).toBe(icon)
  })
  it('filters the lost entries', () => {
    const entry = (position: number, isLost: boolean): ReflogEntry =>
      ({ position, hash: '', shortHash: '', action: 'commit', detail: '', subject: '', date: '', isLost })
    expect(shownEntries([entry(0, false), entry(1, true)], true).map((e) => e.position)).toEqual([1])
    expect(shownEntries([entry(0, false)], false)).toHaveLength(1)
  })
})
