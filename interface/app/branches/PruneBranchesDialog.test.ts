import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import type { PruneCandidate, PruneReason, PruneReview } from '../records'

// The backend as a table of answers per command; every call is recorded.
const calls: [string, Record<string, unknown>][] = []
let answers: Record<string, (args: Record<string, unknown>) => unknown> = {}
vi.mock('../../framework/core', () => ({
  invoke: async (command: string, args: Record<string, unknown>) => {
    calls.push([command, args])
    const answer = answers[command]
    if (!answer) throw new Error(`unexpected ${command}`)
    return answer(args)
  },
}))
vi.mock('../toast', () => ({ notify: vi.fn(), notifyError: vi.fn() }))

const { default: PruneBranchesDialog } = await import('./PruneBranchesDialog.vue')
const { deletionPlan } = await import('./pruneRules')
const toast = await import('../toast')

function candidate(name: string, reason: PruneReason, secs = 100): PruneCandidate {
  return {
    branch: {
      name, isCurrent: false, upstream: null, isUpstreamGone: false, unpushedCommits: 0, isMergedIntoTrunk: false,
      lastCommit: { secs_since_epoch: secs, nanos_since_epoch: 0 }, hasWorktree: false,
    },
    reason,
  }
}

const first: PruneReview = {
  candidates: [
    candidate('squashed', { kind: 'pullRequestMerged', value: 21 }),
    candidate('closed', { kind: 'pullRequestClosed', value: 23 }),
    candidate('gone', { kind: 'upstreamGone' }),
    candidate('old', { kind: 'stale', value: 120 }),
  ],
  kept: [
    { name: 'main', refusal: { kind: 'currentBranch' } },
    { name: 'wip', refusal: { kind: 'unpushedCommits', value: 1 } },
  ],
  trunk: 'origin/main',
}

let mounted: VueWrapper | null = null
let reviews: (PruneReview | Error)[] = []
beforeEach(() => {
  calls.length = 0
  vi.mocked(toast.notifyError).mockClear()
  reviews = []
  answers = {
    prune_review: () => {
      const next = reviews.length > 1 ? reviews.shift()! : reviews[0]
      if (next instanceof Error) throw next
      return next
    },
    delete_branches: ({ branches }) =>
      (branches as string[]).map((branch) => ({ branch, deleted: branch !== 'gone', refusal: branch === 'gone' ? 'not merged' : null })),
  }
})
afterEach(() => {
  mounted?.unmount()
  mounted = null
  document.body.innerHTML = ''
})

const ticked = () =>
  [...document.querySelectorAll<HTMLElement>('[data-candidate]')]
    .filter((row) => row.querySelector<HTMLInputElement>('input')!.checked)
    .map((row) => row.dataset.candidate)
function button(text: string | RegExp): HTMLButtonElement {
  const found = [...document.querySelectorAll<HTMLButtonElement>('button')].find((b) =>
    typeof text === 'string' ? b.textContent?.trim() === text : text.test(b.textContent?.trim() ?? ''))
  if (!found) throw new Error(`no button ${text}`)
  return found
}
async function open(props: Record<string, unknown> = {}): Promise<void> {
  mounted = mount(PruneBranchesDialog, { props: { root: '/r', open: true, ...props }, attachTo: document.body })
  await flushPromises()
}

describe('PruneBranchesDialog', () => {
  it('shows candidates with their reasons, preselects the merged ones and says why the rest stay', async () => {
    reviews = [first]
    await open()
    expect(calls[0]).toEqual(['prune_review', { root: '/r', trunk: '', staleAfterDays: 90, forge: 'unknown' }])
    const text = document.body.textContent ?? ''
    expect(text).toContain('Measured against origin/main.')
    expect(text).toContain('4 can go')
    expect(text).toContain('#21 merged')
    expect(text).toContain('#23 closed without merging')
    const old = document.querySelector('[data-candidate="old"]')!.textContent
    expect(old).toContain('no commits in 120 days')
    expect(old).toContain('not known to be merged')
    expect(ticked()).toEqual(['squashed', 'gone'])
    expect(text).toContain('Keeping 2 branches')
    expect(document.querySelector('[data-kept="wip"]')!.textContent).toContain('1 commit that exist nowhere else')
    expect(button('Delete 2 Branches')).toBeTruthy()
  })

  it('deletes after asking, forcing only the merged pull request, and leaves a branch that changed', async () => {
    const changed: PruneReview = { ...first, candidates: first.candidates.map((c) => c.branch.name === 'old' ? candidate('old', c.reason, 999) : c) }
    const after: PruneReview = { candidates: [candidate('gone', { kind: 'upstreamGone' })], kept: first.kept, trunk: 'origin/main' }
    reviews = [first, changed, after]
    await open()
    button('all').click()
    await flushPromises()
    button('Delete 4 Branches').click()
    await flushPromises()
    expect(document.body.textContent).toContain('Delete 4 branches?')
    expect(calls.filter(([c]) => c === 'delete_branches')).toHaveLength(0)
    button('Delete').click()
    await flushPromises()
    expect(calls.find(([c]) => c === 'delete_branches')).toEqual(
      ['delete_branches', { root: '/r', branches: ['squashed', 'closed', 'gone'], force: ['squashed'] }])
    const results = [...document.querySelectorAll('[data-testid="prune-results"] li')].map((li) => li.textContent?.trim())
    expect(results).toEqual([
      'Deleted squashed', 'Deleted closed', 'Kept gone — git refused', 'Kept old — it changed since the review',
    ])
    expect(ticked()).toEqual([])
    expect(() => button(/^Delete \d/)).toThrow()
    expect(mounted!.emitted('pruned')).toEqual([[2]])
  })

  it('starts every opening with nothing ticked, even when the review fails', async () => {
    reviews = [first]
    await open()
    ;(document.querySelector('[data-candidate="closed"] input') as HTMLInputElement).click()
    await flushPromises()
    expect(ticked()).toEqual(['squashed', 'closed', 'gone'])
    await mounted!.setProps({ open: false })
    reviews = [new Error('git is not installed')]
    await mounted!.setProps({ open: true })
    await flushPromises()
    expect(toast.notifyError).toHaveBeenCalled()
    expect(document.body.textContent).toContain('Nothing to prune')
    expect(document.body.textContent).not.toContain('Keeping')
    expect(() => button(/^Delete \d/)).toThrow()
  })

  it('plans a deletion only for branches still offered unchanged', () => {
    const fresh: PruneReview = {
      candidates: [candidate('a', { kind: 'pullRequestMerged', value: 1 }), candidate('b', { kind: 'stale', value: 99 }, 5)],
      kept: [{ name: 'c', refusal: { kind: 'currentBranch' } }],
      trunk: null,
    }
    const before: PruneReview = {
      candidates: [candidate('a', { kind: 'upstreamGone' }), candidate('b', { kind: 'stale', value: 98 }), candidate('c', { kind: 'stale', value: 1 })],
      kept: [],
      trunk: null,
    }
    expect(deletionPlan(['c', 'b', 'a'], fresh, before)).toEqual({ branches: ['a'], force: ['a'], changed: ['c', 'b'] })
  })
})
