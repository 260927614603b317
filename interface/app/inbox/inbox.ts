// The inbox's rules, apart from its drawing: the stored preferences (hidden organizations,
// ignored repositories, order), which requests the list shows and in what order, which open
// repository is a request's local clone, and the words of the header and empty states.
import { splitMessage } from '../messages'
import { displayName } from '../repositories/names'
import type { InboxRequest, OrganizationInbox } from '../records'

export type { InboxRequest, OrganizationInbox } from '../records'

export interface InboxPreferences { hidden: string[]; ignored: string[]; oldestFirst: boolean }
export const defaultPreferences = (): InboxPreferences => ({ hidden: [], ignored: [], oldestFirst: false })

const texts = (value: unknown): string[] =>
  Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : []

/** A stored value that does not parse gives the defaults; a missing field takes its default. */
export function preferencesFrom(value: unknown): InboxPreferences {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return defaultPreferences()
  const stored = value as Record<string, unknown>
  return {
    hidden: texts(stored.hidden),
    ignored: texts(stored.ignored),
    oldestFirst: typeof stored.oldestFirst === 'boolean' ? stored.oldestFirst : false,
  }
}

/** One row of the list: the request and the organization it came from. */
export interface Listed { organization: string; request: InboxRequest }

export const fullName = (organization: string, request: InboxRequest) => `${organization}/${request.repository}`
export const rowKey = (organization: string, number: number) => `${organization}#${number}`

/** A time that does not read counts as the earliest possible. */
function timeOf(request: InboxRequest): number {
  const ms = Date.parse(request.createdAt)
  return Number.isFinite(ms) ? ms : -Infinity
}

/** The requests shown: organizations in order without the hidden ones, ignored repositories out, sorted by age (stable). */
export function listed(
  organizations: readonly string[], inboxes: Record<string, OrganizationInbox>, preferences: InboxPreferences,
): Listed[] {
  const rows: Listed[] = []
  for (const organization of organizations) {
    if (preferences.hidden.includes(organization)) continue
    for (const request of inboxes[organization]?.requests ?? []) {
      if (preferences.ignored.includes(fullName(organization, request))) continue
      rows.push({ organization, request })
    }
  }
  const direction = preferences.oldestFirst ? 1 : -1
  return rows
    .map((row, index) => ({ row, index, time: timeOf(row.request) }))
    .sort((a, b) => (a.time === b.time ? a.index - b.index : a.time < b.time ? -direction : direction))
    .map(({ row }) => row)
}

/** The first open repository of the organization whose display name is the request's repository. */
export function localClone(
  roots: readonly string[], owners: Record<string, string>, organization: string, repository: string,
): string | null {
  return roots.find((root) => owners[root] === organization && displayName(root) === repository) ?? null
}

const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`

/** The header's count: "{n} across {k} organization(s)", the ignored repositories, the limit. */
export function countText(
  shown: number, organizations: readonly string[], preferences: InboxPreferences, inboxes: Record<string, OrganizationInbox>,
): string {
  const visible = organizations.filter((o) => !preferences.hidden.includes(o)).length
  let text = `${shown} across ${plural(visible, 'organization', 'organizations')}`
  const ignored = preferences.ignored.length
  if (ignored > 0) text += ` · ${plural(ignored, 'repository', 'repositories')} ignored`
  if (Object.values(inboxes).some((inbox) => inbox.reachedTheLimit)) {
    text += ' · the search stopped at its limit, so there are more'
  }
  return text
}

export interface Empty { title: string; detail: string; inboxIcon: boolean }

/** What the body says when no request is listed and nothing is loading. */
export function emptyState(
  organizations: readonly string[], preferences: InboxPreferences, failures: Record<string, string>,
): Empty {
  const failed = organizations.filter((o) => failures[o] !== undefined)
  if (organizations.length > 0 && failed.length === organizations.length) {
    return {
      title: 'Nothing to read',
      detail: failed.length === 1
        ? `${failed[0]}: ${failures[failed[0]]}`
        : `GitHub would not answer about ${failed.join(', ')}.`,
      inboxIcon: false,
    }
  }
  if (organizations.length === 0) {
    return { title: 'Nothing to show', detail: 'No GitHub organization among your repositories, so there is nothing to search.', inboxIcon: true }
  }
  if (organizations.every((o) => preferences.hidden.includes(o))) {
    return { title: 'Nothing to show', detail: 'Every organization is filtered out. Tick one to widen the net.', inboxIcon: false }
  }
  if (preferences.ignored.length > 0) {
    return {
      title: 'Nothing open',
      detail: preferences.ignored.length === 1
        ? 'Nothing is waiting outside the repository you have ignored.'
        : 'Nothing is waiting outside the repositories you have ignored.',
      inboxIcon: false,
    }
  }
  return { title: 'Nothing open', detail: 'Every organization you are watching is clear.', inboxIcon: false }
}

/** The short form of a failure, as the filter menu's tooltip and the empty state show it. */
export const failureTitle = (error: unknown): string => splitMessage(error).title
