// What the main window does for each history edit: the busy label while it runs, the command,
// one toast for how it ended, and a refresh at the end whatever happened. A hard reset asks
// first (the window shows `hardResetQuestion` and calls `reset` only on confirmation).
import { api } from '../api'
import type { OperationOutcome, ResetMode } from '../records'
import { shellStore } from '../shell/shellStore'
import { notify, notifyError, notifyWarning } from '../toast'

export interface ActionHost {
  setBusy(label: string | null): void
  refresh(): void | Promise<void>
}

/** The main window: its busy label and its refresh. */
export const windowHost: ActionHost = {
  setBusy: (label) => void (shellStore.busy.value = label),
  refresh: () => shellStore.refresh(),
}

export const hardResetQuestion = {
  title: 'Reset this branch and throw the changes away?',
  text: 'The branch moves to this commit and everything after it goes — commits, staged work, and the state of your working copy. There is nothing to undo it with.',
  cancel: 'Keep Them',
  confirm: 'Reset Hard',
}

const resetToasts: Record<ResetMode, string> = {
  hard: 'Reset — the changes since are gone',
  soft: 'Reset — the changes since are staged',
  mixed: 'Reset — the changes since are in your working copy',
}

async function run(host: ActionHost, busy: string, work: () => Promise<void>): Promise<void> {
  host.setBusy(busy)
  try {
    await work()
  } catch (error) {
    notifyError(error)
  } finally {
    host.setBusy(null)
    await host.refresh()
  }
}

async function outcome(
  host: ActionHost, busy: string, command: () => Promise<OperationOutcome>, completed: string,
): Promise<void> {
  await run(host, busy, async () => {
    const ended = await command()
    if (ended === 'conflicted') notifyWarning(`${busy} stopped for conflicts — resolve them and continue`)
    else notify(completed)
  })
}

export function squash(root: string, hashes: string[], host: ActionHost): Promise<void> {
  return outcome(host, 'Squash', () => api.squashCommits(root, hashes), `Squashed ${hashes.length} commits into one`)
}

export function reorder(root: string, hash: string, later: boolean, host: ActionHost): Promise<void> {
  return outcome(host, 'Reorder', () => api.reorderCommit(root, hash, later), 'Moved it')
}

export function cherryPick(root: string, hash: string, host: ActionHost): Promise<void> {
  return outcome(host, 'Cherry-pick', () => api.cherryPick(root, hash), 'Cherry-picked onto this branch')
}

export function revert(root: string, hash: string, host: ActionHost): Promise<void> {
  return outcome(host, 'Revert', () => api.revertCommit(root, hash), 'Reverted, as a new commit')
}

export function reset(root: string, hash: string, mode: ResetMode, host: ActionHost): Promise<void> {
  return run(host, 'Reset', async () => {
    await api.resetToCommit(root, hash, mode)
    notify(resetToasts[mode])
  })
}
