// The file a merge window resolves, from its address, and the asking for its first view, which
// the window's entry starts before the rest of its code is fetched and run.
import { prime } from '../app/api'

const query = new URLSearchParams(location.search)
export const root = query.get('root') ?? ''
export const path = query.get('path') ?? ''

// The answer worker keeps what a choice cannot change of the view under this name, so the
// view for a choice comes back as the chosen chunk's result rows alone when that is all that
// changed (see heldMerge).
export const hold = JSON.stringify([root, path])

/** Asks for the view with no side taken, as the page's first ask, which then takes its answer. */
export function askFirstView(): void {
  prime('merge_view', [root, path, {}], { merge: { hold } })
}
