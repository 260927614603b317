// Folders the host names for the page.
import { invoke } from './core'

/** The number the host knows the home folder by. */
const HOME = 21

export function homeDir(): Promise<string> {
  return invoke<string>('plugin:path|resolve_directory', { directory: HOME })
}
