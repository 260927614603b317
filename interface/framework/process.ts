// Ending or restarting the application. Exiting is refused to the interface's pages; a
// restart starts the program afresh.
import { invoke } from './core'

export async function exit(code = 0): Promise<void> {
  await invoke('plugin:process|exit', { code })
}

export async function relaunch(): Promise<void> {
  await invoke('plugin:process|restart')
}
