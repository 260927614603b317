// The user's repositories: the roots they opened, which one is current, and what the sidebar
// shows about them (pending work, owners and forges). Remembered in web storage; the backend
// keeps no list of its own. One store per window, created when the module loads.
import { computed, reactive, ref, watch } from 'vue'
import { api } from '../api'
import type { Forge, PendingWork, RepositoryOwner } from '../records'
import { keys, readJson, writeJson } from '../stores/storage'
import { notifyError } from '../toast'
import { displayName } from './names'

/** The guided tour's sample workspace replaces the list while it shows. */
export interface SampleRoots {
  showing(): boolean
  /** The sample's roots; an empty list for its empty variant. */
  roots(): string[]
}

function storedList(): { roots: string[]; current: string | null } {
  const value = readJson(keys.repositories) as { roots?: unknown; current?: unknown } | null
  const roots = Array.isArray(value?.roots) ? value.roots.filter((r): r is string => typeof r === 'string') : []
  const current = typeof value?.current === 'string' && roots.includes(value.current) ? value.current : null
  return { roots, current }
}

function sortByName(roots: string[]): string[] {
  return [...roots].sort((a, b) => displayName(a).localeCompare(displayName(b)) || a.localeCompare(b))
}

const stored = storedList()
const realRoots = ref<string[]>(stored.roots)
const realCurrent = ref<string | null>(stored.current)
const sample = ref<SampleRoots | null>(null)

const roots = computed<string[]>(() => (sample.value?.showing() ? sample.value.roots() : realRoots.value))
const current = computed<string | null>(() => {
  if (sample.value?.showing()) return sample.value.roots()[0] ?? null
  return realCurrent.value
})

watch([realRoots, realCurrent], ([list, chosen]) => {
  try {
    writeJson(keys.repositories, { roots: list, current: chosen })
  } catch {
    // the list still applies to this window
  }
}, { deep: true })

const pending = ref<Record<string, PendingWork>>({})
const owners = ref<Record<string, string>>({})
const forges = ref<Record<string, Forge>>({})
/** Whether `gh` is installed, once the forge tools are known (null before). */
const ghInstalled = ref<boolean | null>(null)
const home = ref('')

function writing(): boolean {
  return !sample.value?.showing()
}

function add(root: string): void {
  if (!writing()) return
  if (!realRoots.value.includes(root)) realRoots.value = sortByName([...realRoots.value, root])
  realCurrent.value = root
}

// A checkout that moved keeps its place: in the list, and in its owner's group until the owners
// are read again for the new root.
function replace(oldRoot: string, newRoot: string): void {
  if (!writing()) return
  realRoots.value = realRoots.value.filter((r) => r !== newRoot).map((r) => (r === oldRoot ? newRoot : r))
  if (oldRoot in owners.value) owners.value = { ...owners.value, [newRoot]: owners.value[oldRoot] }
  if (oldRoot in forges.value) forges.value = { ...forges.value, [newRoot]: forges.value[oldRoot] }
  if (realCurrent.value === oldRoot) realCurrent.value = newRoot
}

function remove(root: string): void {
  if (!writing()) return
  realRoots.value = realRoots.value.filter((r) => r !== root)
  if (realCurrent.value === root) realCurrent.value = realRoots.value[0] ?? null
}

function open(root: string): void {
  if (!writing()) return
  if (realRoots.value.includes(root)) realCurrent.value = root
}

async function readPending(): Promise<void> {
  const asked = roots.value
  if (asked.length === 0) {
    pending.value = {}
    return
  }
  try {
    const answer = await api.pendingWork([...asked])
    if (roots.value !== asked) return
    // Entries that did not change keep their identity, so their rows are not drawn again.
    const before = pending.value
    const next = Object.fromEntries(answer.map((entry) => {
      const old = before[entry.root]
      const same = old && old.hasChanges === entry.hasChanges && old.changedFiles === entry.changedFiles &&
        old.hasConflicts === entry.hasConflicts && old.isMissing === entry.isMissing
      return [entry.root, same ? old : entry]
    }))
    const keys = Object.keys(next)
    if (keys.length === Object.keys(before).length && keys.every((k) => next[k] === before[k])) return
    pending.value = next
  } catch {
    // the old marks stay
  }
}

async function readOwners(): Promise<void> {
  const asked = roots.value
  if (asked.length === 0) {
    owners.value = {}
    forges.value = {}
    return
  }
  try {
    const answer: RepositoryOwner[] = await api.repositoryOwners([...asked])
    if (roots.value !== asked) return
    owners.value = Object.fromEntries(answer.filter((o) => o.owner).map((o) => [o.root, o.owner as string]))
    forges.value = Object.fromEntries(answer.map((o) => [o.root, o.forge]))
  } catch (error) {
    notifyError(error)
  }
}

const gitHubOrganizations = computed<string[]>(() => {
  if (ghInstalled.value === false) return []
  const names = new Set<string>()
  for (const root of roots.value) {
    if (forges.value[root] === 'gitHub' && owners.value[root]) names.add(owners.value[root])
  }
  return [...names].sort()
})

// The inbox is offered wherever gh is there to ask, so a user finds it before any repository
// has a GitHub owner; the pane itself says when there is nothing to search.
// The sample workspace shows its own inbox, or none.
const inboxOffered = computed(() =>
  gitHubOrganizations.value.length > 0 || (ghInstalled.value === true && !sample.value?.showing()))

function collapsedStored(): string[] {
  const value = readJson(keys.collapsedOrganizations)
  return Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : []
}
const collapsed = reactive(new Set<string>(collapsedStored()))

function toggleCollapsed(owner: string): void {
  if (collapsed.has(owner)) collapsed.delete(owner)
  else collapsed.add(owner)
  writeJson(keys.collapsedOrganizations, [...collapsed])
}

export const repositoriesStore = {
  roots,
  current,
  pending,
  owners,
  forges,
  ghInstalled,
  home,
  collapsed,
  gitHubOrganizations,
  inboxOffered,
  add,
  replace,
  remove,
  open,
  readPending,
  readOwners,
  toggleCollapsed,
  /** Installed by the guided tour while its sample workspace shows. */
  setSample(hook: SampleRoots | null): void {
    sample.value = hook
  },
}
