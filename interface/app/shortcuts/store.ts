// The user's shortcut choices and the menu actions the backend installed with them. Choices
// are kept in web storage and handed to the backend, which rebuilds its menu and answers
// what is in it now; every screen that shows or matches shortcuts reads `actions`.
import { computed, ref, toRaw } from 'vue'
import { api } from '../api'
import type { MenuAction } from '../records'
import { keys, readJson, writeJson } from '../stores/storage'

function storedBindings(): Record<string, string | null> {
  const value = readJson(keys.shortcuts)
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return {}
  const out: Record<string, string | null> = {}
  for (const [id, shortcut] of Object.entries(value)) {
    if (typeof shortcut === 'string' || shortcut === null) out[id] = shortcut
  }
  return out
}

const actions = ref<MenuAction[]>([])
// Each shortcut by its action's id: every header and tab asks for several on each draw, and a
// search through the reactive list of actions tracked every action it passed.
const byId = computed(() => {
  const map = new Map<string, string | null>()
  for (const a of toRaw(actions.value)) if (!map.has(a.id)) map.set(a.id, a.shortcut)
  return map
})
const bound = ref<Record<string, string | null>>(storedBindings())

async function install(): Promise<void> {
  const bindings = Object.entries(bound.value).map(([id, shortcut]) => ({ id, shortcut }))
  try {
    actions.value = await api.setMenuShortcuts(bindings)
  } catch {
    // the binding stays stored and is sent again at the next install
    try {
      actions.value = await api.menuActions()
    } catch {
      // keep what was there
    }
  }
}

function save(next: Record<string, string | null>): Promise<void> {
  bound.value = next
  writeJson(keys.shortcuts, next)
  return install()
}

export const shortcutStore = {
  actions,
  bound,
  install,
  bind: (id: string, shortcut: string | null) => save({ ...bound.value, [id]: shortcut }),
  reset: (id: string) => {
    const next = { ...bound.value }
    delete next[id]
    return save(next)
  },
  resetAll: () => save({}),
  /** The installed shortcut of a menu item, or null. */
  shortcutOf: (id: string): string | null => byId.value.get(id) ?? null,
}

/** The installed shortcut of a menu item, or `fallback` while the menu's are not read yet. */
export function shortcutOr(id: string, fallback: string): string | null {
  return actions.value.length > 0 ? shortcutStore.shortcutOf(id) : fallback
}
