import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import type { FileStatus, RepositorySnapshot } from '../records'

const listeners: Record<string, (event: { payload: unknown }) => void> = {}

const backend = await vi.hoisted(async () => (await import('../testing/backend')).fakeBackend())
vi.mock('../../framework/core', () => backend.core)
vi.mock('../../framework/event', () => ({
  listen: async (event: string, handler: (event: { payload: unknown }) => void) => {
    listeners[event] = handler
    return () => {}
  },
}))

function status(path: string, index: FileStatus['indexChange'], worktree: FileStatus['worktreeChange'],
  conflict: FileStatus['conflict'] = null): FileStatus {
  return { path, originalPath: null, indexChange: index, worktreeChange: worktree, conflict } as FileStatus
}

function snapshot(root: string, statuses: FileStatus[] = [], more: Partial<RepositorySnapshot> = {}): RepositorySnapshot {
  return {
    root, branch: 'main', statuses, isMerging: false, isRebasing: false, stopped: null, stashCount: 0,
    branchCount: 1, worktreeCount: 1, isBare: false, emptyPick: false, ...more,
  }
}

function deferred<T>() {
  let resolve!: (value: T) => void
  const promise = new Promise<T>((r) => {
    resolve = r
  })
  return { promise, resolve }
}

const settle = async () => {
  for (let i = 0; i < 20; i++) await Promise.resolve()
  await nextTick()
}

async function load(roots: string[], current: string | null, extra: Record<string, string> = {}) {
  localStorage.setItem('kelvrin.repositories', JSON.stringify({ roots, current }))
  for (const [key, value] of Object.entries(extra)) localStorage.setItem(key, value)
  const { shellStore } = await import('./shellStore')
  const { repositoriesStore } = await import('../repositories/store')
  return { shell: shellStore, repositories: repositoriesStore }
}

beforeEach(() => {
  vi.resetModules()
  localStorage.clear()
  backend.answers = {
    sync_state: () => ({ upstream: 'origin/main', ahead: 0, behind: 0 }),
    pending_work: () => [],
    rerere_state: () => ({ isEnabled: false, replayed: ['x'], remaining: [] }),
  }
  backend.calls.length = 0
  for (const key of Object.keys(listeners)) delete listeners[key]
})
afterEach(() => {
  vi.useRealTimers()
})

describe('stale answers', () => {
  it('keeps the newest snapshot when overlapping refreshes answer out of order', async () => {
    const { shell } = await load(['/r'], '/r')
    const slow = deferred<RepositorySnapshot>()
    let n = 0
    backend.answers.repository_snapshot = () => (++n === 1 ? slow.promise : snapshot('/r', [], { branch: 'newer' }))
    const first = shell.refresh()
    const second = shell.refresh()
    await second
    expect(shell.snapshot.value?.branch).toBe('newer')
    slow.resolve(snapshot('/r', [], { branch: 'older' }))
    await first
    expect(shell.snapshot.value?.branch).toBe('newer')
  })

  it('drops every answer for a repository that is no longer current', async () => {
    const { shell, repositories } = await load(['/a', '/b'], '/a')
    const slowSnapshot = deferred<RepositorySnapshot>()
    backend.answers.repository_snapshot = ({ root }) => (root === '/a' ? slowSnapshot.promise : snapshot('/b'))
    const stale = shell.refresh()
    repositories.open('/b')
    await shell.refresh()
    slowSnapshot.resolve(snapshot('/a', [], { branch: 'of-a' }))
    await stale
    expect(shell.snapshot.value?.root).toBe('/b')

    // The same guard holds for the steps after the snapshot: the sync state of /a is dropped.
    repositories.open('/a')
    const slowSync = deferred<unknown>()
    backend.answers.repository_snapshot = ({ root }) => snapshot(root as string)
    backend.answers.sync_state = ({ root }) => (root === '/a' ? slowSync.promise : { upstream: null, ahead: 9, behind: 9 })
    const late = shell.refresh()
    await settle()
    repositories.open('/b')
    await shell.refresh()
    slowSync.resolve({ upstream: 'origin/a', ahead: 1, behind: 1 })
    await late
    expect(shell.syncState.value?.ahead).toBe(9)
  })
})

describe('the commit target', () => {
  it('uses a stored worktree until the list says it is gone, and a bare root works in its first worktree', async () => {
    const { shell } = await load(['/r'], '/r', { 'velmor.worktreeFor': JSON.stringify({ '/r': '/r-wt' }) })
    expect(shell.commitTarget.value).toBe('/r-wt')
    shell.worktreesReadFor.value = '/r'
    shell.worktrees.value = [{ path: '/r', branch: 'main', head: '', isMain: true, isLocked: false, lockReason: null, isBare: false, isPrunable: false }]
    expect(shell.commitTarget.value).toBe('/r')
    shell.bareRoots.add('/r')
    shell.worktrees.value = [
      { path: '/r', branch: null, head: '', isMain: true, isLocked: false, lockReason: null, isBare: true, isPrunable: false },
      { path: '/r/main', branch: 'main', head: '', isMain: false, isLocked: false, lockReason: null, isBare: false, isPrunable: false },
    ]
    expect(shell.commitTarget.value).toBe('/r/main')
  })

  it('falls back to the repository when the worktree folder is gone', async () => {
    const { shell } = await load(['/r'], '/r', { 'velmor.worktreeFor': JSON.stringify({ '/r': '/r-wt' }) })
    backend.answers.repository_snapshot = ({ root }) => {
      if (root === '/r-wt') throw 'could not run git in /r-wt: No such file or directory (os error 2)'
      return snapshot('/r')
    }
    await shell.refresh()
    expect(shell.commitTarget.value).toBe('/r')
    expect(shell.snapshot.value?.root).toBe('/r')
    expect(JSON.parse(localStorage.getItem('velmor.worktreeFor')!)).toEqual({})
  })
})

describe('auto-staging', () => {
  const staged = () => backend.sent('stage').map((args) => args.paths)

  it('stages new changes except conflicts, staged files and files the user kept out', async () => {
    const { shell } = await load(['/r'], '/r')
    backend.answers.repository_snapshot = () => snapshot('/r', [
      status('new.txt', 'untracked', 'untracked'),
      status('edited.txt', 'unmodified', 'modified'),
      status('half.txt', 'modified', 'modified'),
      status('both.txt', 'unmerged', 'unmerged', 'bothModified'),
      status('kept.txt', 'unmodified', 'modified'),
    ])
    shell.unstagedByHand(['kept.txt'])
    await shell.refresh()
    expect(staged()).toEqual([['new.txt', 'edited.txt']])
    // its list may be older than a conflict git stopped on beside the window
    expect(backend.sent('stage')[0].keepConflicts).toBe(true)
    shell.stagedByHand(['kept.txt'])
    await shell.refresh()
    expect(staged()[1]).toContain('kept.txt')
  })

  it('keeps out a file whose staged lines were all unstaged, but not one that still has some', async () => {
    const { shell } = await load(['/r'], '/r')
    backend.answers.repository_snapshot = () => snapshot('/r', [
      status('all-out.txt', 'unmodified', 'modified'),
      status('some-left.txt', 'modified', 'modified'),
    ])
    shell.linesUnstaged('all-out.txt')
    shell.linesUnstaged('some-left.txt')
    await shell.refresh()
    expect(staged()).toEqual([])
    expect(shell.keptOut.has('all-out.txt')).toBe(true)
    expect(shell.keptOut.has('some-left.txt')).toBe(false)
    await shell.refresh()
    expect(staged()).toEqual([])
  })

  it('stages again a file it saw staged whole and changed since, but not one staged in part or by lines', async () => {
    const { shell } = await load(['/r'], '/r')
    let statuses = [
      status('new.txt', 'added', 'unmodified'),
      status('half.txt', 'modified', 'modified'),
      status('lines.txt', 'modified', 'unmodified'),
      status('kept.txt', 'modified', 'unmodified'),
    ]
    backend.answers.repository_snapshot = () => snapshot('/r', statuses)
    backend.answers.stage = ({ paths }) => {
      statuses = statuses.map((s) => ((paths as string[]).includes(s.path) ? { ...s, worktreeChange: 'unmodified' } : s))
      return null
    }
    await shell.refresh()
    expect(staged()).toEqual([])

    // each file edited again; the user took some lines of one, and kept another out
    const edited = () => statuses.map((s) => ({ ...s, worktreeChange: 'modified' as const }))
    statuses = edited()
    shell.linesByHand('lines.txt')
    shell.unstagedByHand(['kept.txt'])
    await shell.refresh()
    expect(staged()).toEqual([['new.txt']])
    // and again: the snapshot read after staging saw it whole
    statuses = edited()
    await shell.refresh()
    expect(staged()).toEqual([['new.txt'], ['new.txt']])
    // ticked by hand, the file of lines is the window's to stage again
    shell.stagedByHand(['lines.txt'])
    statuses = statuses.map((s) => (s.path === 'lines.txt' ? { ...s, worktreeChange: 'unmodified' } : s))
    await shell.refresh()
    statuses = edited()
    await shell.refresh()
    expect(staged()[2]).toEqual(['new.txt', 'lines.txt'])
  })

  it('leaves a refresh asked for during a write of the window\'s own to the refresh after it', async () => {
    const { shell } = await load(['/r'], '/r')
    // the index as it stood before Unstage All: a snapshot read during the write shows it
    backend.answers.repository_snapshot = () => snapshot('/r', [status('new.txt', 'untracked', 'untracked')])
    const write = deferred<null>()
    const writing = shell.whileWriting(() => write.promise)
    await shell.refresh()
    expect(backend.calls.map(([cmd]) => cmd)).toEqual([])
    write.resolve(null)
    await writing
    shell.unstagedByHand(['new.txt'])
    await shell.refresh()
    expect(backend.sent('repository_snapshot')).toHaveLength(1)
    expect(staged()).toEqual([])
  })

  it('tries twice more after a failure, then gives up quietly', async () => {
    vi.useFakeTimers()
    const { shell } = await load(['/r'], '/r')
    backend.answers.repository_snapshot = () => snapshot('/r', [status('a', 'unmodified', 'modified')])
    backend.answers.stage = () => {
      throw 'index.lock exists'
    }
    const running = shell.refresh()
    await vi.advanceTimersByTimeAsync(2200)
    await running
    expect(staged()).toHaveLength(3)
  })
})

describe('the cadence', () => {
  it('refreshes for its own repository and recounts the sidebar for another', async () => {
    const { shell } = await load(['/r', '/other'], '/r')
    backend.answers.repository_snapshot = ({ root }) => snapshot(root as string)
    const { startCadence, repositoryChanged } = await import('./cadence')
    const stop = startCadence({ reload() {}, devtools() {}, closeWindow() {}, dispatch() {} })
    // the watches of the start wait for the window's first paint
    await vi.waitFor(() => expect(backend.sent('watch_repository').map((args) => args.root).sort()).toEqual(['/other', '/r']),
      { timeout: 10_000 })
    backend.calls.length = 0
    repositoryChanged('/other')
    await settle()
    expect(backend.calls.map(([cmd]) => cmd)).toEqual(['pending_work'])
    backend.calls.length = 0
    listeners['repository-changed']({ payload: '/r' })
    await settle()
    expect(backend.calls[0][0]).toBe('repository_snapshot')
    expect(shell.snapshot.value?.root).toBe('/r')
    stop()
  })

  it('reads a repository again once its watch is in place, when the window shows it by then', async () => {
    const { shell, repositories } = await load(['/r', '/other'], '/r')
    backend.answers.repository_snapshot = ({ root }) => snapshot(root as string)
    const watched = deferred<null>()
    backend.answers.watch_repository = ({ root }) => (root === '/other' ? watched.promise : null)
    const { startCadence } = await import('./cadence')
    const stop = startCadence({ reload() {}, devtools() {}, closeWindow() {}, dispatch() {} })
    await vi.waitFor(() => expect(backend.sent('watch_repository').map((args) => args.root).sort()).toEqual(['/other', '/r']),
      { timeout: 10_000 })
    await settle()
    // the start's own repository is not read again for its watch
    expect(backend.sent('repository_snapshot').map((args) => args.root)).toEqual(['/r'])
    // the user opens the other repository before its watch is in place: a change made meanwhile
    // reports nothing, so the window reads it once more when the watch answers
    repositories.open('/other')
    await vi.waitFor(() => expect(shell.snapshot.value?.root).toBe('/other'))
    const reads = backend.sent('repository_snapshot').length
    watched.resolve(null)
    await vi.waitFor(() => expect(backend.sent('repository_snapshot')).toHaveLength(reads + 1))
    expect(backend.sent('repository_snapshot').at(-1)?.root).toBe('/other')
    stop()
  })

  it('asks for what the first screen does not show only once the first snapshot is in, or its read failed', async () => {
    const later = ['forge_tools', 'open_changes', 'forge_for_repository', 'repository_owners']
    for (const outcome of ['kept', 'failed'] as const) {
      vi.resetModules()
      backend.calls.length = 0
      await load(['/r', '/other'], '/r')
      const answer = deferred<RepositorySnapshot>()
      backend.answers.repository_snapshot = () => answer.promise
      const { startCadence } = await import('./cadence')
      const stop = startCadence({ reload() {}, devtools() {}, closeWindow() {}, dispatch() {} })
      const asked = (cmd: string) => backend.sent(cmd)
      // the current repository is watched once the window has painted, without waiting for the
      // snapshot: a change while the window starts is seen
      await vi.waitFor(() => expect(asked('watch_repository').map((args) => args.root)).toEqual(['/r']), { timeout: 10_000 })
      expect(asked('repository_snapshot')).toHaveLength(1)
      expect(backend.calls.filter(([cmd]) => later.includes(cmd))).toEqual([])
      if (outcome === 'kept') answer.resolve(snapshot('/r'))
      else answer.resolve(Promise.reject('not a git repository') as never)
      await vi.waitFor(() => {
        for (const cmd of later) expect(asked(cmd), `${outcome}: ${cmd}`).toHaveLength(1)
        expect(asked('watch_repository').map((args) => args.root).sort()).toEqual(['/other', '/r'])
      }, { timeout: 10_000 })
      stop()
    }
  })

  it('fetches quietly only with a repository, nothing busy and nothing stopped, and never while hidden', async () => {
    vi.useFakeTimers()
    const { shell } = await load(['/r'], '/r')
    backend.answers.repository_snapshot = () => snapshot('/r')
    backend.answers.fetch_quietly = () => true
    const { startCadence, quietFetchWaits } = await import('./cadence')
    const stop = startCadence({ reload() {}, devtools() {}, closeWindow() {}, dispatch() {} })
    await vi.advanceTimersByTimeAsync(100)
    const fetches = () => backend.sent('fetch_quietly').length
    await vi.advanceTimersByTimeAsync(15_000)
    expect(fetches()).toBe(1)
    shell.busy.value = 'Push'
    expect(quietFetchWaits()).toBe(true)
    await vi.advanceTimersByTimeAsync(15_000)
    expect(fetches()).toBe(1)
    shell.busy.value = null
    shell.snapshot.value = snapshot('/r', [], { stopped: 'rebase' })
    await vi.advanceTimersByTimeAsync(15_000)
    expect(fetches()).toBe(1)
    shell.snapshot.value = snapshot('/r')
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => true })
    await vi.advanceTimersByTimeAsync(60_000)
    expect(fetches()).toBe(1)
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => false })
    await vi.advanceTimersByTimeAsync(15_000)
    expect(fetches()).toBe(2)
    stop()
  })

  it('runs the shortcuts itself only where there is no menu bar', async () => {
    await load([], null)
    const actions = [{ id: 'command-palette', label: 'Command Palette…', menu: 'View', bindable: true, shortcut: 'CmdOrCtrl+K' },
      { id: 'tab-branches', label: 'Branches', menu: 'View', bindable: true, shortcut: 'CmdOrCtrl+2' },
      { id: 'reload', label: 'Reload', menu: 'View', bindable: true, shortcut: 'CmdOrCtrl+Shift+R' }]
    backend.answers.set_menu_shortcuts = () => actions
    backend.answers.git_identity = () => ({ name: '', email: '', isLocal: false })
    for (const menuBar of [true, false]) {
      backend.answers.window_chrome = () => ({ leading: 0, trailing: 0, menuBar })
      const { readChrome } = await import('./chrome')
      await readChrome()
      const { startCadence } = await import('./cadence')
      const dispatched: string[] = []
      let reloaded = 0
      const stop = startCadence({ reload: () => reloaded++, devtools() {}, closeWindow() {}, dispatch: (id) => dispatched.push(id) })
      await settle()
      const press = (init: KeyboardEventInit) => {
        const event = new KeyboardEvent('keydown', { ...init, cancelable: true, bubbles: true })
        window.dispatchEvent(event)
        return event.defaultPrevented
      }
      const prevented = press({ key: 'k', code: 'KeyK', ctrlKey: true })
      press({ key: '2', code: 'Digit2', ctrlKey: true })
      press({ key: 'R', code: 'KeyR', ctrlKey: true, shiftKey: true })
      press({ key: 'k', code: 'KeyK' })
      if (menuBar) {
        expect(prevented).toBe(false)
        expect(dispatched).toEqual([])
      } else {
        expect(prevented).toBe(true)
        expect(dispatched).toEqual(['command-palette', 'tab-branches'])
        expect(reloaded).toBe(1)
      }
      stop()
    }
  })

  it('holds a shortcut pressed before the installed list arrives and runs it once it does', async () => {
    await load([], null)
    backend.answers.git_identity = () => ({ name: '', email: '', isLocal: false })
    backend.answers.window_chrome = () => ({ leading: 0, trailing: 0, menuBar: false })
    let answer: (actions: unknown) => void = () => {}
    backend.answers.set_menu_shortcuts = () => new Promise((resolve) => { answer = resolve })
    const { readChrome } = await import('./chrome')
    await readChrome()
    const { startCadence } = await import('./cadence')
    const dispatched: string[] = []
    const stop = startCadence({ reload() {}, devtools() {}, closeWindow() {}, dispatch: (id) => dispatched.push(id) })
    const press = (init: KeyboardEventInit) => {
      const event = new KeyboardEvent('keydown', { ...init, cancelable: true, bubbles: true })
      window.dispatchEvent(event)
      return event.defaultPrevented
    }
    expect(press({ key: '5', code: 'Digit5', ctrlKey: true })).toBe(true)
    expect(press({ key: 'a', code: 'KeyA' })).toBe(false)
    await settle()
    expect(dispatched).toEqual([])
    answer([{ id: 'tab-chains', label: 'Stacks', menu: 'View', bindable: true, shortcut: 'CmdOrCtrl+5' }])
    await settle()
    expect(dispatched).toEqual(['tab-chains'])
    press({ key: '5', code: 'Digit5', ctrlKey: true })
    expect(dispatched).toEqual(['tab-chains', 'tab-chains'])
    stop()
  })
})

describe('menu dispatch', () => {
  it('notes the id as a pick before running it; an unknown id does nothing', async () => {
    const { dispatchMenu, installMenuTable } = await import('./menuDispatch')
    const { recency } = await import('../palette/ranking')
    const ran: string[] = []
    installMenuTable(new Proxy({}, { get: (_, id: string) => id === 'no-such-id' ? undefined : () => ran.push(id) }) as never)
    dispatchMenu('push')
    expect(ran).toEqual(['push'])
    expect(recency('push')).toBeGreaterThan(0)
    dispatchMenu('no-such-id')
    expect(ran).toEqual(['push'])
  })
})
