// Where a review opens from the inbox or a notice, and what the window does when it closes.
import { api } from '../api'
import type { PullRequest } from '../records'
import { repositoriesStore } from '../repositories/store'
import { forgeStore } from '../shell/forge'
import { shellStore as store } from '../shell/shellStore'
import { getCurrentWindow } from '../../framework/window'
import { reviewRequestOf } from './review'

/**
 * A request of a repository in the list is reviewed there; any other one in the folder the
 * inbox fetched it into, under its forge name.
 */
export function reviewFromInbox(folder: string, pull: PullRequest, repository: string): void {
  const fromInbox = store.inboxMode.value
  const listed = repositoriesStore.roots.value.includes(folder)
  if (listed) repositoriesStore.open(folder)
  store.inboxMode.value = false
  store.tab.value = 'requests'
  store.review.value = {
    number: pull.number, root: listed ? null : folder, name: listed ? null : repository, fromInbox, request: reviewRequestOf(pull),
  }
}

/** A clicked notice opens its change's review in the current repository, when it is still open. */
export async function noticeClicked(payload: unknown): Promise<void> {
  void getCurrentWindow().setFocus().catch(() => {})
  store.inboxMode.value = false
  store.tab.value = 'requests'
  const number = (payload as { number?: unknown } | null)?.number
  if (!store.current.value || typeof number !== 'number') return
  const forge = forgeStore.report.value.forge
  const open = await api.openChanges(store.commitTarget.value, forge === 'unknown' ? null : forge).catch(() => [])
  const found = open.find((pr) => pr.number === number)
  store.inboxReturn.value = null
  store.review.value = found ? { number, root: null, name: null, fromInbox: false, request: reviewRequestOf(found) } : null
}

// A review closed without merging may still have changed the request on the forge, whose lists
// show it a few seconds later: the counts are read again then too.
const FORGE_CATCHES_UP_MS = 6_000
let followUp: ReturnType<typeof setTimeout> | null = null

/** Back to where the review was opened from (the inbox, or the requests tab), the counts read again. */
export function reviewClosed(merged: boolean): void {
  const back = store.review.value?.fromInbox ?? false
  store.review.value = null
  if (back) store.inboxMode.value = true
  const recount = () => {
    store.tokens.requests += 1
    store.tokens.sidebar += 1
    void store.countOpenChanges()
  }
  recount()
  if (followUp) clearTimeout(followUp)
  followUp = merged ? null : setTimeout(recount, FORGE_CATCHES_UP_MS)
}
