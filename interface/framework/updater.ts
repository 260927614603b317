// The self-update plugin: a check that answers the newer version's handle (or null), and one
// step that downloads and installs it while the backend reports progress to this window.
import { currentLabel, invoke } from './core'
import { listen } from './event'

export interface UpdateHandle {
  rid: number
  currentVersion: string
  version: string
  date: string | null
  body: string
}

export type DownloadEvent =
  | { event: 'Started'; data: { contentLength?: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' }

/** Null when this is the latest version. */
export async function check(): Promise<UpdateHandle | null> {
  return invoke<UpdateHandle | null>('plugin:updater|check', {})
}

/** Downloads, verifies and installs the update; `onEvent` hears each step. */
export async function downloadAndInstall(handle: UpdateHandle, onEvent: (event: DownloadEvent) => void): Promise<void> {
  const stop = await listen<DownloadEvent>('update-progress', (e) => onEvent(e.payload), { target: currentLabel() })
  try {
    await invoke('plugin:updater|download_and_install', { rid: handle.rid })
  } finally {
    stop()
  }
}

/** Starts the application afresh. */
export async function relaunch(): Promise<void> {
  await invoke('plugin:process|restart', {})
}
