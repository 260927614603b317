// The inbox store: every organization's last answer and failure, whether a load runs, and the
// stored preferences. One per window, shared by the Inbox pane and the sidebar's count; loads
// with the same root and organizations share one request.
import { computed, ref, shallowRef } from 'vue'
import { api } from '../api'
import { keys, readJson, writeJson } from '../stores/storage'
import {
  failureTitle, listed, preferencesFrom, type InboxPreferences, type OrganizationInbox,
} from './inbox'

const inboxes = shallowRef<Record<string, OrganizationInbox>>({})
const failures = shallowRef<Record<string, string>>({})
const loading = ref(true)
const preferences = ref<InboxPreferences>(preferencesFrom(readJson(keys.inboxOrganizations)))
let inFlight: { key: string; done: Promise<void> } | null = null

function keyOf(root: string, organizations: readonly string[]): string {
  return `${root}\n${organizations.join(',')}`
}

// The inbox shows the last load started: a load overtaken by a later one is dropped when it
// answers, since its answers may be older than those shown by then.
async function run(root: string, organizations: readonly string[], current: () => boolean): Promise<void> {
  if (!root) {
    inboxes.value = {}
    failures.value = {}
    return
  }
  const answers = await Promise.allSettled(
    organizations.map((organization) => api.organizationInbox(root, organization) as Promise<unknown>),
  )
  if (!current()) return
  const nextInboxes: Record<string, OrganizationInbox> = {}
  const nextFailures: Record<string, string> = {}
  answers.forEach((answer, i) => {
    if (answer.status === 'fulfilled') nextInboxes[organizations[i]] = answer.value as OrganizationInbox
    else nextFailures[organizations[i]] = failureTitle(answer.reason)
  })
  inboxes.value = nextInboxes
  failures.value = nextFailures
}

/** Loads every organization's inbox from `root`; a load of the same key already running is shared. */
function load(root: string, organizations: readonly string[]): Promise<void> {
  const key = keyOf(root, organizations)
  if (inFlight?.key === key) return inFlight.done
  loading.value = true
  const flight = { key, done: Promise.resolve() }
  flight.done = run(root, [...organizations], () => inFlight === flight).finally(() => {
    // still loading while a load started after this one runs
    if (inFlight !== flight) return
    inFlight = null
    loading.value = false
  })
  inFlight = flight
  return flight.done
}

function save(next: InboxPreferences): void {
  preferences.value = next
  try {
    writeJson(keys.inboxOrganizations, next)
  } catch {
    // the choice still holds in this window
  }
}

export const inboxStore = {
  inboxes,
  failures,
  loading,
  preferences,
  load,
  /** The requests of an organization's last answer. */
  requestsOf: (organization: string) => inboxes.value[organization]?.requests ?? [],
  /** How many requests the list shows for these organizations. */
  countFor: (organizations: readonly string[]) => computed(() => listed(organizations, inboxes.value, preferences.value).length),
  setHidden: (hidden: string[]) => save({ ...preferences.value, hidden }),
  setIgnored: (ignored: string[]) => save({ ...preferences.value, ignored }),
  setOldestFirst: (oldestFirst: boolean) => save({ ...preferences.value, oldestFirst }),
}
