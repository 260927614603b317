import { describe, expect, it } from 'vitest'
import type { BranchListing } from '../records'
import {
  badgeOf, changeCell, deletableSelection, deleteLabel, filterRows, isDone, placeLabel, protectionHint, revisionOf,
  showsChangeColumn, tickLabel,
} from './branchRules'

function row(name: string, extra: Partial<BranchListing> = {}): BranchListing {
  return {
    name, places: { local: true, remote: false }, isCurrent: false, lastCommit: 0, author: null, ahead: 1, behind: 0,
    isMergedIntoTrunk: false, isTrunk: false, isRemoteDefault: false, pullRequest: null, checkState: null,
    finishedPullRequest: null, wasMerged: false, keepBecause: null, ...extra,
  }
}

describe('branch rows', () => {
  it('reads a remote-only branch through its origin ref', () => {
    expect(revisionOf(row('a'))).toBe('a')
    expect(revisionOf(row('a', { places: { local: false, remote: true } }))).toBe('origin/a')
  })

  it.each([
    ['trunk', row('main', { isTrunk: true, isCurrent: true }), 'The trunk cannot be pruned'],
    ['remote default', row('dev', { isRemoteDefault: true, isCurrent: true }), "The remote's default branch cannot be pruned"],
    ['current', row('x', { isCurrent: true }), 'Checked out here — switch away first'],
    ['free', row('y'), null],
  ])('protects the %s', (_, r, hint) => {
    expect(protectionHint(r)).toBe(hint)
    expect(tickLabel(r)).toBe(hint ? `${r.name} cannot be pruned` : `Prune ${r.name}`)
  })

  it('is done when merged by its request or in the trunk, never the trunk itself', () => {
    expect(isDone(row('a', { wasMerged: true }))).toBe(true)
    expect(isDone(row('a', { isMergedIntoTrunk: true }))).toBe(true)
    expect(isDone(row('main', { isMergedIntoTrunk: true, isTrunk: true }))).toBe(false)
  })

  it('filters by search and by place or doneness, keeping the listing order', () => {
    const rows = [
      row('Feature/One'), row('feature/two', { places: { local: false, remote: true }, isMergedIntoTrunk: true }),
      row('other', { wasMerged: true }),
    ]
    expect(filterRows(rows, '  FEATURE ', 'all').map((r) => r.name)).toEqual(['Feature/One', 'feature/two'])
    expect(filterRows(rows, '', 'mine').map((r) => r.name)).toEqual(['Feature/One', 'other'])
    expect(filterRows(rows, '', 'done').map((r) => r.name)).toEqual(['feature/two', 'other'])
  })

  it('deletes only ticked rows that are shown and unprotected', () => {
    const shown = [row('a'), row('b', { isCurrent: true }), row('c')]
    expect(deletableSelection(shown, ['c', 'b', 'hidden', 'a']).map((r) => r.name)).toEqual(['a', 'c'])
  })

  it.each([
    [{ local: true, remote: true }, 'Delete here and on the remote', 'local + remote'],
    [{ local: false, remote: true }, 'Delete on the remote', 'remote'],
    [{ local: true, remote: false }, 'Delete here', 'local'],
  ])('labels places %o', (places, label, place) => {
    expect(deleteLabel(row('a', { places }))).toBe(label)
    expect(placeLabel(row('a', { places })).label).toBe(place)
  })

  it.each([
    ['trunk', { isTrunk: true, keepBecause: { kind: 'trunk' } }, 'trunk', 'primary'],
    ['default', { isRemoteDefault: true }, 'default', 'primary'],
    ['refusal', { keepBecause: { kind: 'unpushedCommits', value: 2 }, wasMerged: true }, '2 unpushed', 'conflict'],
    ['merged', { wasMerged: true, isMergedIntoTrunk: true }, 'merged', 'added'],
    ['in the trunk', { isMergedIntoTrunk: true }, 'in the trunk', 'added'],
  ] as const)('badges %s first', (_, extra, label, tone) => {
    const badge = badgeOf(row('a', extra as Partial<BranchListing>))
    expect(badge?.label).toBe(label)
    expect(badge?.tone).toBe(tone)
  })

  it('explains a refusal in its badge hint', () => {
    expect(badgeOf(row('a', { keepBecause: { kind: 'unpushedCommits', value: 1 } }))?.hint)
      .toBe('Cannot be pruned: 1 commit that exist nowhere else')
    expect(badgeOf(row('a'))).toBeNull()
  })

  it.each([
    [null, null, true],
    ['gitHub', { gh: false, glab: false }, false],
    ['gitHub', { gh: true, glab: false }, true],
    ['gitHub', { gh: false, glab: true }, false],
    ['gitLab', { gh: true, glab: false }, false],
    ['unknown', { gh: false, glab: true }, true],
  ] as const)('shows the change column for %s with %o: %s', (forge, tools, shown) => {
    expect(showsChangeColumn(forge, tools)).toBe(shown)
  })

  it('writes the change cell', () => {
    expect(changeCell(row('a', { pullRequest: 4, checkState: 'pending' }), '!')).toEqual({
      text: '!4', check: { state: 'pending', mark: '◐', hint: 'checks running' }, dimmed: false,
    })
    expect(changeCell(row('a', { finishedPullRequest: 3 }), '#')).toEqual({ text: '#3', check: null, dimmed: true })
    expect(changeCell(row('a'), '#')).toBeNull()
  })
})
