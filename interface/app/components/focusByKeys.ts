// Whether the last focus move was the user's own navigation with the keyboard (Tab, arrows,
// Home, End), as opposed to focus handed back by a closing dialog or menu. A hint opens on
// the first kind only: a dialog closed with Escape gives focus back to the button that opened
// it, and a hint opened by that stays over the window until something else takes focus.
const NAVIGATION = new Set(['Tab', 'ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'Home', 'End', 'PageUp', 'PageDown'])

let navigating = false
let listening = false

function follow(): void {
  if (listening || typeof window === 'undefined') return
  listening = true
  window.addEventListener('keydown', (event) => { navigating = NAVIGATION.has(event.key) }, true)
  window.addEventListener('pointerdown', () => { navigating = false }, true)
}

/** True when the last key the user pressed moves focus; starts following keys on first use. */
export function focusMovedByKeys(): boolean {
  follow()
  return navigating
}

/** Starts following keys, so the first answer is already right. */
export function followFocusKeys(): void {
  follow()
}
