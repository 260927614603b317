import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import type { BranchListing } from '../records'

const calls: [string, Record<string, unknown>][] = []
let rows: BranchListing[] = []
vi.mock('../../framework/core', () => ({
  invoke: async (command: string, args: Record<string, unknown>) => {
    calls.push([command, args])
    if (command === 'branch_listing') return rows
    if (command === 'delete_branch_everywhere') {
      rows = rows.filter((r) => r.name !== args.branch)
      return null
    }
    throw new Error(`unexpected ${command}`)
  },
}))
vi.mock('../toast', () => ({ notify: vi.fn(), notifyError: vi.fn() }))
const { default: BranchesPane } = await import('./BranchesPane.vue')
const toast = await import('../toast')

function row(name: string, extra: Partial<BranchListing> = {}): BranchListing {
  return {
    name, places: { local: true, remote: false }, isCurrent: false, lastCommit: 1_700_000_000, author: 'Ann', ahead: 2,
    behind: 5, isMergedIntoTrunk: false, isTrunk: false, isRemoteDefault: false, pullRequest: null, checkState: null,
    finishedPullRequest: null, wasMerged: false, keepBecause: null, ...extra,
  }
}

let mounted: VueWrapper | null = null
afterEach(() => {
  mounted?.unmount()
  mounted = null
  document.body.innerHTML = ''
  calls.length = 0
})

describe('BranchesPane', () => {
  it('lists every branch with its counts, first without the forge and then with it', async () => {
    rows = [
      row('main', { isTrunk: true, isCurrent: true, ahead: 0, behind: 0, places: { local: true, remote: true } }),
      row('feat/x', { pullRequest: 12, checkState: 'failing', wasMerged: false }),
      row('gone', { places: { local: false, remote: true }, ahead: null, behind: null }),
    ]
    mounted = mount(BranchesPane, { props: { root: '/r', forge: 'gitHub' }, attachTo: document.body })
    await flushPromises()
    expect(calls.map(([, args]) => args.forge)).toEqual([null, 'gitHub'])
    expect(mounted.text()).toContain('3 in this repository')
    const feature = mounted.get('[data-testid="branch-row-feat/x"]')
    expect(feature.get('[data-column="ahead"]').text()).toBe('2')
    expect(feature.get('[data-column="behind"]').text()).toBe('5')
    expect(feature.text()).toContain('#12')
    expect(mounted.get('[data-testid="branch-row-gone"] [data-column="ahead"]').text()).toBe('')
    expect(mounted.get('[data-testid="branch-row-main"] input').attributes('disabled')).toBeDefined()
    expect(mounted.get('[data-testid="branch-row-main"]').text()).toContain('trunk')
  })

  it('deletes the ticked branches after confirming, with force for a merged request', async () => {
    rows = [row('main', { isTrunk: true }), row('a', { wasMerged: true }), row('b', { places: { local: true, remote: true } })]
    mounted = mount(BranchesPane, { props: { root: '/r' }, attachTo: document.body })
    await flushPromises()
    await mounted.get('[aria-label="Prune a"]').setValue(true)
    await mounted.get('[aria-label="Prune b"]').setValue(true)
    const bulk = mounted.findAll('button').find((b) => b.text() === 'Delete 2')!
    await bulk.trigger('click')
    await flushPromises()
    expect(document.body.textContent).toContain('Delete 2 branches?')
    const dialog = document.querySelector('[role="alertdialog"]')!
    const confirm = [...dialog.querySelectorAll('button')].find((b) => b.textContent?.trim() === 'Delete 2')!
    expect([...dialog.querySelectorAll('button')].some((b) => b.textContent?.trim() === 'Keep Them')).toBe(true)
    confirm.click()
    await flushPromises()
    const deletions = calls.filter(([command]) => command === 'delete_branch_everywhere').map(([, args]) => args)
    expect(deletions).toEqual([
      { root: '/r', branch: 'a', locally: true, onRemote: false, force: true },
      { root: '/r', branch: 'b', locally: true, onRemote: true, force: false },
    ])
    expect(toast.notify).toHaveBeenCalledWith('Deleted 2 branches')
    expect(mounted.emitted('changed')).toHaveLength(1)
    expect(mounted.find('[data-testid="branch-row-a"]').exists()).toBe(false)
  })

  it('says why nothing shows', async () => {
    rows = [row('main', { isTrunk: true })]
    mounted = mount(BranchesPane, { props: { root: '/r' }, attachTo: document.body })
    await flushPromises()
    const search = mounted.get('input[placeholder="Search branches"]')
    await search.setValue('zzz')
    expect(mounted.text()).toContain('No branch matches')
    await search.setValue('')
    await mounted.findAll('[role="tab"]').find((t) => t.text() === 'Done')!.trigger('click')
    expect(mounted.text()).toContain('Only the trunk')
  })
})
