import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import type { Worktree, WorktreeLayout } from '../records'

const backend = await vi.hoisted(async () => (await import('../testing/backend')).fakeBackend({ strict: true }))
vi.mock('../../framework/core', () => backend.core)
vi.mock('../toast', () => ({ notify: vi.fn(), notifyError: vi.fn(), notifyWarning: vi.fn() }))

const { default: WorktreesPane } = await import('./WorktreesPane.vue')
const { openRun, runs } = await import('./setupRuns')

const tree = (path: string, branch: string): Worktree => ({
  path, branch, head: '1a2b3c4d5e', isMain: false, isLocked: false, lockReason: null, isBare: false, isPrunable: false,
})
const laidOut: WorktreeLayout = { isEnforced: true, home: '/w/shop/worktrees', repository: 'shop', conversion: null, flattening: null }

let mounted: VueWrapper | null = null
afterEach(() => {
  mounted?.unmount()
  mounted = null
  document.body.innerHTML = ''
  openRun.value = null
  for (const id of Object.keys(runs)) delete runs[id]
})

describe('the worktree list', () => {
  it('keeps a worktree just made selected, its failed hook\'s log open, when a list read before it was made comes back last', async () => {
    const trunk = tree('/w/shop/worktrees/shop', 'main')
    const made = tree('/w/shop/worktrees/feature', 'feature')
    const lists: ((list: Worktree[]) => void)[] = []
    backend.answers = {
      worktrees: () => new Promise((resolve) => lists.push(resolve)),
      worktree_layout: () => laidOut,
      worktree_urls: () => ({}),
      pending_work: () => [],
      repository_snapshot: () => ({ statuses: [] }),
    }
    mounted = mount(WorktreesPane, { props: { root: trunk.path }, attachTo: document.body })
    await flushPromises()
    lists.shift()!([trunk])
    await flushPromises()

    // A refresh reads the list while the worktree is being made; once made, the pane selects it,
    // its create hook fails, and the refresh that follows the creation reads the list again.
    await mounted.setProps({ refreshToken: 1 })
    await flushPromises()
    await mounted.setProps({ justCreated: made.path })
    runs[made.path] = { lines: [{ text: 'no node_modules to copy', isError: false }], done: true, failed: true, startedAt: 0, finishedAt: 1, status: 3 }
    openRun.value = made.path
    await mounted.setProps({ refreshToken: 2 })
    await flushPromises()
    const [before, after] = lists.splice(0)
    after([trunk, made])
    await flushPromises()
    before([trunk])
    await flushPromises()

    expect(openRun.value).toBe(made.path)
    expect(mounted.find('[data-testid="setup-line"]').text()).toBe('no node_modules to copy')
    expect(mounted.find('[data-testid="worktree-run"]').text()).toBe('setup failed')
  })
})
