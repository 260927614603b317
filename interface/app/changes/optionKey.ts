// Whether Option (Alt) is held: the modifier of the last key press or release, dropped when the
// window loses focus or the page is hidden. The commit button and the tags dialog read it.
import { ref } from 'vue'

export const optionHeld = ref(false)

let listening = false

/** Starts following the key once for the window; later calls do nothing. */
export function followOptionKey(): void {
  if (listening || typeof window === 'undefined') return
  listening = true
  const onKey = (event: KeyboardEvent) => {
    optionHeld.value = altAfter(event)
  }
  window.addEventListener('keydown', onKey, true)
  window.addEventListener('keyup', onKey, true)
  window.addEventListener('blur', () => { optionHeld.value = false })
  document.addEventListener('visibilitychange', () => {
    if (document.hidden) optionHeld.value = false
  })
}

/**
 * Whether Alt is held once this key event is through. For the Alt key itself the event says so
 * by its type: WebKitGTK gives the modifiers from before the event, so the release of Alt still
 * reports `altKey` (and a tap of Alt alone, as one does to reach the menu bar, left it held
 * until the next key), while its press may not report it yet.
 */
export function altAfter(event: Pick<KeyboardEvent, 'type' | 'key' | 'altKey'>): boolean {
  if (event.key === 'Alt' || event.key === 'AltGraph') return event.type === 'keydown'
  return event.altKey
}

/** The platform's name for the Option key. */
export function optionKeyName(platform: string = globalThis.navigator?.platform ?? ''): string {
  return platform.startsWith('Mac') ? 'Option' : 'Alt'
}
