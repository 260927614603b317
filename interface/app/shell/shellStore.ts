// The main window's state: which repository and worktree it works on, the last snapshot and
// sync state of that worktree, the tabs and views, the busy label, and the refresh that reads
// them again. Every step of a refresh that awaits the backend takes a ticket from one shared
// guard first, so an answer for a root or worktree that is no longer current, or one overtaken
// by a later refresh, is dropped. One store per window.
import { computed, reactive, ref, shallowRef, toRaw, watch } from 'vue'
import { api } from '../api'
import { keepListed, listsPath, pathsToAutoStage } from '../changes/fileList'
import { isStaged } from '../messages'
import type {
  BranchChanges, FileStatus, Identity, RepositorySnapshot, SyncState, Worktree, WorktreeChanges,
} from '../records'
import { repositoriesStore } from '../repositories/store'
import { choiceStore } from '../stores/choice'
import { trunkOf } from '../stores/repositorySettings'
import { keys, readJson, writeJson } from '../stores/storage'
import { notifyError } from '../toast'
import type { ReviewRequest } from '../review/review'
import { forgeStore } from './forge'
import { Freshness } from './freshness'

export const tabs = ['changes', 'branches', 'stashes', 'worktrees', 'requests'] as const
export type Tab = (typeof tabs)[number]
export const changesViews = ['workingTree', 'unpushed', 'branch', 'history'] as const
export type ChangesView = (typeof changesViews)[number]

export const QUIET_FETCH_PERIOD = 15_000
export const REQUESTS_PERIOD = 60_000
const RETRY_DELAYS = [600, 1500]

const tab = choiceStore<Tab>(keys.tab, 'changes', tabs)
const changesView = choiceStore<ChangesView>(keys.changesView, 'workingTree', changesViews)

function storedTargets(): Record<string, string> {
  const value = readJson(keys.worktreeFor)
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, string>) : {}
}

const worktreeFor = ref<Record<string, string>>(storedTargets())
const worktrees = ref<Worktree[]>([])
// Snapshots and change lists are replaced whole, never changed in place: shallow refs spare
// tens of thousands of statuses a reactive proxy each.
const worktreeChanges = shallowRef<WorktreeChanges[]>([])
const worktreesReadFor = ref<string | null>(null)
const removing = reactive(new Set<string>())
const bareRoots = reactive(new Set<string>())

const snapshot = shallowRef<RepositorySnapshot | null>(null)
const snapshotReadFor = ref<string | null>(null)
const syncState = ref<SyncState | null>(null)
const branchChanges = shallowRef<BranchChanges | null>(null)
const replayed = ref<string[]>([])
const busy = ref<string | null>(null)

export interface Focus { path: string; section: string }
export interface Selection { paths: string[]; section: string }
const focus = ref<Focus | null>(null)
const selection = ref<Selection | null>(null)
const selectedCommit = ref<string | null>(null)
const viewedBranch = ref<{ name: string; revision: string } | null>(null)
const blame = ref(false)
/** Whether the detail pane shows a commit's or a branch's file diff rather than the working tree's. */
const showingHistoryDiff = ref(false)

const inboxMode = ref(false)
const inboxReturn = ref<string | null>(null)
/** A request under review: in the current repository (`root` null) or elsewhere, under `name`. */
export interface Review { number: number; root: string | null; name: string | null; fromInbox: boolean; request?: ReviewRequest }
const review = ref<Review | null>(null)
const openChanges = ref<number | null>(null)
const tokens = reactive({ lists: 0, requests: 0, sidebar: 0 })
const identity = ref<Identity | null>(null)
const identityRead = ref(false)

// Auto-staging: paths the user unstaged by hand since the repository was opened stay out, and so
// do paths whose staged lines they took out one by one (noted until the next snapshot shows
// whether anything of them is still staged).
const keptOut = reactive(new Set<string>())
const linesUnstaged = new Set<string>()
// Paths whose lines the user staged, unstaged or discarded: what of them is staged is theirs,
// until they tick the whole file again.
const byLines = new Set<string>()
// The commit target's statuses as auto-staging last saw them: a file staged whole there and
// changed since is staged again.
let seen: { target: string; statuses: readonly FileStatus[] } | null = null
let staging = false

// Whole-list writes of the window's own (Stage All, Unstage All, a commit) under way. The
// watcher reports their writes while they run: a snapshot read then shows the index from before
// the write, and its auto-staging would stage again what Unstage All is taking out, or the files
// Stage All is still adding. Such a refresh is left to the one each write ends with.
let writing = 0

const freshness = new Freshness()
const current = computed(() => repositoriesStore.current.value ?? '')

const commitTarget = computed<string>(() => {
  const root = current.value
  if (!root) return ''
  const stored = worktreeFor.value[root]
  if (stored) {
    const listed = worktrees.value.some((w) => w.path === stored && !w.isBare)
    if ((worktreesReadFor.value === root && listed) || worktreesReadFor.value !== root) return stored
  }
  if (bareRoots.has(root)) return worktrees.value.find((w) => !w.isBare)?.path ?? root
  return root
})

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error)
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms))

/** The statuses a file-list section shows, for the checks that drop a vanished focus. */
function sectionStatuses(section: string): FileStatus[] {
  if (changesView.value === 'branch') return branchChanges.value?.files ?? []
  if (worktreesReadFor.value === current.value && worktreeChanges.value.length > 0) {
    return worktreeChanges.value.find((w) => w.path === section)?.statuses ?? []
  }
  return snapshot.value?.statuses ?? []
}

/** Handlers other screens install: a vanished worktree, a checkout that moved. */
export const shellHooks = {
  worktreeVanished: (path: string): void => {
    removing.delete(path)
    worktrees.value = worktrees.value.filter((w) => w.path !== path)
    worktreeChanges.value = worktreeChanges.value.filter((w) => w.path !== path)
    const root = current.value
    if (worktreeFor.value[root] === path) setTarget(root, null)
  },
  checkoutMoved: (root: string, to: string): void => {
    notifyError(`This checkout moved\n\n${root} is now at ${to}.`)
  },
}

function setTarget(root: string, path: string | null): void {
  const next = { ...worktreeFor.value }
  if (path === null || path === root) delete next[root]
  else next[root] = path
  worktreeFor.value = next
  writeJson(keys.worktreeFor, next)
}

async function autoStage(): Promise<void> {
  if (staging || writing > 0) return
  staging = true
  try {
    const snap = snapshot.value
    const target = commitTarget.value
    if (!snap || !target) return
    for (const path of linesUnstaged) {
      const status = snap.statuses.find((s) => s.path === path)
      if (!status || !isStaged(status)) keptOut.add(path)
    }
    linesUnstaged.clear()
    const before = seen?.target === target ? seen.statuses : null
    const paths = pathsToAutoStage(snap.statuses, toRaw(keptOut), before, byLines)
    if (paths.length === 0) {
      seen = { target, statuses: snap.statuses }
      return
    }
    for (let attempt = 0; attempt <= RETRY_DELAYS.length; attempt++) {
      if (attempt > 0) await sleep(RETRY_DELAYS[attempt - 1])
      if (commitTarget.value !== target) return
      try {
        // The list is from a read a moment ago: git run beside the window may have stopped on a
        // conflict in one of these files since, and staging it would mark it resolved.
        await api.stage(target, paths, true)
        const ticket = freshness.begin('snapshot', () => commitTarget.value)
        const again = await api.repositorySnapshot(target)
        seen = { target, statuses: again.statuses }
        if (ticket.claim()) snapshot.value = again
        return
      } catch {
        // tried again after a pause, then given up on without a word
      }
    }
  } finally {
    staging = false
  }
}

async function refreshWorktrees(): Promise<void> {
  const root = current.value
  if (!root || snapshotReadFor.value !== root) return
  if ((snapshot.value?.worktreeCount ?? 1) <= 1 && !bareRoots.has(root)) {
    worktrees.value = []
    worktreeChanges.value = []
    worktreesReadFor.value = root
    return
  }
  const ticket = freshness.begin('worktrees', () => current.value)
  try {
    const [list, changes] = await Promise.all([api.worktrees(root), api.worktreeChanges(root)])
    if (!ticket.claim()) return
    const listed = new Set(list.map((w) => w.path))
    for (const path of [...removing]) if (!listed.has(path)) removing.delete(path)
    worktrees.value = list.filter((w) => !removing.has(w.path))
    worktreeChanges.value = changes.filter((w) => !removing.has(w.path))
    worktreesReadFor.value = root
  } catch (error) {
    notifyError(error)
  }
}

async function readSyncState(target: string): Promise<void> {
  const ticket = freshness.begin('sync', () => commitTarget.value)
  const answer = await api.syncState(target)
  if (ticket.claim()) syncState.value = answer
}

async function readReplayed(target: string, stopped: boolean): Promise<void> {
  if (!stopped) {
    replayed.value = []
    return
  }
  const ticket = freshness.begin('replayed', () => commitTarget.value)
  const state = await api.rerereState(target)
  if (ticket.claim()) replayed.value = state.replayed
}

/** Reads the commit target's snapshot again, and everything that follows from it. */
async function refresh(): Promise<void> {
  const root = current.value
  if (!root || writing > 0) return
  let target = commitTarget.value
  try {
    let ticket = freshness.begin('snapshot', () => commitTarget.value, () => current.value)
    let answer: RepositorySnapshot
    try {
      answer = await api.repositorySnapshot(target)
    } catch (error) {
      if (target === root || !errorText(error).includes('could not run git') || !ticket.current()) throw error
      // The worktree's folder is gone: the repository itself is read instead.
      shellHooks.worktreeVanished(target)
      target = commitTarget.value
      ticket = freshness.begin('snapshot', () => commitTarget.value, () => current.value)
      answer = await api.repositorySnapshot(target)
    }
    if (!ticket.claim()) return
    snapshot.value = answer
    if (target === root) {
      if (answer.isBare) bareRoots.add(root)
      else bareRoots.delete(root)
    }
    snapshotReadFor.value = root
    void refreshWorktrees()
    // the list is drawn from the new snapshot before auto-staging looks through every path of it
    await new Promise((resolve) => setTimeout(resolve, 0))
    await autoStage()
    await readSyncState(target)
    tokens.lists += 1
    if (focus.value && !showingHistoryDiff.value &&
        !listsPath(sectionStatuses(focus.value.section), focus.value.path)) {
      unfocus()
    }
    if (selection.value) {
      selection.value = { ...selection.value, paths: keepListed(selection.value.paths, sectionStatuses(selection.value.section)) }
    }
    void repositoriesStore.readPending()
    await readReplayed(target, snapshot.value?.stopped != null)
  } catch (error) {
    if (!errorText(error).includes('could not run git')) {
      notifyError(error)
      return
    }
    try {
      const moved = await api.movedCheckout(root)
      if (moved && current.value === root) shellHooks.checkoutMoved(root, moved)
      else if (!moved) notifyError(error)
    } catch {
      notifyError(error)
    }
  }
}

/** Counts the open pull or merge requests of the commit target; failures show only when asked. */
async function countOpenChanges(showFailure = false): Promise<void> {
  if (!current.value) {
    openChanges.value = null
    return
  }
  const ticket = freshness.begin('openChanges', () => commitTarget.value)
  try {
    const list = await api.openChanges(commitTarget.value, forgeStore.report.value.forge)
    if (ticket.claim()) openChanges.value = list.length
  } catch (error) {
    if (showFailure) notifyError(error)
  }
}

async function readBranchChanges(): Promise<void> {
  const root = current.value
  if (!root || changesView.value !== 'branch') return
  const ticket = freshness.begin('branchChanges', () => commitTarget.value, () => changesView.value)
  try {
    const answer = await api.branchChanges(commitTarget.value, trunkOf(root))
    if (ticket.claim()) branchChanges.value = answer
  } catch (error) {
    if (!ticket.claim()) return
    branchChanges.value = null
    notifyError(error)
  }
}

async function readIdentity(): Promise<void> {
  const ticket = freshness.begin('identity', () => current.value)
  try {
    const answer = await api.gitIdentity('', 'global')
    if (!ticket.claim()) return
    identity.value = answer.name && answer.email ? answer : null
  } catch {
    if (ticket.claim()) identity.value = null
  } finally {
    identityRead.value = true
  }
}

function unfocus(): void {
  focus.value = null
  blame.value = false
  showingHistoryDiff.value = false
}

/** Forgets everything that belonged to the previous repository. */
function resetForRepository(): void {
  unfocus()
  selection.value = null
  snapshot.value = null
  snapshotReadFor.value = null
  syncState.value = null
  branchChanges.value = null
  viewedBranch.value = null
  selectedCommit.value = null
  keptOut.clear()
  linesUnstaged.clear()
  byLines.clear()
  seen = null
  openChanges.value = null
}

watch(changesView, () => {
  unfocus()
  selection.value = null
})
watch([changesView, current, snapshot], () => void readBranchChanges())

/** Whether the snapshot shown is the current repository's (not one still being read). */
export const snapshotShown = computed(() => !!current.value && snapshotReadFor.value === current.value && !!snapshot.value)

export const shellStore = {
  tab,
  changesView,
  worktreeFor,
  worktrees,
  worktreeChanges,
  worktreesReadFor,
  removing,
  bareRoots,
  snapshot,
  snapshotReadFor,
  syncState,
  branchChanges,
  replayed,
  busy,
  focus,
  selection,
  selectedCommit,
  viewedBranch,
  blame,
  showingHistoryDiff,
  inboxMode,
  inboxReturn,
  review,
  openChanges,
  tokens,
  identity,
  identityRead,
  keptOut,
  current,
  commitTarget,
  freshness,
  refresh,
  /**
   * Runs a write of the window's own that the caller refreshes after: refreshes asked for
   * meanwhile (the watcher seeing the write) are left to that refresh.
   */
  async whileWriting<T>(write: () => Promise<T>): Promise<T> {
    writing++
    try {
      return await write()
    } finally {
      writing--
    }
  },
  refreshWorktrees,
  autoStage,
  countOpenChanges,
  readBranchChanges,
  readIdentity,
  resetForRepository,
  unfocus,
  /** Makes a worktree the place the Changes tab commits to. */
  chooseTarget(path: string): void {
    const root = current.value
    if (!root) return
    setTarget(root, path)
    unfocus()
    selection.value = null
    void refresh()
  },
  // Nothing watches the kept-out paths (auto-staging reads them when it runs), so Unstage All
  // of tens of thousands of paths changes the set without a change notice for each.
  /** The user unstaged these paths by hand: auto-staging leaves them alone. */
  unstagedByHand(paths: readonly string[]): void {
    const raw = toRaw(keptOut)
    for (const path of paths) raw.add(path)
  },
  /** The user staged these paths by hand: auto-staging may take them again. */
  stagedByHand(paths: readonly string[]): void {
    const raw = toRaw(keptOut)
    for (const path of paths) raw.delete(path)
    if (byLines.size > 0) for (const path of paths) byLines.delete(path)
  },
  /** A line command for this path is about to run: auto-staging no longer stages the whole file. */
  linesByHand(path: string): void {
    byLines.add(path)
  },
  /**
   * The user unstaged some lines of a file. If the next snapshot shows nothing of it staged any
   * more, it stays out of auto-staging like a file unstaged by hand.
   */
  linesUnstaged(path: string): void {
    linesUnstaged.add(path)
  },
}
