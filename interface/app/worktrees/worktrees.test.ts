import { beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import type { Flattening, LayoutConversion, RepositorySnapshot, Worktree, WorktreeLayout } from '../records'
import {
  containerOf, conversionParagraphs, defaultUrl, deleteLabel, flatteningParagraphs, listState, removalSentence,
  shownWorktrees, worktreeName,
} from './worktreeText'

type Handler = (args: Record<string, unknown>) => unknown
let handlers: Record<string, Handler> = {}
vi.mock('../../framework/core', () => ({
  invoke: (cmd: string, args: Record<string, unknown> = {}) =>
    Promise.resolve().then(() => (handlers[cmd] ? handlers[cmd](args) : null)),
  isDesktop: () => false,
  currentLabel: () => 'main',
}))
vi.mock('../../framework/event', () => ({ listen: async () => () => {} }))
const toasts: string[] = []
vi.mock('../toast', () => ({
  notify: (text: string) => toasts.push(text),
  notifyError: (value: unknown) => toasts.push(`error: ${String(value)}`),
  notifyWarning: () => {},
}))

const tree = (path: string, more: Partial<Worktree> = {}): Worktree => ({
  path, branch: 'main', head: '1a2b3c4d5e', isMain: false, isLocked: false, lockReason: null, isBare: false,
  isPrunable: false, ...more,
})

describe('worktree text', () => {
  it('names, addresses and folders', () => {
    expect(worktreeName(tree('/w', { branch: null }))).toBe('1a2b3c4')
    expect(worktreeName(tree('/w', { branch: 'fix/x' }))).toBe('fix/x')
    const urls: [string, string][] = [
      ['/w/shop/worktrees/checkout-flow', 'https://checkout-flow.localhost'],
      ['/w/shop/feature/', 'https://feature.localhost'],
      ['/', ''],
    ]
    for (const [path, url] of urls) expect(defaultUrl(path), path).toBe(url)
    expect(containerOf('/w/shop/worktrees')).toBe('/w/shop')
    expect(deleteLabel(1)).toBe('Delete 1 file and remove it')
    expect(deleteLabel(0)).toBe('Delete 0 files and remove it')
    expect(removalSentence({ path: '/w/x', branch: null }, '/w')).toBe(
      '~/x goes. The branch it is on stays — a worktree is a place to work, and being done with the place is not being done with the work.')
  })

  it('lists neither the main entry nor hidden ones, and picks the list state in order', () => {
    const listed = [tree('/w/.git', { isMain: true, isBare: true }), tree('/w/a'), tree('/w/b')]
    expect(shownWorktrees(listed, new Set(['/w/b'])).map((t) => t.path)).toEqual(['/w/a'])
    const laid: WorktreeLayout = { isEnforced: true, home: '/w/worktrees', repository: 'w', conversion: null, flattening: null }
    const plain = { ...laid, isEnforced: false }
    const cases: [Parameters<typeof listState>[0], string][] = [
      [{ loaded: false, error: 'x', layout: null, shown: 0 }, 'reading'],
      [{ loaded: true, error: 'x', layout: plain, shown: 0 }, 'error'],
      [{ loaded: true, error: null, layout: plain, shown: 0 }, 'notSetUp'],
      [{ loaded: true, error: null, layout: laid, shown: 0 }, 'none'],
      [{ loaded: true, error: null, layout: laid, shown: 0, orphanRuns: 1 }, 'rows'],
      [{ loaded: true, error: null, layout: plain, shown: 2 }, 'rows'],
    ]
    for (const [input, state] of cases) expect(listState(input)).toBe(state)
  })

  it('says what conversion and flattening move', () => {
    const layout: WorktreeLayout = { isEnforced: false, home: '/w/shop/worktrees', repository: 'shop', conversion: null, flattening: null }
    const plan: LayoutConversion = {
      main: { from: '/w/shop', to: '/w/shop/worktrees/shop', name: 'shop', branch: 'main' },
      strays: [
        { from: '/w/a', to: '/w/shop/worktrees/a-shop', name: 'a-shop', branch: 'a' },
        { from: '/w/b', to: '/w/shop/worktrees/b-shop', name: 'b-shop', branch: 'b' },
      ],
      refusal: null,
    }
    expect(conversionParagraphs(layout, plan, '/w').slice(1, 3)).toEqual([
      'Velmor keeps every checkout of a repository together: ~/shop/.git holds the history, and each checkout lives in ~/shop/worktrees.',
      "Setting that up moves your checkout to ~/shop/worktrees/shop — every file, including changes you haven't committed — and moves ~/a to a-shop, ~/b to b-shop.",
    ])
    const flat: Flattening = { from: '/w/shop/worktrees/x', to: '/w/shop', branch: '', others: [{ path: '/w/p', name: 'p' }, { path: '/w/q', name: 'q' }], refusal: null }
    const said = flatteningParagraphs(flat, '/w')
    expect(said[1]).toBe("Your checkout at ~/shop/worktrees/x moves up to ~/shop — every file, including changes you haven't committed — and the repository is an ordinary clone again, on its branch.")
    expect(said[2]).toBe('The other worktrees are removed — ~/p, ~/q — and their branches stay. Nothing uncommitted is removed: this is refused while any of them holds work.')
  })
})

function snapshot(root: string, more: Partial<RepositorySnapshot> = {}): RepositorySnapshot {
  return {
    root, branch: 'main', statuses: [], isMerging: false, isRebasing: false, stopped: null, stashCount: 0,
    branchCount: 1, worktreeCount: 1, isBare: false, emptyPick: false, ...more,
  }
}
const settle = async () => {
  for (let i = 0; i < 20; i++) await Promise.resolve()
  await nextTick()
}

describe('following moved checkouts', () => {
  beforeEach(() => {
    vi.resetModules()
    localStorage.clear()
    toasts.length = 0
    handlers = {
      repository_snapshot: (args) => snapshot(String(args.root)),
      sync_state: () => ({ upstream: null, ahead: 0, behind: 0 }),
      pending_work: () => [],
    }
  })

  async function load(roots: string[], current: string) {
    localStorage.setItem('kelvrin.repositories', JSON.stringify({ roots, current }))
    localStorage.setItem('kelvrin.repositorySettings', JSON.stringify({ [current]: { defaultBranch: 'trunk' } }))
    const shell = await import('./worktreeShell')
    const { shellStore } = await import('../shell/shellStore')
    const { repositoriesStore } = await import('../repositories/store')
    const settings = await import('../stores/repositorySettings')
    return { shell, shellStore, repositoriesStore, settings }
  }

  it('follows a conversion from the checkout that moved, keeping its settings', async () => {
    const { shell, repositoriesStore, settings } = await load(['/w/shop'], '/w/shop')
    const ran: string[] = []
    shell.worktreeHooks.converted = () => ran.push('setup hook')
    shell.afterConversion({
      main: { from: '/w/shop', to: '/w/shop/worktrees/shop', name: 'shop', branch: 'main' }, strays: [], refusal: null,
    })
    await settle()
    expect(repositoriesStore.current.value).toBe('/w/shop/worktrees/shop')
    expect(repositoriesStore.roots.value).toEqual(['/w/shop/worktrees/shop'])
    expect(settings.trunkOf('/w/shop/worktrees/shop')).toBe('trunk')
    expect(toasts).toContain('Set up for worktrees — this checkout is now at /w/shop/worktrees/shop')
    expect(ran).toEqual(['setup hook'])
  })

  it('after flattening, follows only from a checkout that went; otherwise hides the stored target', async () => {
    const plan: Flattening = { from: '/w/shop/worktrees/a', to: '/w/shop', branch: 'a', others: [{ path: '/w/shop/worktrees/b', name: 'b' }], refusal: null }
    let loaded = await load(['/w/shop/worktrees/b'], '/w/shop/worktrees/b')
    loaded.shell.afterFlattening(plan)
    await settle()
    expect(loaded.repositoriesStore.current.value).toBe('/w/shop')
    expect(toasts).toContain('Flattened — this checkout is now at /w/shop')

    vi.resetModules()
    toasts.length = 0
    localStorage.setItem('velmor.worktreeFor', JSON.stringify({ '/w/other': '/w/other/worktrees/x' }))
    loaded = await load(['/w/other'], '/w/other')
    loaded.shellStore.worktrees.value = [tree('/w/other/worktrees/x', { branch: 'x' })]
    loaded.shell.afterFlattening(plan)
    await settle()
    expect(loaded.repositoriesStore.current.value).toBe('/w/other')
    expect(loaded.shellStore.worktreeFor.value).toEqual({})
    expect(JSON.parse(localStorage.getItem('velmor.worktreeFor') ?? '{}')).toEqual({})
    expect(loaded.shellStore.removing.has('/w/other/worktrees/x')).toBe(true)
    expect(toasts).toContain('Flattened — the repository is at /w/shop')
  })

  it('hides a worktree at once and shows it again', async () => {
    const { shell, shellStore } = await load(['/w/shop'], '/w/shop')
    const forgotten: string[][] = []
    shell.worktreeHooks.forgetRuns = (keys) => forgotten.push(keys)
    shellStore.worktrees.value = [tree('/w/shop'), tree('/w/shop/worktrees/x', { branch: 'x' })]
    shellStore.worktreeChanges.value = [{ path: '/w/shop/worktrees/x', branch: 'x', statuses: [], unreadable: null }]
    shellStore.focus.value = { path: 'a.txt', section: '/w/shop/worktrees/x' }
    shell.hideWorktree('/w/shop/worktrees/x')
    expect(shellStore.worktrees.value.map((w) => w.path)).toEqual(['/w/shop'])
    expect(shellStore.worktreeChanges.value).toEqual([])
    expect(shellStore.focus.value).toBeNull()
    expect(forgotten).toEqual([['/w/shop/worktrees/x', 'x']])
    shell.showWorktree('/w/shop/worktrees/x')
    expect(shellStore.removing.has('/w/shop/worktrees/x')).toBe(false)
  })
})
