// What the header last drew from a repository's answers (its branch, the tabs' counts, pull and
// push), kept so that a load gives them their room before the answers come: the title and the
// tab strip would otherwise move under the pointer as the answers arrive, a second after the
// first draw. Only the room is drawn from it, never the remembered values themselves.
import type { SyncState } from '../records'
import { keys, readJson, writeJson } from '../stores/storage'

export interface HeaderTexts {
  branch: string
  /** Each tab's count by the tab's value; 0 or missing draws nothing. */
  counts: Record<string, number>
  pull: string
  /** The push button's label, or null when there was no push button. */
  push: string | null
}

// Enough for every repository a person keeps in the sidebar; the oldest go first.
const LIMIT = 64

type Stored = Record<string, HeaderTexts>

function stored(): Stored {
  const value = readJson(keys.headerTexts)
  return value && typeof value === 'object' && !Array.isArray(value) ? (value as Stored) : {}
}

export function recalled(root: string): HeaderTexts | null {
  const texts = stored()[root]
  if (!texts || typeof texts !== 'object' || typeof texts.branch !== 'string' || typeof texts.counts !== 'object') return null
  return texts
}

export function remember(root: string, texts: HeaderTexts): void {
  const all = stored()
  if (JSON.stringify(all[root]) === JSON.stringify(texts)) return
  delete all[root]
  all[root] = texts
  const roots = Object.keys(all)
  for (const old of roots.slice(0, Math.max(0, roots.length - LIMIT))) delete all[old]
  try {
    writeJson(keys.headerTexts, all)
  } catch {
    // a full or refused store only costs the room at the next load
  }
}

/** The push button's label: the commits a push would send (none: empty), or Publish without an upstream. */
export function pushLabelOf(sync: SyncState | null): string {
  if (!sync?.upstream) return 'Publish'
  return sync.ahead === 0 ? '' : String(sync.ahead)
}
