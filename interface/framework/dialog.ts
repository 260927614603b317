// The native folder and file picker. `open` answers the chosen path (or paths), or null when
// the user cancelled.
import { invoke } from './core'

export interface OpenDialogOptions {
  title?: string
  defaultPath?: string
  directory?: boolean
  multiple?: boolean
}

export async function open(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke<string | string[] | null>('plugin:dialog|open', { options })
}
