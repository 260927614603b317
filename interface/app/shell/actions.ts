// The window's own actions: fetching, pulling, pushing and syncing the commit target, opening it
// in a terminal, and taking in the repositories the add dialog produced. Each reports with one
// toast and ends with a refresh; while one runs the busy label disables the others.
import { api } from '../api'
import { isConflicted, pushOutcomeText, returnedEditsText } from '../messages'
import type { PushOutcome } from '../records'
import { repositoriesStore } from '../repositories/store'
import { keys, readText } from '../stores/storage'
import { notify, notifyError, notifyWarning } from '../toast'
import { shellStore } from './shellStore'

function say(outcome: PushOutcome, text: string): void {
  if (outcome.kind === 'needsResolving') notifyWarning(text)
  else notify(text)
}

export function conflictedPaths(): string[] {
  return (shellStore.snapshot.value?.statuses ?? []).filter(isConflicted).map((s) => s.path)
}

/**
 * After a push or pull: paths that became conflicted with no operation stopped are the
 * user's own edits, put back over the new commits by git, clashing with them.
 */
export function warnAboutReturnedEdits(before: readonly string[]): void {
  const snapshot = shellStore.snapshot.value
  if (!snapshot || snapshot.stopped) return
  const clashing = conflictedPaths().filter((path) => !before.includes(path))
  if (clashing.length > 0) notifyWarning(returnedEditsText(clashing))
}

async function run(label: string, work: (target: string) => Promise<void>, movesCommits = true): Promise<void> {
  const target = shellStore.commitTarget.value
  if (!target || shellStore.busy.value) return
  shellStore.busy.value = label
  const before = conflictedPaths()
  try {
    await work(target)
  } catch (error) {
    notifyError(error)
  } finally {
    shellStore.busy.value = null
    const refreshed = shellStore.refresh()
    if (movesCommits) void refreshed.then(() => warnAboutReturnedEdits(before))
  }
}

export const fetchAction = () => run('Fetch', async (target) => {
  await api.fetch(target)
  notify('Fetch finished')
}, false)

export const pullAction = () => run('Pull', async (target) => {
  await api.pull(target)
  notify('Pull finished')
})

export const pushAction = () => run('Push', async (target) => {
  const published = !shellStore.syncState.value?.upstream
  const outcome = await api.push(target, false)
  say(outcome, pushOutcomeText(outcome, '', published ? 'Published' : 'Pushed'))
})

export const syncAction = () => run('Sync', async (target) => {
  await api.pull(target)
  const outcome = await api.push(target, false)
  say(outcome, pushOutcomeText(outcome, 'Pulled'))
})

export async function openInTerminalAction(): Promise<void> {
  const target = shellStore.commitTarget.value
  if (!target) return
  try {
    const name = await api.openInTerminal(target, readText(keys.terminal) ?? '')
    notify(name ? `Opened in ${name}` : 'No terminal this app knows about is installed')
  } catch (error) {
    notifyError(error)
  }
}

/** The add dialog's result: each root is added and made current, so the last one stays current. */
export function repositoriesAdded(roots: readonly string[], verb: 'Added' | 'Cloned' | 'Created'): void {
  for (const root of roots) repositoriesStore.add(root)
  if (roots.length === 1) notify(`${verb} ${roots[0]}`)
  else if (roots.length > 1) notify(`${verb} ${roots.length} repositories`)
}
