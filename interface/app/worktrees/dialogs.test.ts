import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import type { Worktree, WorktreeLayout } from '../records'

const backend = await vi.hoisted(async () => (await import('../testing/backend')).fakeBackend({ strict: true }))
vi.mock('../../framework/core', () => backend.core)
vi.mock('../toast', () => ({ notify: vi.fn(), notifyError: vi.fn() }))

const { default: NewWorktreeDialog } = await import('./NewWorktreeDialog.vue')
const { default: RemoveWorktreeDialog } = await import('./RemoveWorktreeDialog.vue')
const { default: FlattenRepositoryDialog } = await import('./FlattenRepositoryDialog.vue')
const settings = await import('../stores/repositorySettings')
const { repositoriesStore } = await import('../repositories/store')
const { shellStore } = await import('../shell/shellStore')

let mounted: VueWrapper | null = null
beforeEach(() => {
  backend.calls.length = 0
  localStorage.clear()
})
afterEach(() => {
  mounted?.unmount()
  mounted = null
  document.body.innerHTML = ''
})

function byText(selector: string, text: string): HTMLElement {
  const found = [...document.querySelectorAll<HTMLElement>(selector)].find((e) => e.textContent?.trim() === text)
  if (!found) throw new Error(`no ${selector} reading ${text}`)
  return found
}
async function chooseBranch(text: string): Promise<void> {
  const input = document.querySelector<HTMLInputElement>('[role="combobox"]')!
  input.value = text
  input.dispatchEvent(new Event('input'))
  input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
  await flushPromises()
}
const laidOut: WorktreeLayout = { isEnforced: true, home: '/w/shop/worktrees', repository: 'shop', conversion: null, flattening: null }

describe('NewWorktreeDialog', () => {
  it('names the folder from the backend, drops a late answer, and creates on an existing branch', async () => {
    const late: ((name: string) => void)[] = []
    backend.answers = {
      worktree_layout: () => laidOut,
      branches_without_a_worktree: () => ['feature/x'],
      detected_worktree_commands: () => ({ create: null, remove: null }),
      worktree_folder_name: ({ branch }) => (branch === 'slow' ? new Promise((resolve) => late.push(resolve)) : `${String(branch).replace(/\//g, '-')}-shop`),
      create_worktree: () => null,
    }
    mounted = mount(NewWorktreeDialog, { props: { root: '/w/shop/worktrees/shop', open: true }, attachTo: document.body })
    await flushPromises()
    await chooseBranch('slow')
    await chooseBranch('  feature/x ')
    late[0]('slow-shop')
    await flushPromises()
    const destination = () => document.querySelector('[data-testid="worktree-destination"]')!.textContent!.trim()
    expect(destination()).toBe('Goes to /w/shop/worktrees/feature-x-shop')
    expect(document.querySelector('[data-testid="worktree-branch-note"]')!.textContent!.trim()).toBe('feature/x will be checked out there.')
    byText('button', 'Create Worktree').click()
    await flushPromises()
    expect(backend.calls.at(-1)).toEqual(['create_worktree', { root: '/w/shop/worktrees/shop', path: '/w/shop/worktrees/feature-x-shop', branch: 'feature/x', createBranch: false }])
    expect(mounted.emitted('created')).toEqual([['/w/shop/worktrees/feature-x-shop', 'feature/x']])
  })

  it('hands a detected setup command over, storing it the first time', async () => {
    backend.answers = {
      worktree_layout: () => laidOut,
      branches_without_a_worktree: () => [],
      detected_worktree_commands: () => ({ create: 'script/worktree-add {branch}', remove: null }),
      worktree_folder_name: () => 'new-shop',
    }
    mounted = mount(NewWorktreeDialog, { props: { root: '/r', open: true }, attachTo: document.body })
    await flushPromises()
    await chooseBranch('new')
    byText('button', 'Create Branch and Worktree').click()
    await flushPromises()
    expect(mounted.emitted('setUp')).toEqual([['new', 'script/worktree-add {branch}']])
    expect(settings.settingsFor('/r').worktreeCreateCommand).toBe('script/worktree-add {branch}')
    expect(backend.calls.some(([command]) => command === 'create_worktree')).toBe(false)
  })

  it('shows the conversion with its refusal in place of the button', async () => {
    backend.answers = {
      worktree_layout: () => ({
        ...laidOut, isEnforced: false,
        conversion: { main: { from: '/w/shop', to: '/w/shop/worktrees/shop', name: 'shop', branch: 'main' }, strays: [], refusal: 'Finish the merge first — it cannot be carried across.' },
      }),
      branches_without_a_worktree: () => [],
      detected_worktree_commands: () => ({ create: null, remove: null }),
    }
    mounted = mount(NewWorktreeDialog, { props: { root: '/w/shop', open: true }, attachTo: document.body })
    await flushPromises()
    expect(document.querySelector('[data-testid="conversion-refusal"]')!.textContent).toBe('Finish the merge first — it cannot be carried across.')
    expect(byText('button', 'Set Up Worktrees').hasAttribute('disabled')).toBe(true)
  })
})

const tree: Worktree = { path: '/w/shop/worktrees/x-shop', branch: 'x', head: 'abc', isMain: false, isLocked: false, lockReason: null, isBare: false, isPrunable: false }

describe('RemoveWorktreeDialog', () => {
  it('lists what would be lost, and after a refusal opens again offering to force it', async () => {
    let refuse = true
    backend.answers = {
      uncommitted_in_worktree: () => [{ path: 'notes.txt', originalPath: null, indexChange: 'unmodified', worktreeChange: 'untracked', conflict: null }],
      ignored_in_worktree: () => ({ count: 0, first: [] }),
      remove_worktree: ({ force }) => {
        if (refuse && !force) throw new Error('fatal: contains modified or untracked files')
        return null
      },
    }
    const order: string[] = []
    mounted = mount(RemoveWorktreeDialog, {
      props: { root: '/w/shop', tree, hasChanges: false, beforeRemoving: async () => { order.push('hook') } },
      attachTo: document.body,
    })
    await flushPromises()
    expect(document.body.textContent).toContain('/w/shop/worktrees/x-shop goes. The branch x stays')
    byText('button', 'Remove').click()
    await flushPromises()
    expect(order).toEqual(['hook'])
    expect(mounted.emitted('removed')).toBeUndefined()
    expect(mounted.emitted('kept')).toEqual([[tree.path]])
    expect(document.querySelector('[data-testid="remove-error"]')!.textContent).toContain('modified or untracked')
    byText('button', 'Delete 1 file and remove it').click()
    await flushPromises()
    expect(backend.calls.at(-1)).toEqual(['remove_worktree', { root: '/w/shop', path: tree.path, force: true }])
    expect(mounted.emitted('removed')).toEqual([['Removed the worktree; its branch stays', tree.path]])
  })

  it('names the ignored files that removal deletes even when nothing is uncommitted', async () => {
    backend.answers = {
      ignored_in_worktree: ({ path }) => (path === tree.path ? { count: 7, first: ['.env', 'build/a.o', 'build/b.o'] } : null),
      remove_worktree: () => null,
    }
    mounted = mount(RemoveWorktreeDialog, { props: { root: '/w/shop', tree }, attachTo: document.body })
    await flushPromises()
    expect(document.querySelector('[data-testid="remove-ignored"]')!.textContent).toBe(
      'Removing it also deletes 7 ignored files that git does not keep — .env, build/a.o, build/b.o and 4 more. Move any you want to keep out of the folder first.')
    expect(byText('button', 'Remove')).toBeTruthy()
  })
})

describe('FlattenRepositoryDialog', () => {
  it('runs the hook before flattening and treats a failure that moved the checkout as done', async () => {
    const plan = { from: '/w/shop/worktrees/x-shop', to: '/w/shop', branch: 'x', others: [], refusal: null }
    backend.answers = {
      worktree_layout: ({ root }) => {
        if (root === plan.from && backend.calls.some(([c]) => c === 'flatten_worktree_layout')) throw new Error('could not run git')
        return { ...laidOut, flattening: plan }
      },
      flatten_worktree_layout: () => { throw new Error('git reset failed') },
    }
    const order: string[] = []
    mounted = mount(FlattenRepositoryDialog, {
      props: { root: plan.from, open: true, beforeFlattening: async () => { order.push('hook') } },
      attachTo: document.body,
    })
    await flushPromises()
    expect(document.body.textContent).toContain('Your checkout at /w/shop/worktrees/x-shop moves up to /w/shop')
    byText('button', 'Flatten Repository').click()
    await flushPromises()
    expect(order).toEqual(['hook'])
    expect(mounted.emitted('flattened')).toEqual([[plan]])
  })

  it('leaves a refresh asked for while the checkout moves to the refresh after it', async () => {
    const plan = { from: '/w/shop/worktrees/x-shop', to: '/w/shop', branch: 'x', others: [], refusal: null }
    let finish = (_: unknown) => {}
    backend.answers = {
      worktree_layout: () => ({ ...laidOut, flattening: plan }),
      flatten_worktree_layout: () => new Promise((resolve) => { finish = resolve }),
    }
    repositoriesStore.add(plan.from)
    mounted = mount(FlattenRepositoryDialog, {
      props: { root: plan.from, open: true, beforeFlattening: async () => {} },
      attachTo: document.body,
    })
    await flushPromises()
    byText('button', 'Flatten Repository').click()
    await flushPromises()
    // the watcher sees the checkout go: read now, the moved folder would read as moved by someone else
    await shellStore.refresh()
    expect(backend.calls.map(([c]) => c)).not.toContain('repository_snapshot')
    finish(plan)
    await flushPromises()
    expect(mounted.emitted('flattened')).toEqual([[plan]])
  })
})
