// Where the platform shows no menu bar (a browser, or a desktop without one), the window runs
// the menu's shortcuts itself from the installed list.
import type { MenuAction } from '../records'
import { matchesShortcut, type KeyPress } from '../shortcuts/keys'

/** The first menu action whose shortcut the press matches (Control standing for CmdOrCtrl). */
export function actionForKey(actions: readonly MenuAction[], press: KeyPress): MenuAction | null {
  return actions.find((action) => action.shortcut && matchesShortcut(press, action.shortcut, false)) ?? null
}

export interface FallbackHandlers {
  reload(): void
  devtools(): void
  closeWindow(): void
  dispatch(id: string): void
}

/** A press that may be a shortcut: one held with a modifier, or a function key. */
function mayBeShortcut(press: KeyPress): boolean {
  return press.ctrlKey || press.metaKey || press.altKey || /^F\d{1,2}$/.test(press.key)
}

/**
 * Listens to every key press of the window from now on; answers the function that stops
 * listening. Until `installed` settles the installed list is not known, so a press that may be a
 * shortcut is held and run once it is: the user's first Control+5, pressed as the window shows,
 * is not lost to the backend's answer being slow.
 */
export function startKeyboardFallback(actions: () => readonly MenuAction[], handlers: FallbackHandlers,
  installed: Promise<unknown> = Promise.resolve()): () => void {
  let held: KeyPress[] | null = []
  let stopped = false
  const run = (action: MenuAction) => {
    if (action.id === 'reload') handlers.reload()
    else if (action.id === 'devtools') handlers.devtools()
    else if (action.id === 'close-window') handlers.closeWindow()
    else handlers.dispatch(action.id)
  }
  const onKey = (event: KeyboardEvent) => {
    if (event.defaultPrevented || event.isComposing) return
    if (held) {
      if (!mayBeShortcut(event)) return
      event.preventDefault()
      const { key, code, metaKey, ctrlKey, shiftKey, altKey } = event
      held.push({ key, code, metaKey, ctrlKey, shiftKey, altKey })
      return
    }
    const action = actionForKey(actions(), event)
    if (!action) return
    event.preventDefault()
    run(action)
  }
  const release = () => {
    const presses = held ?? []
    held = null
    if (stopped) return
    for (const press of presses) {
      const action = actionForKey(actions(), press)
      if (action) run(action)
    }
  }
  void installed.then(release, release)
  window.addEventListener('keydown', onKey, true)
  return () => {
    stopped = true
    window.removeEventListener('keydown', onKey, true)
  }
}
