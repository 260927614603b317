// The update store of one window: a newer version found by the self-update plugin (quietly at
// start, aloud on request), the dialog that offers it, and its download with visible progress.
// Before the restart every merge window is asked to close, so none loses unsaved choices.
import { ref } from 'vue'
import { emitTo, FrameworkEvent } from '../../framework/event'
import { check as checkForUpdate, downloadAndInstall, relaunch, type UpdateHandle } from '../../framework/updater'
import { getAllLabels } from '../../framework/window'
import { notify, notifyError } from '../toast'

export interface PendingUpdate {
  version: string
  notes: string
  downloaded: number
  total: number | null
  installing: boolean
}

const pending = ref<PendingUpdate | null>(null)
const showing = ref(false)
const checking = ref(false)
/** Merge windows that did not close when asked before a restart. */
const waitingFor = ref<string[]>([])
let handle: UpdateHandle | null = null

async function check(mode: 'quietly' | 'aloud'): Promise<void> {
  checking.value = true
  try {
    const found = await checkForUpdate()
    if (!found) {
      if (mode === 'aloud') notify('This is the latest version')
      return
    }
    handle = found
    pending.value = { version: found.version, notes: found.body ?? '', downloaded: 0, total: null, installing: false }
    if (mode === 'aloud') showing.value = true
  } catch (error) {
    if (mode === 'aloud') notifyError(error)
  } finally {
    checking.value = false
  }
}

const isMergeWindow = (label: string) => label.startsWith('merge-')

async function openMergeWindows(): Promise<string[]> {
  try {
    return (await getAllLabels()).filter(isMergeWindow)
  } catch {
    return []
  }
}

/**
 * Asks every merge window to close, the way its own close button does (a window with unsaved
 * choices asks its question), and waits up to `patience` ms for them to go; `waiting` hears the
 * ones still open after each look. Answers the ones left.
 */
async function closeMergeWindows(patience = 30000, waiting: (open: string[]) => void = () => {}): Promise<string[]> {
  let open = await openMergeWindows()
  for (const label of open) await emitTo(label, FrameworkEvent.WINDOW_CLOSE_REQUESTED).catch(() => {})
  const until = Date.now() + patience
  while (open.length > 0 && Date.now() < until) {
    await new Promise((resolve) => setTimeout(resolve, 250))
    open = await openMergeWindows()
    waiting(open)
  }
  return open
}

/**
 * Restarts once no merge window is left holding choices. While one is, the dialog says so, and
 * the restart follows by itself if the window closes soon; otherwise its Restart button retries.
 */
async function restartWhenClear(patience = 30000): Promise<void> {
  const left = await closeMergeWindows(patience, (open) => { waitingFor.value = open })
  waitingFor.value = left
  if (left.length > 0) return
  try {
    await relaunch()
  } catch (error) {
    notifyError(error)
  }
}

async function install(): Promise<void> {
  const update = pending.value
  if (!handle || !update || update.installing) return
  update.installing = true
  update.downloaded = 0
  update.total = null
  try {
    await downloadAndInstall(handle, (step) => {
      if (step.event === 'Started') update.total = step.data.contentLength ?? null
      else if (step.event === 'Progress') update.downloaded += step.data.chunkLength
    })
  } catch (error) {
    notifyError(error)
    update.installing = false
    return
  }
  await restartWhenClear()
}

function show(): void {
  if (pending.value) showing.value = true
}

function dismiss(): void {
  showing.value = false
}

/** "12.3 of 45.6 MB", or "12.3 MB" while the size is unknown. */
export function progressText(downloaded: number, total: number | null): string {
  const mb = (bytes: number) => (bytes / 1_000_000).toFixed(1)
  return total === null ? `${mb(downloaded)} MB` : `${mb(downloaded)} of ${mb(total)} MB`
}

export const updateStore = {
  pending, showing, checking, waitingFor, check, install, show, dismiss, restartWhenClear, closeMergeWindows,
}
