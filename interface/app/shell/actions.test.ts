import { beforeEach, describe, expect, it, vi } from 'vitest'

type Handler = (args: Record<string, unknown>) => unknown
let handlers: Record<string, Handler> = {}
let calls: string[] = []
const toasts: { kind: string; text: string }[] = []

vi.mock('../../framework/core', () => ({
  invoke: (cmd: string, args: Record<string, unknown> = {}) => {
    calls.push(cmd)
    return Promise.resolve().then(() => (handlers[cmd] ? handlers[cmd](args) : null))
  },
}))
vi.mock('../toast', () => ({
  notify: (text: string) => toasts.push({ kind: 'plain', text }),
  notifyError: (value: unknown) => toasts.push({ kind: 'error', text: value instanceof Error ? value.message : String(value) }),
  notifyWarning: (text: string) => toasts.push({ kind: 'warning', text }),
}))

beforeEach(() => {
  vi.resetModules()
  localStorage.clear()
  localStorage.setItem('kelvrin.repositories', JSON.stringify({ roots: ['/r'], current: '/r' }))
  handlers = {
    repository_snapshot: () => ({ root: '/r', branch: 'main', statuses: [], isMerging: false, isRebasing: false, stopped: null, stashCount: 0, branchCount: 1, worktreeCount: 1, isBare: false, emptyPick: false }),
    sync_state: () => ({ upstream: null, ahead: 2, behind: 0 }),
  }
  calls = []
  toasts.length = 0
})

async function loaded() {
  const actions = await import('./actions')
  const { shellStore } = await import('./shellStore')
  await shellStore.refresh()
  calls = []
  return { actions, shellStore }
}

describe('sync actions', () => {
  it('publishes a branch without upstream, with the busy label while it runs', async () => {
    const { actions, shellStore } = await loaded()
    let busyDuring: string | null = null
    handlers.push = () => {
      busyDuring = shellStore.busy.value
      return { kind: 'tookInRemoteWorkFirst', value: 1 }
    }
    await actions.pushAction()
    expect(busyDuring).toBe('Push')
    expect(shellStore.busy.value).toBeNull()
    expect(toasts).toEqual([{ kind: 'plain', text: 'Published, after pulling in 1 commit from the remote' }])
    expect(calls).toContain('repository_snapshot')
  })

  it('warns, not errs, when the remote work clashes; a failing pull stops a sync before the push', async () => {
    const { actions } = await loaded()
    handlers.push = () => ({ kind: 'needsResolving', value: ['a.txt'] })
    await actions.syncAction()
    expect(toasts.pop()).toEqual({
      kind: 'warning',
      text: "Pulled, but not pushed: the remote's changes to a.txt clash with yours. Pull and resolve them, then push.",
    })
    handlers.pull = () => {
      throw 'fatal: Not possible to fast-forward, aborting.'
    }
    calls = []
    await actions.syncAction()
    expect(calls).not.toContain('push')
    expect(toasts.pop()).toEqual({ kind: 'error', text: 'fatal: Not possible to fast-forward, aborting.' })
  })

  it('says when a push put the uncommitted edits back with conflicts, and where they are kept', async () => {
    const { actions } = await loaded()
    const conflicted = (path: string) => ({ path, originalPath: null, indexChange: 'unmerged', worktreeChange: 'unmerged', conflict: 'bothModified' })
    handlers.push = () => {
      handlers.repository_snapshot = () => ({
        root: '/r', branch: 'main', statuses: [conflicted('a.txt')], isMerging: false, isRebasing: false, stopped: null,
        stashCount: 1, branchCount: 1, worktreeCount: 1, isBare: false, emptyPick: false,
      })
      return { kind: 'tookInRemoteWorkFirst', value: 1 }
    }
    await actions.pushAction()
    await vi.waitFor(() => expect(toasts).toHaveLength(2))
    expect(toasts[0].text).toBe('Published, after pulling in 1 commit from the remote')
    expect(toasts[1]).toEqual({
      kind: 'warning',
      text: 'Your uncommitted edits to a.txt clash with the changes that came in: the conflict markers show both. ' +
        'Your edits are also kept in the stash, so nothing is lost.',
    })
    // Conflicts that were there before, or that a stopped operation holds, are not news.
    toasts.length = 0
    await actions.pullAction()
    await new Promise((resolve) => setTimeout(resolve, 0))
    expect(toasts).toEqual([{ kind: 'plain', text: 'Pull finished' }])
  })

  it('does not start a second action while one runs', async () => {
    const { actions, shellStore } = await loaded()
    shellStore.busy.value = 'Pull'
    await actions.fetchAction()
    expect(calls).not.toContain('fetch')
  })
})

describe('other actions', () => {
  it('opens the terminal chosen in the settings and says which one', async () => {
    const { actions } = await loaded()
    localStorage.setItem('terminal', 'kitty.desktop')
    handlers.open_in_terminal = (args) => (args.preferred === 'kitty.desktop' ? 'kitty' : null)
    await actions.openInTerminalAction()
    handlers.open_in_terminal = () => null
    await actions.openInTerminalAction()
    expect(toasts.map((t) => t.text)).toEqual(['Opened in kitty', 'No terminal this app knows about is installed'])
  })

  it('adds repositories, the last one current', async () => {
    const { actions } = await loaded()
    const { repositoriesStore } = await import('../repositories/store')
    actions.repositoriesAdded(['/x/zeta', '/x/alpha'], 'Added')
    expect(repositoriesStore.roots.value).toEqual(['/x/alpha', '/r', '/x/zeta'])
    expect(repositoriesStore.current.value).toBe('/x/alpha')
    actions.repositoriesAdded(['/x/new'], 'Cloned')
    expect(toasts.map((t) => t.text)).toEqual(['Added 2 repositories', 'Cloned /x/new'])
  })
})
