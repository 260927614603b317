import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import type { PruneCandidate, PruneReason, PruneReview } from '../records'
import { byText, type } from '../testing/dom'

const backend = await vi.hoisted(async () => (await import('../testing/backend')).fakeBackend({ strict: true }))
vi.mock('../../framework/core', () => backend.core)
vi.mock('../toast', () => ({ notify: vi.fn(), notifyError: vi.fn() }))

const { default: NewBranchDialog } = await import('./NewBranchDialog.vue')
const { default: PruneBranchesDialog } = await import('./PruneBranchesDialog.vue')
const { default: RemotesDialog } = await import('./RemotesDialog.vue')
const { default: SwitchBranchDialog } = await import('./SwitchBranchDialog.vue')
const toast = await import('../toast')
const { deletionPlan } = await import('./pruneRules')

let mounted: VueWrapper | null = null
beforeEach(() => {
  backend.calls.length = 0
  vi.mocked(toast.notify).mockClear()
})
afterEach(() => {
  mounted?.unmount()
  mounted = null
  document.body.innerHTML = ''
})

describe('NewBranchDialog', () => {
  beforeEach(() => {
    backend.answers = {
      branch_choices: () => ({ branches: [], startingPoints: ['main', 'origin/main', 'origin/dev'], defaultRemoteBranch: 'origin/main' }),
      branch_prefixes: () => [{ name: 'feat', explanation: 'A new capability' }, { name: 'fix', explanation: 'A defect repaired' }],
      branch_name_preview: ({ prefix, description }) => {
        const slug = String(description).toLowerCase().replace(/\s+/g, '-')
        return prefix ? `${prefix}/${slug}` : slug
      },
      create_branch: () => null,
    }
  })

  it('previews the name as the description is typed and creates it from the remote trunk', async () => {
    mounted = mount(NewBranchDialog, { props: { root: '/r', open: true }, attachTo: document.body })
    await flushPromises()
    const preview = () => document.querySelector('[data-testid="branch-preview"]')!.textContent
    expect(preview()).toBe('feat/')
    expect(document.body.textContent).toContain("Branched from the remote's trunk.")
    await type(document.querySelector('[data-testid="branch-description"]')!, 'New login')
    expect(preview()).toBe('feat/new-login')
    byText('button', 'Create Branch and Switch To It').click()
    await flushPromises()
    expect(backend.calls.at(-1)).toEqual(['create_branch', { root: '/r', name: 'feat/new-login', startPoint: 'origin/main' }])
    expect(mounted.emitted('created')).toEqual([['feat/new-login']])
  })

  it('announces a stack when it starts from another branch', async () => {
    mounted = mount(NewBranchDialog, { props: { root: '/r', open: true, from: 'origin/dev' }, attachTo: document.body })
    await flushPromises()
    expect(document.body.textContent).toContain('Built on another branch — prepared as a stack.')
    expect(byText('button', 'Create Branch and Switch To It').hasAttribute('disabled')).toBe(true)
  })
})

describe('SwitchBranchDialog', () => {
  it('renames the current branch and says the remote keeps the old name', async () => {
    backend.answers = {
      branch_choices: () => ({
        branches: [{ name: 'feat/a', isCurrent: true, upstream: 'origin/feat/a' }, { name: 'main', isCurrent: false, upstream: null }],
        startingPoints: [], defaultRemoteBranch: null,
      }),
      rename_branch: () => null,
    }
    mounted = mount(SwitchBranchDialog, { props: { root: '/r', open: true }, attachTo: document.body })
    await flushPromises()
    expect(document.body.textContent).toContain('Currently on feat/a.')
    byText('button', 'Rename feat/a').click()
    await flushPromises()
    await type(document.querySelector('input[placeholder="New name"]')!, ' feat/b ')
    byText('button', 'Rename').click()
    await flushPromises()
    expect(backend.calls.at(-1)).toEqual(['rename_branch', { root: '/r', from: 'feat/a', to: 'feat/b' }])
    expect(toast.notify).toHaveBeenCalledWith('Renamed to feat/b — the remote branch is still feat/a')
    expect(mounted.emitted('switched')).toHaveLength(1)
  })
})

describe('RemotesDialog', () => {
  let listed: { name: string; fetchUrl: string; pushUrl: string }[]
  beforeEach(() => {
    listed = [{ name: 'origin', fetchUrl: 'https://***@h/o/r', pushUrl: 'git@h:o/r' }]
    backend.answers = {
      remotes: () => listed,
      add_remote: ({ name, url }) => {
        listed.push({ name: String(name), fetchUrl: String(url), pushUrl: String(url) })
        return null
      },
      remove_remote: ({ name }) => {
        listed = listed.filter((r) => r.name !== name)
        return null
      },
    }
  })

  it('lists remotes, adds one and removes one after asking', async () => {
    mounted = mount(RemotesDialog, { props: { root: '/r', open: true, trackedRemote: 'origin' }, attachTo: document.body })
    await flushPromises()
    const origin = document.querySelector('[data-testid="remote-origin"]')!
    expect(origin.textContent).toContain('tracking')
    expect(origin.textContent).toContain('pushes elsewhere')
    expect(origin.textContent).toContain('https://***@h/o/r')

    const add = byText('button', 'Add')
    await type(document.querySelector('input[placeholder="name"]')!, ' origin ')
    await type(document.querySelector('input[placeholder="https://… or git@…"]')!, '/srv/up')
    expect(add.hasAttribute('disabled')).toBe(true)
    await type(document.querySelector('input[placeholder="name"]')!, ' upstream ')
    add.click()
    await flushPromises()
    expect(backend.calls).toContainEqual(['add_remote', { root: '/r', name: 'upstream', url: '/srv/up' }])
    expect(mounted.emitted('changed')).toEqual([['Added upstream']])
    expect(document.querySelector('[data-testid="remote-upstream"]')).not.toBeNull()

    ;(document.querySelector('[aria-label="Remove upstream"]') as HTMLElement).click()
    await flushPromises()
    expect(document.body.textContent).toContain('Remove it?')
    byText('button', 'Remove').click()
    await flushPromises()
    expect(mounted.emitted('changed')?.[1]).toEqual(['Removed upstream'])
    expect(document.querySelector('[data-testid="remote-upstream"]')).toBeNull()
  })
})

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

let reviews: (PruneReview | Error)[] = []
function answerReviews(): void {
  vi.mocked(toast.notifyError).mockClear()
  reviews = []
  backend.answers = {
    prune_review: () => {
      const next = reviews.length > 1 ? reviews.shift()! : reviews[0]
      if (next instanceof Error) throw next
      return next
    },
    delete_branches: ({ branches }) =>
      (branches as string[]).map((branch) => ({ branch, deleted: branch !== 'gone', refusal: branch === 'gone' ? 'not merged' : null })),
  }
}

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
  beforeEach(answerReviews)

  it('shows candidates with their reasons, preselects the merged ones and says why the rest stay', async () => {
    reviews = [first]
    await open()
    expect(backend.calls[0]).toEqual(['prune_review', { root: '/r', trunk: '', staleAfterDays: 90, forge: 'unknown' }])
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
    expect(backend.calls.filter(([c]) => c === 'delete_branches')).toHaveLength(0)
    button('Delete').click()
    await flushPromises()
    expect(backend.calls.find(([c]) => c === 'delete_branches')).toEqual(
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
