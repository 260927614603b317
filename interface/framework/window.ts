// Window handles: the current window, any window by label, and what a page may do to one
// (close it, bring it forward, drag it from a drag region).
import { currentLabel, invoke, isDesktop } from './core'
import { listen, type EventCallback, type UnlistenFn } from './event'

export class Window {
  readonly label: string

  constructor(label: string) {
    this.label = label
  }

  static async getByLabel(label: string): Promise<Window | null> {
    return (await getAllLabels()).includes(label) ? new Window(label) : null
  }

  /** Events sent to this window. */
  listen<T>(event: string, handler: EventCallback<T>): Promise<UnlistenFn> {
    return listen<T>(event, handler, { target: this.label })
  }

  async close(): Promise<void> {
    await invoke('plugin:window|close', { label: this.label })
    // A browser page closes itself; the host cannot.
    if (!isDesktop() && this.label === currentLabel()) window.close()
  }

  async setFocus(): Promise<void> {
    await invoke('plugin:window|set_focus', { label: this.label })
  }

  async show(): Promise<void> {
    await invoke('plugin:window|show', { label: this.label })
  }

  async unminimize(): Promise<void> {
    await invoke('plugin:window|unminimize', { label: this.label })
  }

  async startDragging(): Promise<void> {
    await invoke('plugin:window|start_dragging', { label: this.label })
  }
}

export async function getAllLabels(): Promise<string[]> {
  return invoke<string[]>('plugin:window|get_all_windows')
}

export function getCurrentWindow(): Window {
  return new Window(currentLabel())
}
