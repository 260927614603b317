// Window handles: the current window, any window by label, and what a page may do to one
// (close it, bring it forward, drag or maximise it from a drag region, ask its state).
import { currentLabel, invoke, isDesktop } from './core'
import { FrameworkEvent, listen, once, emitTo, type EventCallback, type UnlistenFn } from './event'

export class Window {
  readonly label: string

  constructor(label: string) {
    this.label = label
  }

  static async getByLabel(label: string): Promise<Window | null> {
    return (await getAllLabels()).includes(label) ? new Window(label) : null
  }

  static getCurrent(): Window {
    return getCurrentWindow()
  }

  static async getAll(): Promise<Window[]> {
    return getAllWindows()
  }

  /** Events sent to this window. */
  listen<T>(event: string, handler: EventCallback<T>): Promise<UnlistenFn> {
    return listen<T>(event, handler, { target: this.label })
  }

  once<T>(event: string, handler: EventCallback<T>): Promise<UnlistenFn> {
    return once<T>(event, handler, { target: this.label })
  }

  emitTo(target: string, event: string, payload?: unknown): Promise<void> {
    return emitTo(target, event, payload)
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

  /** Maximises or restores the window (double click on a drag region). */
  async toggleMaximize(): Promise<void> {
    await invoke('plugin:window|internal_toggle_maximize', { label: this.label })
  }

  isVisible(): Promise<boolean> {
    return invoke<boolean>('plugin:window|is_visible', { label: this.label })
  }

  isFocused(): Promise<boolean> {
    return invoke<boolean>('plugin:window|is_focused', { label: this.label })
  }

  isMinimized(): Promise<boolean> {
    return invoke<boolean>('plugin:window|is_minimized', { label: this.label })
  }

  isMaximized(): Promise<boolean> {
    return invoke<boolean>('plugin:window|is_maximized', { label: this.label })
  }

  title(): Promise<string> {
    return invoke<string>('plugin:window|title', { label: this.label })
  }

  scaleFactor(): Promise<number> {
    return invoke<number>('plugin:window|scale_factor', { label: this.label })
  }

  /** Calls the handler with true when the window gains the focus, false when it loses it. */
  async onFocusChanged(handler: (event: { payload: boolean }) => void): Promise<UnlistenFn> {
    const focus = await this.listen(FrameworkEvent.WINDOW_FOCUS, () => handler({ payload: true }))
    const blur = await this.listen(FrameworkEvent.WINDOW_BLUR, () => handler({ payload: false }))
    return () => {
      focus()
      blur()
    }
  }

  onDestroyed(handler: () => void): Promise<UnlistenFn> {
    return this.once(FrameworkEvent.WINDOW_DESTROYED, handler)
  }
}

async function getAllLabels(): Promise<string[]> {
  return invoke<string[]>('plugin:window|get_all_windows')
}

export function getCurrentWindow(): Window {
  return new Window(currentLabel())
}

export async function getAllWindows(): Promise<Window[]> {
  return (await getAllLabels()).map((label) => new Window(label))
}
