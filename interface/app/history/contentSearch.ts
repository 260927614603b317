// Searching what a repository holds: the lines of its files (git grep) and, on request, the
// commits that added or removed a text (git's pickaxe). A search runs 180 ms after the
// query or the filter last changed; an answer for a query that has since changed is dropped.
import { computed, onBeforeUnmount, ref, shallowRef, watch } from 'vue'
import { api } from '../api'
import type { Commit, SearchHit } from '../records'
import { notifyError } from '../toast'

export type ContentFilter = 'files' | 'history'
export const SEARCH_DELAY = 180
export const HISTORY_LIMIT = 200

/** Hits grouped by path, in the order the paths first appear. */
export function groupByPath(hits: readonly SearchHit[]): { path: string; hits: SearchHit[] }[] {
  const groups = new Map<string, SearchHit[]>()
  for (const hit of hits) {
    const group = groups.get(hit.path)
    if (group) group.push(hit)
    else groups.set(hit.path, [hit])
  }
  return [...groups].map(([path, grouped]) => ({ path, hits: grouped }))
}

/** What the results area says instead of results, or null when results show. */
export function searchMessage(state: {
  target: string | null
  name: string
  query: string
  filter: ContentFilter
  looking: boolean
  found: number
}): string | null {
  const trimmed = state.query.trim()
  if (!state.target) return 'Open a repository to search its code.'
  if (trimmed === '') {
    return state.filter === 'files' ? `Type to search the files in ${state.name}.` : `Type to search the history of ${state.name}.`
  }
  if (trimmed.length < 2) return 'Keep typing — a letter or two matches most of a repository.'
  if (state.found > 0) return null
  if (state.looking) return 'Looking…'
  return state.filter === 'files'
    ? `No line in any tracked text file has “${state.query}” in it.`
    : `No commit added or removed “${state.query}”. A line that arrived in the very first commit has no diff to find it in.`
}

export function useContentSearch(options: { target: () => string | null; filter: () => ContentFilter }) {
  const query = ref('')
  const hits = shallowRef<SearchHit[]>([])
  const commits = shallowRef<Commit[]>([])
  const looking = ref(false)
  let timer: ReturnType<typeof setTimeout> | null = null

  async function search(): Promise<void> {
    const target = options.target()
    const asked = query.value
    if (!target || asked.trim().length < 2) {
      hits.value = []
      commits.value = []
      looking.value = false
      return
    }
    looking.value = true
    try {
      const files = api.searchFiles(target, asked, false, false)
      const history = options.filter() === 'history' ? api.searchHistory(target, asked, false, HISTORY_LIMIT) : null
      const found = await files
      if (asked !== query.value) return
      hits.value = found
      if (history) {
        const changed = await history
        if (asked !== query.value) return
        commits.value = changed
      } else {
        commits.value = []
      }
    } catch (error) {
      if (asked === query.value) notifyError(error)
    } finally {
      if (asked === query.value) looking.value = false
    }
  }

  watch([query, options.filter, options.target], () => {
    if (timer !== null) clearTimeout(timer)
    timer = setTimeout(() => {
      timer = null
      void search()
    }, SEARCH_DELAY)
  })
  onBeforeUnmount(() => {
    if (timer !== null) clearTimeout(timer)
  })

  return { query, hits, commits, looking, groups: computed(() => groupByPath(hits.value)) }
}
