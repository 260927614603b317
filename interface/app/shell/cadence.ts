// When the main window reads its repository again: at mount, on window focus, every 15 s by a
// quiet fetch, on the backend's events, and whenever the repository, the list of repositories or
// the commit target changes. Started once by the shell; answers the function that stops it all.
import { watch } from 'vue'
import { api, prime } from '../api'
import { afterPaint } from '../code/afterPaint'
import { warmFileList } from '../changes/listWarmUp'
import { listen, type UnlistenFn } from '../../framework/event'
import { repositoriesStore } from '../repositories/store'
import { shortcutStore } from '../shortcuts/store'
import { notifyError } from '../toast'
import { chromeStore } from './chrome'
import { forgeStore } from './forge'
import { startKeyboardFallback, type FallbackHandlers } from './keyboard'
import { startInterval } from './interval'
import { QUIET_FETCH_PERIOD, shellStore } from './shellStore'

export interface CadenceHandlers extends FallbackHandlers {
  /** A desktop notice about a pull request was clicked. */
  noticeClicked?(payload: unknown): void
}

/** The quiet fetch waits while nothing is open, something is busy or an operation is stopped. */
export function quietFetchWaits(): boolean {
  return !shellStore.current.value || !!shellStore.busy.value || shellStore.snapshot.value?.stopped != null
}

export async function quietFetch(): Promise<void> {
  const target = shellStore.commitTarget.value
  if (!target) return
  try {
    if (await api.fetchQuietly(target)) await shellStore.refresh()
  } catch {
    // a fetch that fails quietly is tried again at the next tick
  }
}

/** A watched repository changed on disk. */
export function repositoryChanged(root: string): void {
  if (root === shellStore.current.value || root === shellStore.commitTarget.value) void shellStore.refresh()
  else void repositoriesStore.readPending()
}

/**
 * Watches `root`. A change made while its watch was being set up reports nothing, so a root the
 * window shows by the time the watch is in place is read again then. The start's own repository
 * passes `readOnceWatched` false: its first snapshot is read against the watch's mark.
 */
function watchRoot(root: string, readOnceWatched = true): void {
  api.watchRepository(root)
    .then(() => {
      if (readOnceWatched && (root === shellStore.current.value || root === shellStore.commitTarget.value)) {
        void shellStore.refresh()
      }
    })
    .catch(notifyError)
}

/**
 * Asks for the current repository's snapshot at once, before the window is built: it is the
 * slowest read of the start, and the first refresh takes its answer.
 */
export function primeFirstRefresh(): void {
  const target = shellStore.commitTarget.value
  if (target) prime('repository_snapshot', [target], warmFileList)
}

// The start's reads that its first screen does not show (the forge and its open changes, the
// sidebar's owners, the update check, the other repositories' watches) go out once the first
// refresh has kept the current repository's snapshot and the window has drawn it: sent while
// the window was being built, each request and its answer took tasks of the page's main
// thread, and the snapshot's answer waited behind them for its turn.
const START_LIMIT_MS = 1500 // a slow first snapshot holds them back no longer than this
let started = false
const afterStartWork: (() => void)[] = []

/** Runs `work` once the window's start has drawn the current repository's changes. */
export function afterStart(work: () => void): void {
  if (started) work()
  else afterStartWork.push(work)
}

let built: Promise<void> = Promise.resolve()

/** Holds the start's other reads until the window's body is built as well, when it is built later. */
export function holdStartFor(building: Promise<void>): void {
  built = building
}

function startDrawn(): void {
  if (started) return
  started = true
  void built.then(() => afterPaint(() => {
    for (const work of afterStartWork.splice(0)) work()
  }))
}

/** Ends the start when the first refresh has kept a snapshot, has failed, or takes too long. */
function endStartWith(reading: Promise<void>): void {
  const stop = watch(shellStore.snapshot, (snapshot) => {
    if (snapshot) startDrawn()
  })
  const limit = setTimeout(startDrawn, START_LIMIT_MS)
  afterStart(() => {
    stop()
    clearTimeout(limit)
  })
  void reading.finally(startDrawn)
}

async function followForge(root: string): Promise<void> {
  void shellStore.countOpenChanges()
  const report = await forgeStore.resolve(root || null)
  if (!root || shellStore.current.value !== root) return
  try {
    await api.watchChanges(root, report.forge)
  } catch (error) {
    notifyError(error)
  }
}

async function repositoryOpened(root: string, atStart = false): Promise<void> {
  shellStore.resetForRepository()
  shellStore.inboxMode.value = false
  if (atStart) {
    endStartWith(shellStore.refresh())
    afterStart(() => {
      if (shellStore.current.value === root) void followForge(root)
    })
    return
  }
  void shellStore.countOpenChanges()
  void shellStore.refresh()
  await followForge(root)
}

export function startCadence(handlers: CadenceHandlers): () => void {
  const stops: (() => void)[] = []
  const unlisten: Promise<UnlistenFn | null>[] = []
  const listenTo = <T>(event: string, handler: (payload: T) => void) =>
    unlisten.push(listen<T>(event, (e) => handler(e.payload)).catch(() => null))

  let stopped = false
  const whenStarted = (work: () => void) => afterStart(() => {
    if (!stopped) work()
  })
  whenStarted(() => void forgeStore.readTools().then(() => {
    const tools = forgeStore.tools.value
    if (tools) repositoriesStore.ghInstalled.value = tools.gh
  }))
  if (shellStore.current.value) {
    void repositoryOpened(shellStore.current.value, true)
  } else {
    void shellStore.readIdentity()
    startDrawn()
  }

  const installed = shortcutStore.install()
  if (!chromeStore.chrome.value.menuBar) {
    stops.push(startKeyboardFallback(() => shortcutStore.actions.value, handlers, installed))
  }

  listenTo<string>('repository-changed', (root) => repositoryChanged(root))
  listenTo<unknown[]>('changes-polled', (changes) => {
    if (Array.isArray(changes)) shellStore.openChanges.value = changes.length
  })
  listenTo<unknown>('notice-clicked', (payload) => handlers.noticeClicked?.(payload))
  listenTo<string>('menu', (id) => handlers.dispatch(id))

  stops.push(startInterval(QUIET_FETCH_PERIOD, () => void quietFetch(), quietFetchWaits))

  const focused = () => {
    void shellStore.countOpenChanges()
    shellStore.tokens.requests += 1
    void shellStore.refresh()
  }
  window.addEventListener('focus', focused)
  stops.push(() => window.removeEventListener('focus', focused))

  stops.push(watch(shellStore.current, (root, before) => {
    if (root === before) return
    void repositoryOpened(root)
    if (!root) void shellStore.readIdentity()
  }))
  let first = true
  stops.push(watch(repositoriesStore.roots, (roots) => {
    if (first) {
      // the current repository's watch is what reports a change made while the window
      // starts; the others wait for the start, each asked for in a task of its own
      const current = shellStore.current.value
      if (current && roots.includes(current)) afterPaint(() => watchRoot(current, false))
      whenStarted(() => roots.forEach((root) => {
        if (root !== current) setTimeout(() => watchRoot(root), 0)
      }))
      whenStarted(() => void repositoriesStore.readOwners())
    } else {
      for (const root of roots) watchRoot(root)
      void repositoriesStore.readOwners()
    }
    // At start the first refresh asks for the pending work once the current repository is
    // read, rather than every repository's status competing with it.
    if (!first || !shellStore.current.value) void repositoriesStore.readPending()
    first = false
  }, { immediate: true }))
  stops.push(watch(shellStore.commitTarget, (target) => {
    // a root of the list is watched already
    if (target && !repositoriesStore.roots.value.includes(target)) watchRoot(target)
  }, { immediate: true }))

  return () => {
    stopped = true
    for (const stop of stops) stop()
    for (const pending of unlisten) void pending.then((stop) => stop?.())
  }
}
