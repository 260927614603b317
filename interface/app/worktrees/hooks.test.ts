import { beforeEach, describe, expect, it, vi } from 'vitest'
import type { Flattening, LayoutConversion, Worktree } from '../records'

const calls: [string, Record<string, unknown>][] = []
let files: Record<string, string> = {}
vi.mock('../../framework/core', () => ({
  invoke: async (command: string, args: Record<string, unknown>) => {
    calls.push([command, args])
    if (command === 'published_worktree_hook') return files[`${args.root}/${args.path}`] ?? null
    if (command === 'run_worktree_hook') return { kind: 'succeeded' }
    throw new Error(`unexpected ${command}`)
  },
}))
vi.mock('../toast', () => ({ notify: vi.fn(), notifyError: vi.fn() }))

const { installWorktreeHooks, runHook, runCreateHook, movedList } = await import('./hooks')
const { worktreeHooks } = await import('./worktreeShell')
const { updateSettings } = await import('../stores/repositorySettings')

const hookRuns = () => calls.filter(([name]) => name === 'run_worktree_hook').map(([, args]) => args)
const facts = (over: Record<string, string>) => ({ previous: null, url: null, home: null, moved: null, ...over })

beforeEach(() => {
  calls.length = 0
  files = {}
  localStorage.clear()
})

describe('which script runs', () => {
  it('runs a layout hook only with a non-blank script or a readable published file', async () => {
    const cases: { settings: Record<string, string>; file?: string; runs: Record<string, unknown> | null }[] = [
      { settings: {}, runs: null },
      { settings: { worktreeRemoveScript: '  \n ' }, runs: null },
      { settings: { worktreeRemoveScript: 'echo bye' }, runs: { stored: 'echo bye', published: null } },
      { settings: { worktreeRemoveHookPath: 'h/remove' }, runs: null },
      // An existing empty file is passed on: it is what the repository says runs.
      { settings: { worktreeRemoveHookPath: 'h/remove' }, file: '', runs: { stored: '', published: 'h/remove' } },
      { settings: { worktreeRemoveHookPath: 'h/remove', worktreeRemoveScript: 'echo s' }, file: 'echo f', runs: { stored: 'echo s', published: 'h/remove' } },
    ]
    for (const [i, c] of cases.entries()) {
      const root = `/r${i}`
      calls.length = 0
      updateSettings(root, c.settings)
      if (c.file !== undefined) files[`${root}/h/remove`] = c.file
      await runHook('remove', root, '/w', 'b', facts({}))
      const ran = hookRuns()
      if (c.runs === null) expect(ran, JSON.stringify(c)).toEqual([])
      else expect(ran[0], JSON.stringify(c)).toMatchObject(c.runs)
    }
  })

  it('runs the create hook from any non-empty stored script; an empty published file falls back to it', async () => {
    updateSettings('/a', { worktreeCreateScript: ' ' })
    await runCreateHook('/a', '/a/w', 'x')
    expect(hookRuns()[0]).toMatchObject({ stored: ' ', published: null, run: '/a/w', facts: facts({}) })
    calls.length = 0
    updateSettings('/b', { worktreeHookPath: '.velmor/hooks/post-worktree-create', worktreeCreateScript: 'echo s' })
    files['/b/.velmor/hooks/post-worktree-create'] = ''
    await runCreateHook('/b', '/b/w', 'x')
    expect(hookRuns()[0]).toMatchObject({ stored: 'echo s', published: null })
    calls.length = 0
    updateSettings('/c', {})
    await runCreateHook('/c', '/c/w', 'x')
    expect(hookRuns()).toEqual([])
  })
})

describe('the moments', () => {
  const plan: Flattening = { from: '/c/worktrees/main-shop', to: '/c', branch: 'main', others: [{ path: '/c/worktrees/a', name: 'a' }], refusal: null }

  it('tells each hook its facts', async () => {
    installWorktreeHooks(() => '/c/worktrees/main-shop')
    for (const root of ['/c', '/c/worktrees/main-shop']) {
      updateSettings(root, { worktreeRemoveScript: 'r', worktreeBeforeFlattenScript: 'bf', worktreeFlattenScript: 'f', worktreeMoveScript: 's' })
    }
    const tree = { path: '/c/worktrees/feat-shop', branch: 'feat' } as Worktree
    await worktreeHooks.beforeRemoving(tree)
    await worktreeHooks.beforeFlattening(plan)
    worktreeHooks.flattened(plan)
    await vi.waitFor(() => expect(hookRuns().length).toBe(3))
    const [remove, before, after] = hookRuns()
    expect(remove).toMatchObject({ root: '/c/worktrees/main-shop', worktree: tree.path, branch: 'feat', facts: facts({ previous: tree.path, url: 'https://feat-shop.test' }) })
    expect(before).toMatchObject({ root: '/c', worktree: '/c/worktrees', branch: 'main', facts: facts({ previous: plan.from, home: '/c/worktrees', moved: '/c/worktrees/main-shop\t/c\n/c/worktrees/a' }) })
    expect(after).toMatchObject({ root: '/c', worktree: '/c', branch: 'main', facts: facts({ previous: plan.from, home: '/c/worktrees', moved: movedList(plan) }) })
  })

  it('runs the setup hook once per move, in order, under the root the checkout moved to', async () => {
    installWorktreeHooks(() => '/c/worktrees/main-shop')
    updateSettings('/c/worktrees/main-shop', { worktreeMoveScript: 's' })
    const conversion: LayoutConversion = {
      main: { from: '/c', to: '/c/worktrees/main-shop', name: 'main-shop', branch: 'main' },
      strays: [{ from: '/elsewhere/x', to: '/c/worktrees/x-shop', name: 'x-shop', branch: 'x' }],
      refusal: null,
    }
    worktreeHooks.converted(conversion)
    await vi.waitFor(() => expect(hookRuns().length).toBe(2))
    expect(hookRuns().map((run) => [run.root, run.worktree, run.branch, run.facts])).toEqual([
      ['/c/worktrees/main-shop', '/c/worktrees/main-shop', 'main', facts({ previous: '/c', url: 'https://main-shop.test' })],
      ['/c/worktrees/main-shop', '/c/worktrees/x-shop', 'x', facts({ previous: '/elsewhere/x', url: 'https://x-shop.test' })],
    ])
  })
})
