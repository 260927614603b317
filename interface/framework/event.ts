// Backend and window events: listening (to every window, or to one window's label),
// listening once, and emitting to all windows or to one.
import { forgetCallback, invoke, transformCallback } from './core'

/**
 * The window events the interface listens to: the shell sends the close request and the
 * destruction; a window that would not open is announced to its handle by the page that asked.
 */
export enum FrameworkEvent {
  WINDOW_CLOSE_REQUESTED = 'velmor://close-requested',
  WINDOW_DESTROYED = 'velmor://destroyed',
  WINDOW_ERROR = 'velmor://error',
}

export interface Event<T> {
  event: string
  id: number
  payload: T
}

export type EventCallback<T> = (event: Event<T>) => void
export type UnlistenFn = () => void

export interface Options {
  /** Only events sent to this window label (or from this window's own emits). */
  target?: string
}

export async function listen<T>(event: string, handler: EventCallback<T>, options: Options = {}): Promise<UnlistenFn> {
  const handlerId = transformCallback<Event<T>>(handler)
  let eventId: number
  try {
    eventId = await invoke<number>('plugin:event|listen', { event, target: options.target ?? null, handler: handlerId })
  } catch (error) {
    forgetCallback(handlerId)
    throw error
  }
  return () => {
    forgetCallback(handlerId)
    void invoke('plugin:event|unlisten', { event, eventId }).catch(() => {})
  }
}

export async function once<T>(event: string, handler: EventCallback<T>, options: Options = {}): Promise<UnlistenFn> {
  let stop: UnlistenFn | null = null
  let fired = false
  stop = await listen<T>(
    event,
    (e) => {
      if (fired) return
      fired = true
      stop?.()
      handler(e)
    },
    options,
  )
  if (fired) stop()
  return () => stop?.()
}

export async function emit(event: string, payload?: unknown): Promise<void> {
  await invoke('plugin:event|emit', { event, payload: payload ?? null })
}

export async function emitTo(target: string, event: string, payload?: unknown): Promise<void> {
  await invoke('plugin:event|emit_to', { target, event, payload: payload ?? null })
}
