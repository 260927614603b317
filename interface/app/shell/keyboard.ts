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

/** Listens to every key press of the window; answers the function that stops listening. */
export function startKeyboardFallback(actions: () => readonly MenuAction[], handlers: FallbackHandlers): () => void {
  const onKey = (event: KeyboardEvent) => {
    if (event.defaultPrevented || event.isComposing) return
    const action = actionForKey(actions(), event)
    if (!action) return
    event.preventDefault()
    if (action.id === 'reload') handlers.reload()
    else if (action.id === 'devtools') handlers.devtools()
    else if (action.id === 'close-window') handlers.closeWindow()
    else handlers.dispatch(action.id)
  }
  window.addEventListener('keydown', onKey, true)
  return () => window.removeEventListener('keydown', onKey, true)
}
