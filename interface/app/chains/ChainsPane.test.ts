import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import type { ChainView } from './chains'
import type { PullRequest } from '../records'

const calls: [string, Record<string, unknown>][] = []
let chains: ChainView[] = []
let merge: (args: Record<string, unknown>) => Promise<unknown> = async () => ({ merged: [3], stoppedAt: null, message: 'Merged 1 change' })
vi.mock('../../framework/core', () => ({
  invoke: async (command: string, args: Record<string, unknown>) => {
    calls.push([command, args])
    if (command === 'change_chains') return chains
    if (command === 'merge_method_warning') return null
    if (command === 'merge_chain') return merge(args)
    if (command === 'register_stack') return ''
    throw new Error(`unexpected ${command}`)
  },
}))
vi.mock('../toast', () => ({ notify: vi.fn(), notifyError: vi.fn() }))
const { default: ChainsPane } = await import('./ChainsPane.vue')
const { forgeStore } = await import('../shell/forge')
const toast = await import('../toast')

const pr = (number: number, base: string, head: string, extra: Partial<PullRequest> = {}): PullRequest => ({
  number, title: `PR ${number}`, baseRefName: base, headRefName: head, isDraft: false, url: '', checkState: 'passing',
  headRefOid: '', author: '', mergeState: 'clean', reviewStatus: 'none', reviews: [], ...extra,
})
function chain(requests: ReturnType<typeof pr>[], blockers: (string | null)[], extra: Partial<ChainView> = {}): ChainView {
  let open = true
  return {
    pullRequests: requests, trunk: requests[0].baseRefName, isStack: requests.length > 1,
    canMergeAll: blockers.every((b) => b === null), blockers,
    mergeableUpTo: blockers.map((b) => (open = open && b === null)), blockedSummary: null, isRegistered: false, ...extra,
  }
}

let mounted: VueWrapper | null = null
afterEach(() => {
  mounted?.unmount()
  mounted = null
  document.body.innerHTML = ''
  calls.length = 0
})

function onForge(forge: 'gitHub' | 'gitLab' | 'unknown'): void {
  const nouns = { gitHub: ['pull request', '#', 'GitHub'], gitLab: ['merge request', '!', 'GitLab'], unknown: ['change', '#', 'the forge'] }
  const [changeNoun, changeSigil, name] = nouns[forge]
  forgeStore.report.value = { ...forgeStore.report.value, forge, changeNoun, changeSigil, name }
}

async function show(currentBranch: string | null = null): Promise<VueWrapper> {
  mounted = mount(ChainsPane, { props: { root: '/r', currentBranch, refreshToken: 0 }, attachTo: document.body })
  await flushPromises()
  return mounted
}
const layerButtons = (w: VueWrapper, number: number) => w.get(`[data-layer="${number}"]`).findAll('button').map((b) => b.text())

describe('ChainsPane', () => {
  it('shows each layer with its one action, the tip first', async () => {
    onForge('gitHub')
    chains = [
      chain([pr(3, 'main', 'a'), pr(5, 'a', 'b', { checkState: 'failing' }), pr(8, 'b', 'c')], [null, 'checks failing', null]),
      chain([pr(4, 'main', 'x'), pr(6, 'x', 'y')], ['conflicts', null]),
      chain([pr(9, 'main', 'z', { isDraft: true })], ['draft']),
    ]
    const w = await show('b')
    expect(w.text()).toContain('Pull Requests')
    expect(w.get('[data-testid="chains-count"]').text()).toBe('6 open in 3 chains')
    expect(w.findAll('[data-chain="0"] [data-testid="layer"]').map((l) => l.attributes('data-layer'))).toEqual(['8', '5', '3'])
    // Failing checks show as the checks badge, and stop the merge above them.
    expect(w.get('[data-layer="5"] [data-testid="status"]').text()).toBe('Checks Failed')
    expect(layerButtons(w, 3)).toContain('Merge')
    expect(layerButtons(w, 8).some((t) => t.startsWith('Merge'))).toBe(false)
    // The checked-out layer offers no check out.
    expect(w.get('[data-layer="5"]').text()).toContain('checked out')
    expect(layerButtons(w, 5)).not.toContain('Check Out')
    // A conflict offers Resolve, never a merge.
    expect(layerButtons(w, 4)).toContain('Resolve')
    expect(layerButtons(w, 4)).not.toContain('Merge')
    expect(w.get('[data-layer="9"]').text()).toContain('draft')
    expect(w.get('[data-chain="2"]').text()).not.toContain('layers')
    expect(w.get('[data-chain="0"]').text()).toContain('3 layers')
  })

  it('merges up to a layer, keeps every row action off meanwhile, and reports a stop as an error', async () => {
    onForge('gitHub')
    chains = [chain([pr(3, 'main', 'a'), pr(5, 'a', 'b')], [null, null]), chain([pr(4, 'main', 'x')], [null])]
    let release: () => void = () => {}
    merge = () => new Promise((resolve) => {
      release = () => resolve({ merged: [3], stoppedAt: 5, message: 'Merged 1 of 2, then stopped: Base branch was modified' })
    })
    const w = await show()
    await w.get('[data-layer="5"]').findAll('button').find((b) => b.text() === 'Merge 2')!.trigger('click')
    await flushPromises()
    expect(calls.find(([c]) => c === 'merge_chain')![1]).toMatchObject({ root: '/r', upTo: 5, forge: 'gitHub' })
    expect(w.get('[data-layer="4"]').findAll('button').filter((b) => b.text() === 'Merge')[0].attributes('disabled')).toBeDefined()
    const loads = calls.filter(([c]) => c === 'change_chains').length
    release()
    await flushPromises()
    expect(toast.notifyError).toHaveBeenCalledWith('Merged 1 of 2, then stopped: Base branch was modified')
    expect(calls.filter(([c]) => c === 'change_chains').length).toBe(loads + 1)
    expect(w.emitted('changed')).toHaveLength(1)
  })

  it('registers an unregistered chain after confirming, beside Add a layer', async () => {
    onForge('gitHub')
    chains = [chain([pr(3, 'main', 'a'), pr(5, 'a', 'b')], [null, null])]
    const w = await show()
    const header = () => w.get('[data-chain="0"]')
    expect(header().text()).toContain('not registered')
    expect(header().text()).toContain('Add a layer')
    await header().findAll('button').find((b) => b.text() === 'Register as a stack')!.trigger('click')
    expect(header().text()).toContain('Rebases all 2 branches and re-runs their checks')
    await header().findAll('button').find((b) => b.text() === 'Register')!.trigger('click')
    await flushPromises()
    expect(calls.find(([c]) => c === 'register_stack')![1]).toEqual({ root: '/r', branches: ['a', 'b'] })
    expect(toast.notify).toHaveBeenCalledWith('Registered the stack')
    await header().findAll('button').find((b) => b.text() === 'Add a layer')!.trigger('click')
    expect(w.emitted('addLayer')).toEqual([['b']])
  })

  it('offers no merge on GitLab, and names a missing forge', async () => {
    onForge('gitLab')
    chains = [chain([pr(3, 'main', 'a')], [null])]
    let w = await show()
    expect(w.text()).toContain('Merge Requests')
    expect(layerButtons(w, 3).some((t) => t.startsWith('Merge'))).toBe(false)
    mounted?.unmount()
    onForge('unknown')
    chains = []
    w = await show()
    expect(w.text()).toContain('Changes')
    expect(w.text()).toContain('No forge for this repository')
    expect(w.text()).not.toContain('New change')
  })
})
