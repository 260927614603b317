// Checking for a newer release, downloading it with progress, and installing it.
import { Channel, invoke, Resource } from './core'

export interface UpdateMetadata {
  rid: number
  currentVersion: string
  version: string
  date?: string
  body?: string
  rawJson: Record<string, unknown>
}

export type DownloadEvent =
  | { event: 'Started'; data: { contentLength?: number } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' }

export interface CheckOptions {
  headers?: Record<string, string>
  timeout?: number
  target?: string
}

export class Update extends Resource {
  readonly available = true
  readonly currentVersion: string
  readonly version: string
  readonly date?: string
  readonly body?: string
  readonly rawJson: Record<string, unknown>
  #downloaded: number | null = null

  constructor(metadata: UpdateMetadata) {
    super(metadata.rid)
    this.currentVersion = metadata.currentVersion
    this.version = metadata.version
    this.date = metadata.date
    this.body = metadata.body
    this.rawJson = metadata.rawJson
  }

  async download(onEvent?: (event: DownloadEvent) => void): Promise<void> {
    const channel = new Channel<DownloadEvent>(onEvent)
    const bytes = await invoke<number>('plugin:updater|download', { rid: this.rid, onEvent: channel })
    this.#downloaded = bytes
  }

  async install(): Promise<void> {
    if (this.#downloaded === null) throw new Error('Update.install called before Update.download')
    await invoke('plugin:updater|install', { rid: this.rid, bytesRid: this.#downloaded })
    this.#downloaded = null
  }

  async downloadAndInstall(onEvent?: (event: DownloadEvent) => void): Promise<void> {
    const channel = new Channel<DownloadEvent>(onEvent)
    await invoke('plugin:updater|download_and_install', { rid: this.rid, onEvent: channel })
  }
}

/** The newer release, or null when this is the latest. */
export async function check(options: CheckOptions = {}): Promise<Update | null> {
  const metadata = await invoke<UpdateMetadata | null>('plugin:updater|check', { ...options })
  return metadata ? new Update(metadata) : null
}
