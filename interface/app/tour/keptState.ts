// What the tour leaves as it found it. Its sample workspace drives the real screens, and they
// remember what they see: the forge of the sample's host, the tab the tour last showed, the
// sidebar folded by the sample emptying the list as it goes. Taken when the tour opens and put
// back when it closes, so the user's own choices survive it untouched.
import { nextTick } from 'vue'
import { forgeStore } from '../shell/forge'
import { shellStore } from '../shell/shellStore'
import { keys } from '../stores/storage'

/** The sidebar pane as the shell drives it. */
export interface SidebarPane {
  isCollapsed: boolean
  collapse(): void
  expand(): void
  getSize(): number
  resize(size: number): void
}

function storedEntries(): Map<string, string> {
  const entries = new Map<string, string>()
  try {
    for (let i = 0; i < localStorage.length; i++) {
      const key = localStorage.key(i)
      if (key !== null && key !== keys.introduced) entries.set(key, localStorage.getItem(key) ?? '')
    }
  } catch {
    // nothing stored can be read: nothing to put back either
  }
  return entries
}

function putBack(entries: Map<string, string>): void {
  try {
    for (let i = localStorage.length - 1; i >= 0; i--) {
      const key = localStorage.key(i)
      if (key !== null && key !== keys.introduced && !entries.has(key)) localStorage.removeItem(key)
    }
    for (const [key, value] of entries) if (localStorage.getItem(key) !== value) localStorage.setItem(key, value)
  } catch {
    // a store that cannot be written keeps what the tour left
  }
}

/** Takes the user's state now; the answer puts it back. */
export function keepUserState(sidebar: () => SidebarPane | null): () => Promise<void> {
  const entries = storedEntries()
  const tab = shellStore.tab.value
  const changesView = shellStore.changesView.value
  const pane = sidebar()
  // no pane before its group's first layout, and no size to tell: it opens at its default
  const sidebarSize = !pane ? null : pane.isCollapsed ? 0 : pane.getSize()
  return async () => {
    shellStore.tab.value = tab
    shellStore.changesView.value = changesView
    // the sample's roots going away folds the sidebar on the next flush: unfold it after that
    await nextTick()
    const now = sidebar()
    if (now && sidebarSize !== 0) {
      if (now.isCollapsed) now.expand()
      if (sidebarSize !== null) now.resize(sidebarSize)
    } else if (now && !now.isCollapsed) {
      now.collapse()
    }
    putBack(entries)
    forgeStore.reread()
  }
}
