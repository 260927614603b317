import { describe, expect, it } from 'vitest'
import {
  blockerHint, largestChain, listedLayers, mergeHint, mergeLabel, openCount, paneTitle, rowAction, statusBadge, type ChainView,
} from './chains'
import type { CheckState, PullRequest } from '../records'

const pr = (number: number, checkState: CheckState = 'passing'): PullRequest => ({
  number, title: '', headRefName: `h${number}`, baseRefName: 'main', isDraft: false, headRefOid: '', author: '', url: '',
  checkState, mergeState: 'clean', reviewStatus: 'none', reviews: [],
})
function chain(overrides: Partial<ChainView> = {}): ChainView {
  return {
    pullRequests: [pr(3), pr(5), pr(8)], trunk: 'main', isStack: true, canMergeAll: false,
    blockers: [null, 'conflicts', null], mergeableUpTo: [true, true, false], blockedSummary: 'h5 conflicts', isRegistered: false,
    ...overrides,
  }
}

describe('the status badge of a layer', () => {
  it.each([
    ['checks failing shows the checks badge', pr(1, 'failing'), 'checks failing', 'Checks Failed', 'removed'],
    ['checks running shows the checks badge', pr(1, 'pending'), 'checks running', 'Checks Running', 'conflict'],
    ['another blocker shows its phrase', pr(1), 'needs approval', 'needs approval', 'conflict'],
    ['nothing blocking', pr(1), null, 'Checks Passed', 'added'],
    ['no checks', pr(1, 'none'), null, 'No checks', 'muted'],
  ])('%s', (_name, request, blocker, label, tone) => {
    expect(statusBadge(request, blocker)).toMatchObject({ label, tone })
  })
  it('has a hint for any blocker', () => {
    expect(blockerHint('conflicts')).toBe('This cannot merge until the conflicts are resolved')
    expect(blockerHint('merge queue full')).toBe('Not ready to merge: merge queue full')
  })
})

describe('row actions', () => {
  it('offers Resolve for a conflict even where merging would be allowed', () => {
    expect(rowAction(chain(), 1, true)).toBe('resolve')
  })
  it('offers merge on GitHub only, where everything below can merge', () => {
    expect(rowAction(chain(), 0, true)).toBe('merge')
    expect(rowAction(chain(), 0, false)).toBeNull()
    expect(rowAction(chain(), 2, true)).toBeNull()
  })
  it('labels and explains merges by position', () => {
    expect(mergeLabel(0)).toBe('Merge')
    expect(mergeLabel(2)).toBe('Merge 3')
    expect(mergeHint(chain(), 0, '#')).toBe('Merge #3 into main')
    expect(mergeHint(chain(), 2, '#')).toBe('Merge up to and including #8 — the 2 below it go too')
    expect(mergeHint(chain({ trunk: null }), 0, '!')).toBe('Merge !3 into trunk')
  })
})

describe('the pane around the chains', () => {
  it('lists the tip first unless asked for the base first, keeping positions', () => {
    expect(listedLayers(chain(), 'tipFirst').map((l) => [l.request.number, l.position])).toEqual([[8, 2], [5, 1], [3, 0]])
    expect(listedLayers(chain(), 'baseFirst').map((l) => l.position)).toEqual([0, 1, 2])
  })
  it('names and counts', () => {
    expect(paneTitle('pull request')).toBe('Pull Requests')
    expect(paneTitle('change')).toBe('Changes')
    expect(openCount([chain()])).toBe('3 open in 1 chain')
    expect(openCount([chain(), chain({ pullRequests: [pr(9)] })])).toBe('4 open in 2 chains')
    expect(largestChain([])).toBe(0)
    expect(largestChain([chain(), chain({ pullRequests: [pr(9)] })])).toBe(3)
  })
})
