// The window's own actions: fetching, pulling, pushing and syncing the commit target, opening it
// in a terminal, and taking in the repositories the add dialog produced. Each reports with one
// toast and ends with a refresh; while one runs the busy label disables the others.
import { api } from '../api'
import { pushOutcomeText } from '../messages'
import type { PushOutcome } from '../records'
import { repositoriesStore } from '../repositories/store'
import { keys, readText } from '../stores/storage'
import { notify, notifyError, notifyWarning } from '../toast'
import { shellStore } from './shellStore'

function say(outcome: PushOutcome, text: string): void {
  if (outcome.kind === 'needsResolving') notifyWarning(text)
  else notify(text)
}

async function run(label: string, work: (target: string) => Promise<void>): Promise<void> {
  const target = shellStore.commitTarget.value
  if (!target || shellStore.busy.value) return
  shellStore.busy.value = label
  try {
    await work(target)
  } catch (error) {
    notifyError(error)
  } finally {
    shellStore.busy.value = null
    void shellStore.refresh()
  }
}

export const fetchAction = () => run('Fetch', async (target) => {
  await api.fetch(target)
  notify('Fetch finished')
})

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
