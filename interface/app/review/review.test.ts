import { describe, expect, it } from 'vitest'
import type { SideBySideRow } from '../records'
import {
  canSubmit, detachedHeading, hunkBody, mergeGoesWith, PendingComments, placePending, placeThreads, rememberedMethod,
  splitSuggestion, submitLabel, suggestionBlock, type ReviewThread, type SubmitState,
} from './review'

const row = (leftNumber: number | null, rightNumber: number | null): SideBySideRow => ({
  left: leftNumber === null ? null : `l${leftNumber}`, right: rightNumber === null ? null : `r${rightNumber}`,
  leftNumber, rightNumber, kind: leftNumber === rightNumber ? 'unchanged' : 'changed',
})
const rows = [row(1, 1), row(2, null), row(null, 2), row(3, 3)]
const thread = (id: string, over: Partial<ReviewThread>): ReviewThread => ({
  id, path: 'a.txt', line: 1, startLine: null, side: 'right', isOutdated: false, isResolved: false, originalLine: null,
  anchorCommit: null, originalCommit: null, comments: [{ id: `${id}c`, author: '', body: '', createdAt: '', diffHunk: '' }], ...over,
})

describe('placing threads and comments', () => {
  it('puts live threads under the first row numbered on their side and lists outdated ones apart', () => {
    const placed = placeThreads([
      thread('right2', { line: 2 }),
      thread('left2', { line: 2, side: 'left' }),
      thread('gone', { line: 40 }),
      thread('outdated', { isOutdated: true, line: 3 }),
      thread('noLine', { line: null }),
      thread('other', { path: 'b.txt' }),
    ], 'a.txt', rows)
    expect([...placed.threads.entries()].map(([r, ts]) => [r, ts.map((t) => t.id)])).toEqual([[2, ['right2']], [1, ['left2']]])
    expect(placed.detached.map((t) => t.id)).toEqual(['outdated', 'noLine'])
    expect(detachedHeading(1)).toBe('1 thread on lines that have changed since')
    expect(detachedHeading(2)).toBe('2 threads on lines that have changed since')
    const pending = placePending([{ path: 'a.txt', line: 2, side: 'left', startLine: null, body: 'x' }], 'a.txt', rows)
    expect([...pending.keys()]).toEqual([1])
  })
})

describe('suggestions', () => {
  it('writes the block with the reason first and reads it back', () => {
    expect(suggestionBlock('let x = 1\n\n', '  ')).toBe('```suggestion\nlet x = 1\n```')
    expect(suggestionBlock('', 'Not needed')).toBe('Not needed\n\n```suggestion\n\n```')
    expect(splitSuggestion('Why\n\n```suggestion\nnew\n```\n')).toEqual({ text: 'Why', suggestion: 'new' })
    expect(splitSuggestion('  plain  ')).toEqual({ text: 'plain', suggestion: null })
    expect(splitSuggestion('a\n```suggestion\nunclosed')).toEqual({ text: 'a', suggestion: null })
    expect(hunkBody('@@ -1 +1 @@\n-a\n+b')).toBe('-a\n+b')
  })
})

describe('the verdict and the submit button', () => {
  const state = (over: Partial<SubmitState>): SubmitState => ({
    decision: 'approve', body: '', pending: 0, method: null, own: false, submitting: false, ...over,
  })
  it('names what the click does', () => {
    const cases: [Partial<SubmitState>, string][] = [
      [{}, 'Submit Review'],
      [{ pending: 1 }, 'Submit Review with 1 comment'],
      [{ method: 'squash', pending: 2 }, 'Approve and Squash with 2 comments'],
      [{ method: 'merge', own: true, decision: 'comment' }, 'Merge'],
      [{ method: 'rebase', own: true }, 'Rebase and Merge'],
    ]
    for (const [over, label] of cases) expect(submitLabel(state(over))).toBe(label)
  })
  it('is enabled when there is something to send or only a merge', () => {
    expect(canSubmit(state({}))).toBe(true)
    expect(canSubmit(state({ decision: 'requestChanges' }))).toBe(false)
    expect(canSubmit(state({ decision: 'requestChanges', body: ' x ' }))).toBe(true)
    expect(canSubmit(state({ decision: 'requestChanges', pending: 1 }))).toBe(true)
    expect(canSubmit(state({ decision: 'comment', own: true, method: 'merge' }))).toBe(true)
    expect(canSubmit(state({ decision: 'comment' }))).toBe(false)
    expect(canSubmit(state({ submitting: true }))).toBe(false)
  })
  it('merges with approving others and commenting on one\'s own; remembers only allowed methods', () => {
    expect(mergeGoesWith('approve', false)).toBe(true)
    expect(mergeGoesWith('comment', false)).toBe(false)
    expect(mergeGoesWith('comment', true)).toBe(true)
    expect(rememberedMethod('squash', [])).toBe('squash')
    expect(rememberedMethod('squash', ['merge'])).toBeNull()
    expect(rememberedMethod(null, ['merge'])).toBeNull()
  })
})

describe('unsent comments', () => {
  it('are kept per pull request', () => {
    const kept = new PendingComments()
    kept.set('/r', 7, [{ path: 'a', line: 1, side: 'right', startLine: null, body: 'x' }])
    expect(kept.get('/r', 7)).toHaveLength(1)
    expect(kept.get('/r', 8)).toEqual([])
    expect(kept.get('/other', 7)).toEqual([])
    kept.drop('/r', 7)
    expect(kept.get('/r', 7)).toEqual([])
  })
})
