import { describe, expect, it } from 'vitest'
import {
  fileManagerName, isSettledCandidate, operationName, pruneReasonText, pushOutcomeText,
  refusalShortText, refusalText, relativeTime, splitMessage,
} from './messages'
import type { PruneReason, PruneRefusal, PushOutcome } from './records'

describe('splitMessage', () => {
  const long = 'x'.repeat(95)
  it.each([
    ['a lone path ending in a dot-name', 'cannot open foo/.gitignore', { title: 'cannot open foo/.gitignore' }],
    ['two sentences on one line', 'Branch is gone. Fetch first to see it.', { title: 'Branch is gone.', detail: 'Fetch first to see it.' }],
    ['a first sentence past the 91st character', `${long}. Then more.`, { title: `${long}. Then more.` }],
    ['several lines never split the first', 'fatal: not a repo. Really.\nmore\n\ngit status', { title: 'not a repo. Really.', detail: 'more\n\ngit status' }],
    ['a leading error word and cross mark', 'Error: ✗ push failed', { title: 'push failed' }],
    ['a leading X mark', 'X  nothing to do!', { title: 'nothing to do!' }],
    ['cleaning leaves nothing', 'fatal:', { title: 'fatal:' }],
    ['a thrown Error', new Error('  warning: careful\ndetail  '), { title: 'careful', detail: 'detail' }],
    ['a non-text value', 42, { title: '42' }],
    ['a question ends the first sentence', 'Are you sure? It is gone.', { title: 'Are you sure?', detail: 'It is gone.' }],
    ['a sentence of exactly 91 characters', `${'y'.repeat(90)}. tail`, { title: `${'y'.repeat(90)}.`, detail: 'tail' }],
  ])('%s', (_name, input, expected) => {
    expect(splitMessage(input)).toEqual(expected)
  })
})

describe('pushOutcomeText', () => {
  const pushed: PushOutcome = { kind: 'pushed' }
  it.each([
    [pushed, undefined, undefined, 'Committed and pushed'],
    [pushed, '', undefined, 'Pushed'],
    [pushed, '', 'Published', 'Published'],
    [{ kind: 'tookInRemoteWorkFirst', value: 1 }, undefined, undefined, 'Committed and pushed, after pulling in 1 commit from the remote'],
    [{ kind: 'tookInRemoteWorkFirst', value: 3 }, '', undefined, 'Pushed, after pulling in 3 commits from the remote'],
    [{ kind: 'needsResolving', value: [] }, undefined, undefined, "Committed, but not pushed: the remote's changes to this branch clash with yours. Pull and resolve them, then push."],
    [{ kind: 'needsResolving', value: ['a.txt', 'b.txt'] }, '', undefined, "Not pushed: the remote's changes to a.txt and b.txt clash with yours. Pull and resolve them, then push."],
    [{ kind: 'needsResolving', value: ['a', 'b', 'c'] }, 'Amended', undefined, "Amended, but not pushed: the remote's changes to 3 files clash with yours. Pull and resolve them, then push."],
  ] as [PushOutcome, string | undefined, string | undefined, string][])('%j %s', (outcome, done, plain, text) => {
    expect(pushOutcomeText(outcome, done, plain)).toBe(text)
  })
})

describe('pruning phrases', () => {
  it.each([
    [{ kind: 'pullRequestMerged', value: 12 }, '#', '#12 merged', true],
    [{ kind: 'pullRequestClosed', value: 7 }, '!', '!7 closed without merging', false],
    [{ kind: 'upstreamGone' }, '#', 'remote branch deleted', true],
    [{ kind: 'mergedIntoTrunk', value: 'main' }, '#', 'merged into main', true],
    [{ kind: 'stale', value: 90 }, '#', 'no commits in 90 days', false],
  ] as [PruneReason, string, string, boolean][])('%j', (reason, sigil, text, settled) => {
    expect(pruneReasonText(reason, sigil)).toBe(text)
    expect(isSettledCandidate({ reason })).toBe(settled)
  })

  it.each([
    [{ kind: 'unpushedCommits', value: 1 }, '1 unpushed', '1 commit that exist nowhere else'],
    [{ kind: 'unpushedCommits', value: 2 }, '2 unpushed', '2 commits that exist nowhere else'],
    [{ kind: 'currentBranch' }, 'checked out', 'checked out here'],
    [{ kind: 'trunk' }, 'trunk', 'the trunk'],
    [{ kind: 'partOfStack' }, 'in a stack', 'part of a stack'],
    [{ kind: 'checkedOutElsewhere' }, 'in a worktree', 'checked out in another worktree'],
  ] as [PruneRefusal, string, string][])('%j', (refusal, short, long) => {
    expect(refusalShortText(refusal)).toBe(short)
    expect(refusalText(refusal)).toBe(long)
  })
})

describe('relativeTime', () => {
  const now = Date.parse('2026-06-15T12:00:00Z')
  const secs = now / 1000
  const rtf = new Intl.RelativeTimeFormat(undefined, { numeric: 'auto' })
  it.each([
    ['90 seconds ago rounds up to two minutes', secs - 90, rtf.format(-2, 'minute')],
    ['59 seconds stays in seconds', secs - 59, rtf.format(-59, 'second')],
    ['60 seconds is one minute', secs - 60, rtf.format(-1, 'minute')],
    ['in the future counts as now', secs + 500, rtf.format(-0, 'second')],
    ['one day back', secs - 86400, rtf.format(-1, 'day')],
    ['seven days is a week', secs - 7 * 86400, rtf.format(-1, 'week')],
    ['a date text', '2026-06-15T11:00:00Z', rtf.format(-1, 'hour')],
    ['two years', secs - 2 * 365 * 86400, rtf.format(-2, 'year')],
    ['an unparsable text', 'not a date', ''],
  ])('%s', (_name, value, text) => {
    expect(relativeTime(value, now)).toBe(text)
  })
})

describe('small names', () => {
  it.each([['merge', 'merge'], ['rebase', 'rebase'], ['cherryPick', 'cherry-pick'], ['revert', 'revert'], ['bisect', 'operation']])(
    'operationName(%s)', (value, text) => expect(operationName(value)).toBe(text),
  )
  it.each([['MacIntel', 'Finder'], ['Win32', 'File Explorer'], ['Linux x86_64', 'Files']])(
    'fileManagerName(%s)', (platform, name) => expect(fileManagerName(platform)).toBe(name),
  )
})
