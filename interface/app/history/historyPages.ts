// The history list's state: the commits loaded so far a page at a time (newest first), whether
// the end was reached, and the commits picked for squashing. Answers for a root or revision
// that is no longer current are dropped.
import { computed, ref, shallowRef, watch } from 'vue'
import { api } from '../api'
import type { Commit } from '../records'
import { notifyError } from '../toast'

export const PAGE_SIZE = 50
/** Each row of the list: subject over author and time. */
export const ROW_HEIGHT = 44

/** Squashing needs two or more picked commits, next to each other in the list, none a merge. */
export function canSquash(commits: readonly Commit[], picks: ReadonlySet<string>): boolean {
  if (picks.size < 2) return false
  const positions: number[] = []
  commits.forEach((commit, i) => {
    if (picks.has(commit.hash)) positions.push(i)
  })
  if (positions.length !== picks.size) return false
  if (positions.some((i) => commits[i].parentHashes.length > 1)) return false
  return positions.every((p, i) => i === 0 || p === positions[i - 1] + 1)
}

/** The picked hashes oldest first: the list's order reversed. */
export function pickedOldestFirst(commits: readonly Commit[], picks: ReadonlySet<string>): string[] {
  return commits.filter((c) => picks.has(c.hash)).map((c) => c.hash).reverse()
}

export interface HistoryPagesOptions {
  root: () => string | null | undefined
  revision: () => string | null | undefined
  refreshToken: () => unknown
}

export function useHistoryPages(options: HistoryPagesOptions) {
  const commits = shallowRef<Commit[]>([])
  const ended = ref(false)
  const loading = ref(false)
  const picks = ref<Set<string>>(new Set())
  // Bumped whenever the list starts over, so an answer that arrives later is dropped.
  let generation = 0

  function forget(): void {
    generation++
    commits.value = []
    ended.value = false
    loading.value = false
  }

  // The page being read, so a caller that must see it arrive can wait for it.
  let reading: Promise<void> | null = null

  function loadPage(): Promise<void> {
    if (loading.value && reading) return reading
    reading = readPage()
    return reading
  }

  async function readPage(): Promise<void> {
    const root = options.root()
    if (loading.value || ended.value || !root) return
    const mine = generation
    loading.value = true
    try {
      const page = await api.commitHistory(root, options.revision() ?? null, PAGE_SIZE, commits.value.length)
      if (mine !== generation) return
      commits.value = [...commits.value, ...page]
      if (page.length < PAGE_SIZE) ended.value = true
    } catch (error) {
      if (mine !== generation) return
      notifyError(error)
      ended.value = true
    } finally {
      if (mine === generation) loading.value = false
    }
  }

  /** Reads page after page to the oldest commit; false when the list started over meanwhile. */
  async function loadAll(): Promise<boolean> {
    const mine = generation
    while (!ended.value && mine === generation) {
      const before = commits.value.length
      await loadPage()
      if (mine === generation && !ended.value && commits.value.length === before) return false
    }
    return mine === generation
  }

  // A refresh keeps the pages (and so the scroll position) unless a new commit is on top.
  async function refresh(): Promise<void> {
    const root = options.root()
    if (!root) return
    const mine = generation
    let newest: string | null = null
    let failed = false
    try {
      const top = await api.commitHistory(root, options.revision() ?? null, 1, 0)
      newest = top[0]?.hash ?? null
    } catch {
      failed = true
    }
    if (mine !== generation) return
    if (!failed && newest === (commits.value[0]?.hash ?? null)) return
    forget()
    await loadPage()
  }

  watch([options.root, options.revision], () => {
    forget()
    picks.value = new Set()
    void loadPage()
  }, { immediate: true })
  watch(options.refreshToken, () => void refresh())

  function togglePick(hash: string): void {
    const next = new Set(picks.value)
    if (next.has(hash)) next.delete(hash)
    else next.add(hash)
    picks.value = next
  }

  function clearPicks(): void {
    picks.value = new Set()
  }

  return {
    commits,
    ended,
    loading,
    picks,
    canSquash: computed(() => canSquash(commits.value, picks.value)),
    pickedOldestFirst: () => pickedOldestFirst(commits.value, picks.value),
    loadPage,
    loadAll,
    refresh,
    togglePick,
    clearPicks,
  }
}
