// Windows with a web view, created from a label and options. A window that would not open is
// announced to the listeners of its handle as FrameworkEvent.WINDOW_ERROR, with the error text.
import { invoke, isDesktop, pageAddress } from './core'
import { emitTo, FrameworkEvent, listen, once, type EventCallback, type UnlistenFn } from './event'
import { Window } from './window'

export interface WebviewWindowOptions {
  /** A page of the application ("merge.html?root=…&path=…"). */
  url?: string
  title?: string
  width?: number
  height?: number
  minWidth?: number
  minHeight?: number
  titleBarStyle?: 'visible' | 'overlay' | 'transparent'
  hiddenTitle?: boolean
}

export class WebviewWindow extends Window {
  #listening: Promise<unknown>[] = []

  /** A handle to an existing window (no options) or a new window (with options). */
  constructor(label: string, options?: WebviewWindowOptions) {
    super(label)
    if (!options) return
    void invoke('plugin:webview|create_webview_window', { options: { ...options, label } }).then(
      () => {
        // In a browser the page itself opens the window: a page named by the label.
        if (!isDesktop()) window.open(pageAddress(options.url ?? 'index.html'), label)
      },
      async (error: unknown) => {
        await Promise.allSettled(this.#listening)
        await emitTo(label, FrameworkEvent.WINDOW_ERROR, error).catch(() => {})
      },
    )
  }

  override listen<T>(event: string, handler: EventCallback<T>): Promise<UnlistenFn> {
    const pending = listen<T>(event, handler, { target: this.label })
    this.#listening.push(pending)
    return pending
  }

  once<T>(event: string, handler: EventCallback<T>): Promise<UnlistenFn> {
    const pending = once<T>(event, handler, { target: this.label })
    this.#listening.push(pending)
    return pending
  }

  static override async getByLabel(label: string): Promise<WebviewWindow | null> {
    return (await Window.getByLabel(label)) ? new WebviewWindow(label) : null
  }
}
